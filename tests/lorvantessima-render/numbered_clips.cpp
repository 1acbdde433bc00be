/*
 * Draws a frame's number and its clip's id into the picture as black and white areas, and reads
 * them back from a decoded image. The drawing expression and readFrameCode share one layout, so a
 * change to either must be made in both.
 */
#include "numbered_clips.h"

#include <gtest/gtest.h>

#include <ostream>

#include "run_tool.h"

void runFfmpeg(const std::vector<std::string> &args, const std::string &workDir)
{
    // A failed run marks the test as failed but returns only from this function, so callers carry
    // on.
    std::vector<std::string> all = {"-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    const ToolRun run = runProgram("ffmpeg", all, workDir);
    ASSERT_EQ(run.exitCode, 0) << "ffmpeg failed: " << run.err;
}

void makeNumberedClip(const std::string &path, const NumberedClip &clip) { makeNumberedClip(path, clip, {}); }

void makeNumberedClip(const std::string &path, const NumberedClip &clip, const std::vector<std::string> &sound)
{
    const std::string size = std::to_string(clip.width) + "x" + std::to_string(clip.height);
    // Frame 5 gets bars 0 and 2 white. Eight bars hold 0 to 255, so longer clips repeat their
    // numbers.
    const std::string luma = "if(lt(Y\\,H*5/6)\\,if(bitand(N\\,pow(2\\,floor(X*8/W)))\\,235\\,16)\\,"
                             "16+219*" + std::to_string(clip.id) + ")";
    std::vector<std::string> args = {
        "-f", "lavfi", "-i",
        "color=c=black:s=" + size + ":r=" + clip.rate + ":d=" + clip.seconds +
            ",format=yuv420p,geq=lum='" + luma + "':cb=128:cr=128"};
    // The sound input must precede the encoding options, which ffmpeg applies to the next file
    // named.
    args.insert(args.end(), sound.begin(), sound.end());
    args.insert(args.end(), clip.encode.begin(), clip.encode.end());
    args.push_back(path);
    runFfmpeg(args);
}

std::ostream &operator<<(std::ostream &os, const FrameCode &c)
{
    return os << "clip " << c.id << " frame " << c.number;
}

namespace {

int greenAt(const RgbaImage &image, int x, int y)
{
    // The caller must keep x and y inside the image; nothing is checked here.
    return image.bytes[(size_t(y) * size_t(image.width) + size_t(x)) * 4 + 1];
}

}  // namespace

FrameCode readFrameCode(const RgbaImage &image, int x, int y, int w, int h)
{
    FrameCode code;
    code.number = 0;
    // For a 64x48 frame this is row 20, and the bars are sampled at x = 4, 12, up to 60, their
    // centres.
    const int row = y + h * 5 / 12;  // the middle of the bars
    for (int b = 0; b < 8; ++b)
        if (greenAt(image, x + (2 * b + 1) * w / 16, row) > 128)
            code.number |= 1 << b;
    const int band = greenAt(image, x + w / 4, y + h * 11 / 12);  // off the centre, where curtains meet
    code.id = band < 48 ? 0 : band > 208 ? 1 : -1;
    return code;
}

FrameCode readFrameCode(const RgbaImage &image)
{
    return readFrameCode(image, 0, 0, image.width, image.height);
}
