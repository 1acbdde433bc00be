// What the output names ask for, read once from the command line: frames
// by a pattern, a video in a container, or nothing (a sheet alone). A name
// the tool cannot write is a bad command line, refused before anything is
// opened.
#ifndef LORVANTESSIMA_RENDER_OUTPUT_CHOICE_H
#define LORVANTESSIMA_RENDER_OUTPUT_CHOICE_H

#include <optional>
#include <string>
#include <vector>

#include "commit/output_set.h"

#include "output/encoder_profiles.h"
#include "output/frame_pattern.h"

struct OutputChoice {
    enum class Kind { None, Frames, Video };
    Kind kind = Kind::None;
    std::string name;                             // as given; empty for none
    std::optional<FramePattern> frames;           // Kind::Frames
    const ContainerProfile *container = nullptr;  // Kind::Video

    // The file checked for clashes before any work: the first frame's, or
    // the video's.
    std::string firstFile() const { return frames ? frames->name(0) : name; }
};

// `-o NAME`, or "" for none. Throws UsageError naming it when it names a
// folder or is neither a PNG frame pattern with one %d nor a video name.
// (A frame's name that is a folder is found when the names are checked.)
OutputChoice chooseOutput(const std::string &name);

// `--sheet NAME`: throws UsageError naming it when it names a folder or
// does not end in .png.
void checkSheetName(const std::string &name);

// Outputs that would clash, found before any input is opened: an output
// that is one of the `inputs` or the `music`, a file already there
// (without -y), a sheet among the frames' names. A frame pattern's missing
// folder is made first (in `outputs`), so that what lands in it is checked
// as in any other.
void checkOutputNames(const OutputChoice &output, const std::string &sheet, const std::vector<std::string> &inputs,
                      const std::string &music, OutputSet &outputs);

#endif
