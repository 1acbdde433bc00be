/*
 * Sorts an output name into frames, a video or nothing, then checks the chosen names for clashes.
 * chooseOutput() and checkSheetName() go by the name's form and by whether it is an existing
 * folder, and throw UsageError. checkOutputNames() works on the render's OutputSet, which is given
 * the inputs and the music before any output is checked against it.
 */
#include "output/output_choice.h"

#include <strings.h>
#include <sys/stat.h>

#include <optional>
#include <utility>

#include "output/png_sequence_writer.h"
#include "support/render_error.h"

namespace {

bool endsWithPng(const std::string &name)
{
    return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".png") == 0;
}

// A folder where a file was asked for: said so, before its extension is.
void refuseFolder(const std::string &name)
{
    struct stat st;
    // back() needs a non-empty name: both callers return on an empty one first.
    if (name.back() == '/')
        throw UsageError(name + ": names a folder, not a file");
    if (stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw UsageError(name + ": is a folder, not a file");
}

}  // namespace

OutputChoice chooseOutput(const std::string &name)
{
    OutputChoice choice;
    choice.name = name;
    if (name.empty())
        return choice;
    refuseFolder(name);
    // A name taken as a pattern never falls through to the containers: it ends as PNG frames or
    // throws.
    if (isFramePattern(name)) {
        choice.kind = OutputChoice::Kind::Frames;
        choice.frames.emplace(name);
        if (!endsWithPng(name))
            throw UsageError(name + ": frames are written as PNG: end the pattern in .png");
        return choice;
    }
    choice.container = containerOf(name);
    if (!choice.container)
        throw UsageError(name + ": is neither a frame pattern with %d (frames/%04d.png) nor a video "
                                "name (.mp4, .mov, .mkv, .webm, .gif)");
    choice.kind = OutputChoice::Kind::Video;
    return choice;
}

void checkSheetName(const std::string &name)
{
    if (name.empty())
        return;
    refuseFolder(name);
    if (!endsWithPng(name))
        throw UsageError(name + ": a contact sheet is a PNG: end its name in .png");
}

namespace {

// The file system's identity of a folder ("" is the working one).
std::optional<std::pair<dev_t, ino_t>> folderIdentity(const std::string &folder)
{
    struct stat st;
    if (stat(folder.empty() ? "." : folder.c_str(), &st) != 0)
        return std::nullopt;
    // Device and inode together, so that two spellings of one folder, such as frames/ and
    // ./frames/, compare equal.
    return std::make_pair(st.st_dev, st.st_ino);
}

}  // namespace

void checkOutputNames(const OutputChoice &output, const std::string &sheet, const std::vector<std::string> &inputs,
                      const std::string &music, OutputSet &outputs)
{
    for (const std::string &input : inputs)
        outputs.protectInput(input);
    if (!music.empty())
        outputs.protectInput(music);
    if (output.frames)
        outputs.makeFolder(output.frames->folder());
    if (output.kind != OutputChoice::Kind::None)
        outputs.check(output.firstFile());
    if (sheet.empty())
        return;
    const OutputTarget target = outputs.check(sheet);
    if (output.frames) {
        const auto folder = folderIdentity(output.frames->folder());
        // Two folders that stat() fails on would compare equal as nullopt, hence the test of
        // `folder`. With frames/%04d.png, a sheet named ./frames/0007.png is refused: the file
        // name matches and both folders are one.
        if (output.frames->matches(target.target.substr(target.folder.size())) && folder &&
            folder == folderIdentity(target.folder))
            throw RenderError(sheet, "is one of the frame names of " + output.name +
                                         ": choose another name for the sheet");
    }
}
