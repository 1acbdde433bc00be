// The check after every --smart render, before its file takes its name:
// the packets around every join are decoded again, and the file passes
// only when every one of them gives its frame without a decoding error,
// the decode times rise one frame at a time and no stretch keeps fewer
// frames for reference than one before it. Each stretch after a join
// starts at an IDR picture; a copied one starts with its clip's parameter
// sets, so that past its first frames its packets decode as in the clip
// and are not decoded again. A splice that fails is thrown away and the
// render made again in full.
#ifndef LORVANTESSIMA_RENDER_SPLICE_CHECK_H
#define LORVANTESSIMA_RENDER_SPLICE_CHECK_H

#include <stdexcept>
#include <string>

#include "smart/splice.h"
#include "timeline/frame_rate.h"

// Thrown by a render whose splice failed the check: its what() is the
// warning's text. Nothing of the render is kept; the job renders again in
// full.
class SpliceRejected : public std::runtime_error {
public:
    explicit SpliceRejected(const std::string &why)
        : std::runtime_error("--smart made a file that does not decode whole (" + why + "): rendering in full")
    {
    }
};

// Empty when the spliced file at `path` (named `name` in errors) decodes
// whole around its joins at `fps`; else why not, in a few words. Decodes
// around each join, from the last IDR picture before it to the first after
// it (into a copied stretch, or an encoded one decoded whole from the join
// after it: to the frames its first picture holds back), the joins beside
// one another on up to `threads` threads in all: a few groups of frames a
// join, whatever the length. `decodeTimes`: the container stores decode times (MP4 and
// QuickTime do; Matroska's are the demuxer's guess), which are checked.
// Throws RenderError when the file cannot be read at all.
std::string checkSplice(const std::string &path, const std::string &name, const Splice &splice,
                        FrameRate fps, bool decodeTimes, int threads = 1);

#endif
