// Clips made by the ffmpeg CLI in which every frame carries its own number
// and the number of its clip, so that a test can tell which source frame
// each output frame shows, through lossy codecs and scaling.
#ifndef LORVANTESSIMA_TEST_RENDER_NUMBERED_CLIPS_H
#define LORVANTESSIMA_TEST_RENDER_NUMBERED_CLIPS_H

#include <string>
#include <vector>

#include "support/media_files.h"

struct NumberedClip {
    int width = 64, height = 48;
    std::string rate = "30";  // as ffmpeg takes it: "30000/1001"
    std::string seconds = "2";
    int id = 0;  // 0 or 1
    // ffmpeg's output options, before the file name: codec, tags, filters.
    std::vector<std::string> encode = {"-c:v", "libx264", "-preset", "ultrafast"};
};

// Frame n shows n in binary as eight upright bars across the top five
// sixths (bar b white when bit b is set, least significant at the left),
// and the clip's id in the band below (black for 0, white for 1). Fails the
// test when ffmpeg fails.
void makeNumberedClip(const std::string &path, const NumberedClip &clip);
// The same with a second input, its sound: `sound` is ffmpeg's options for
// it ({"-f", "lavfi", "-i", "sine"}); its codec goes in clip.encode.
void makeNumberedClip(const std::string &path, const NumberedClip &clip, const std::vector<std::string> &sound);

// Runs the ffmpeg CLI with `args` (after its own quiet flags) in `workDir`;
// fails the test when it fails.
void runFfmpeg(const std::vector<std::string> &args, const std::string &workDir = ".");

struct FrameCode {
    int id = -1, number = -1;
    bool operator==(const FrameCode &o) const { return id == o.id && number == o.number; }
};
std::ostream &operator<<(std::ostream &os, const FrameCode &c);

// The code of a numbered frame shown in the rectangle at (x, y), w x h, of
// `image`; id -1 when the band below is neither black nor white.
FrameCode readFrameCode(const RgbaImage &image, int x, int y, int w, int h);
FrameCode readFrameCode(const RgbaImage &image);

#endif
