// A --smart video as its plan, its writer and its check see it: output
// frames in stretches, each a clip's packets as they are or frames
// encoded, each starting at an IDR picture of its own. A join of two clips
// has up to three stretches; an edit any number, copied and encoded in turn.
#ifndef LORVANTESSIMA_RENDER_SPLICE_H
#define LORVANTESSIMA_RENDER_SPLICE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "smart/clip_packets.h"
#include "smart/nal/parameter_sets.h"
#include "input/input_file.h"

struct SpliceStretch {
    std::int64_t from = 0, to = 0;  // output frames [from, to)
    // A copied stretch: packets [first, last) in decode order of input
    // `input`'s clip in `file`, the packet of its frame m shown as output
    // frame offset + m. An encoded stretch has no packets.
    size_t input = 0;
    InputFilePtr file;
    const ClipPackets *packets = nullptr;
    size_t first = 0, last = 0;
    std::int64_t offset = 0;
    int delay = 0;       // frames its decoder holds back for reordering
    int references = 0;  // frames it keeps for reference (0: not known)
    ParameterSets sets;  // in force at its first packet
    bool copied() const { return packets != nullptr; }
};

// The plan of a --smart video: its stretches, and the packets of the
// clips they copy.
struct Splice {
    std::vector<SpliceStretch> stretches;  // in output order, end to end
    // Clockwise quarter turns that stand the copied clips upright: the
    // output is stored as they are, its encoded stretches turned back.
    int quarterTurns = 0;
    // Input k's packets, empty where it is not copied: the stretches
    // point into them, so the vector is never resized once they do.
    std::vector<ClipPackets> packets;
    // The first clip that cannot be copied, with why, and how many cannot;
    // their parts are encoded.
    std::string uncopiedName, uncopiedWhy;
    size_t uncopiedClips = 0;
    // Why input k's part is encoded though it is a clip, empty where it is
    // copied (or a picture): for --verbose to say of every one.
    std::vector<std::string> encodedWhy;
};

#endif
