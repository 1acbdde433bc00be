// lorvantessima-render on clips of other shapes: each picture is used the
// way a player shows it (rotation, pixel aspect ratio) and fitted into the
// output by --fit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/media_files.h"
#include "numbered_clips.h"
#include "run_tool.h"

namespace {

struct Rect {
    int x, y, w, h;
};

struct ShapeCase {
    const char *what;
    NumberedClip clip0, clip1;
    std::vector<std::string> options;
    int width, height;  // of the output
    Rect shown0, shown1;  // where each clip's picture lies in it
    bool idShown1;        // false where cropping cuts the band with clip 1's id
};

bool blackAt(const RgbaImage &image, int x, int y)
{
    const uint8_t *p = &image.bytes[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
    return p[0] < 16 && p[1] < 16 && p[2] < 16 && p[3] == 255;
}

const std::vector<std::string> kX264 = {"-c:v", "libx264", "-preset", "ultrafast"};

std::vector<std::string> x264With(std::vector<std::string> more)
{
    std::vector<std::string> args = kX264;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Writes an EXIF block with only an orientation into a JPEG file, after
// its start-of-image marker, as a camera does.
void addExifOrientation(const std::string &path, int orientation)
{
    std::ifstream in(path, std::ios::binary);
    std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    ASSERT_EQ(jpeg.substr(0, 2), "\xff\xd8");
    const std::string tiff = std::string("MM\0*\0\0\0\x08", 8) + std::string("\0\x01", 2) +  // one entry
                             std::string("\x01\x12\0\x03\0\0\0\x01\0", 9) + char(orientation) +
                             std::string("\0\0" "\0\0\0\0", 6);  // no next entry block
    const std::string app1 = std::string("Exif\0\0", 6) + tiff;
    const size_t length = app1.size() + 2;
    const std::string segment = std::string("\xff\xe1", 2) + char(length >> 8) + char(length & 0xff) + app1;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << jpeg.substr(0, 2) << segment << jpeg.substr(2);
}

TEST(PictureShapeTest, EachPictureIsShownUprightInItsOwnShape)
{
    const NumberedClip landscape{128, 96, "30", "1", 0, kX264};
    const NumberedClip portrait{48, 96, "30", "1", 1, kX264};
    const ShapeCase cases[] = {
        {"portrait after landscape: padded", landscape, portrait, {}, 128, 96, {0, 0, 128, 96}, {40, 0, 48, 96}, true},
        {"portrait after landscape: cropped", landscape, portrait, {"--fit", "crop"}, 128, 96,
         {0, 0, 128, 96}, {0, 0, 128, 96}, false},
        {"portrait after landscape: stretched", landscape, portrait, {"--fit", "stretch"}, 128, 96,
         {0, 0, 128, 96}, {0, 0, 128, 96}, true},
        {"landscape after portrait: padded", portrait, landscape, {}, 48, 96, {0, 0, 48, 96}, {0, 30, 48, 36}, true},
        {"--size wider than both", landscape, portrait, {"--size", "192x96"}, 192, 96,
         {32, 0, 128, 96}, {72, 0, 48, 96}, true},
        // Stored turned a quarter counter-clockwise, tagged to be turned back.
        {"a rotated clip stands upright", {128, 96, "30", "1", 0, x264With({"-vf", "transpose=cclock"})},
         portrait, {}, 128, 96, {0, 0, 128, 96}, {40, 0, 48, 96}, true},
        // 64 stored pixels, each twice as wide as high: shown 128 wide.
        // The same, as a photo: a JPEG whose EXIF orientation says so.
        {"a rotated photo stands upright", {128, 96, "1", "1", 0, {"-vf", "transpose=cclock", "-frames:v", "1"}},
         portrait, {}, 128, 96, {0, 0, 128, 96}, {40, 0, 48, 96}, true},
        {"anamorphic pixels are widened", {128, 96, "30", "1", 0, x264With({"-vf", "scale=64:96,setsar=2"})},
         portrait, {}, 128, 96, {0, 0, 128, 96}, {40, 0, 48, 96}, true},
    };
    for (const ShapeCase &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::filesystem::create_directory(dir / "out");
        NumberedClip clip0 = c.clip0, clip1 = c.clip1;
        clip0.id = 0;
        clip1.id = 1;
        const bool photo = std::string(c.what) == "a rotated photo stands upright";
        const std::string input0 = photo ? "a.jpg" : "a.mp4";
        makeNumberedClip(dir / input0, clip0);
        makeNumberedClip(dir / "b.mp4", clip1);
        if (std::string(c.what) == "a rotated clip stands upright") {
            std::filesystem::rename(dir / "a.mp4", dir / "stored.mp4");
            runFfmpeg({"-i", "stored.mp4", "-c", "copy", "-metadata:s:v:0", "rotate=90", "a.mp4"}, dir.path());
        }
        if (photo)
            addExifOrientation(dir / "a.jpg", 6);  // turn a quarter clockwise to show
        std::vector<std::string> args = {input0, "b.mp4", "-o", "out/%d.png", "--duration", "0.2"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;

        // Frame 0 shows clip 0's frame 0; the last frame clip 1's frame 29.
        const RgbaImage first = readPng(dir / "out/0.png");
        size_t frames = 0;
        while (std::filesystem::exists(dir / "out/" + std::to_string(frames) + ".png"))
            ++frames;
        const RgbaImage last = readPng(dir / "out/" + std::to_string(frames - 1) + ".png");
        ASSERT_EQ(first.width, c.width);
        ASSERT_EQ(first.height, c.height);
        EXPECT_EQ(readFrameCode(first, c.shown0.x, c.shown0.y, c.shown0.w, c.shown0.h), (FrameCode{0, 0}));
        const FrameCode code1 = readFrameCode(last, c.shown1.x, c.shown1.y, c.shown1.w, c.shown1.h);
        EXPECT_EQ(code1.number, 29);
        if (c.idShown1) {
            EXPECT_EQ(code1.id, 1);
        }
        // Outside each picture: black bars.
        for (const auto &[image, r] : {std::pair{&first, c.shown0}, std::pair{&last, c.shown1}}) {
            for (int x : {0, c.width - 1})
                for (int y : {0, c.height / 2, c.height - 1})
                    if (x < r.x || x >= r.x + r.w || y < r.y || y >= r.y + r.h) {
                        EXPECT_TRUE(blackAt(*image, x, y)) << "bar at " << x << "," << y;
                    }
        }
    }
}

}  // namespace
