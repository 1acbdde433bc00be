// The transition service in MLT, frame by frame, against the library driven
// directly on the pictures MLT gives each track alone. In RGBA a frame is the
// library's frame; in YUV each sample is the library's frame of the
// pictures packed as four-byte pixels (luma, Cb, Cr, 255), each position
// carrying its chroma block's samples, read back as luma from every pixel
// and chroma from each block's top-left pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "lorvantessima.h"
#include "mlt_session.h"
#include "support/media_files.h"
#include "support/scratch_folder.h"

namespace {

// The library's frame of two four-byte-pixel pictures, rows packed.
std::vector<uint8_t> libraryFrame(const std::vector<uint8_t> &curtains, const std::vector<uint8_t> &background,
                                  int width, int height, double time)
{
    InfoStore *handle = nullptr;
    EXPECT_EQ(mfilter_initInfoStore(&handle), MFILTER_OK);
    mfilter_setParam(handle, "width", std::to_string(width).c_str());
    mfilter_setParam(handle, "height", std::to_string(height).c_str());
    mfilter_setParam(handle, "duration", "1");
    EXPECT_EQ(mfilter_setInputImage(handle, 0, 0, 0, width, height, curtains.data(), width * 4), MFILTER_OK);
    EXPECT_EQ(mfilter_setInputImage(handle, 1, 0, 0, width, height, background.data(), width * 4), MFILTER_OK);
    EXPECT_EQ(mfilter_open(handle), MFILTER_OK);
    const uint8_t *frame = nullptr;
    int32_t stride = 0;
    EXPECT_EQ(mfilter_beginReadFrame(handle, time, &frame, &stride), MFILTER_OK);
    std::vector<uint8_t> out(frame, frame + static_cast<size_t>(width) * height * 4);
    mfilter_releaseInfoStore(handle);
    return out;
}

// A picture's chroma position (block column, block row) for its pixel, and
// the offsets of its three samples, by format.
struct SampleLayout {
    size_t luma(int x, int y) const { return packed ? size_t(y) * w * 2 + size_t(x) * 2 : size_t(y) * w + x; }
    size_t cb(int x, int y) const
    {
        return packed ? size_t(y) * w * 2 + size_t(x / 2) * 4 + 1 : size_t(w) * h + size_t(y / 2) * (w / 2) + x / 2;
    }
    size_t cr(int x, int y) const
    {
        return packed ? size_t(y) * w * 2 + size_t(x / 2) * 4 + 3
                      : size_t(w) * h * 5 / 4 + size_t(y / 2) * (w / 2) + x / 2;
    }
    bool packed;  // yuv422 (Y0 Cb Y1 Cr), else yuv420p
    int w, h;
};

std::vector<uint8_t> packed(const MltPicture &p)
{
    if (p.format == mlt_image_rgba)
        return p.bytes;
    const SampleLayout at{p.format == mlt_image_yuv422, p.width, p.height};
    std::vector<uint8_t> pixels(size_t(p.width) * p.height * 4);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            uint8_t *px = &pixels[(size_t(y) * p.width + x) * 4];
            px[0] = p.bytes[at.luma(x, y)];
            px[1] = p.bytes[at.cb(x, y)];
            px[2] = p.bytes[at.cr(x, y)];
            px[3] = 255;
        }
    return pixels;
}

std::vector<uint8_t> unpacked(const std::vector<uint8_t> &frame, const MltPicture &like)
{
    if (like.format == mlt_image_rgba)
        return frame;
    const SampleLayout at{like.format == mlt_image_yuv422, like.width, like.height};
    const int blockRows = like.format == mlt_image_yuv420p ? 2 : 1;
    std::vector<uint8_t> out(like.bytes.size());
    for (int y = 0; y < like.height; ++y)
        for (int x = 0; x < like.width; ++x) {
            const uint8_t *px = &frame[(size_t(y) * like.width + x) * 4];
            out[at.luma(x, y)] = px[0];
            if (x % 2 == 0 && y % blockRows == 0) {
                out[at.cb(x, y)] = px[1];
                out[at.cr(x, y)] = px[2];
            }
        }
    return out;
}

std::string firstDifference(const std::vector<uint8_t> &actual, const std::vector<uint8_t> &expected)
{
    if (actual.size() != expected.size())
        return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        if (actual[i] != expected[i])
            return "byte " + std::to_string(i) + ": " + std::to_string(actual[i]) + " where the library gives " +
                   std::to_string(expected[i]);
    return "";
}

bool run(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

struct Case {
    const char *what;
    const char *sourceA, *sourceB;  // lavfi sources, or "noise" for RGBA clips of noise
    const char *pixelFormat;        // the clips' (ffv1 in Matroska)
    int width, height;
    bool native;
    mlt_image_format asked;     // what the consumer asks for
    mlt_image_format composed;  // what the curtain must compose in
    bool reverse;
    int threads;
    const char *easing = "linear";
    bool closing = false, down = false;
};

const Case kCases[] = {
    {"4:2:0 clips in their own format", "testsrc", "smptebars", "yuv420p", 64, 50, true, mlt_image_yuv422,
     mlt_image_yuv420p, false, 0},
    {"4:2:0 clips, reversed, on one thread", "testsrc", "mandelbrot", "yuv420p", 64, 48, true, mlt_image_yuv422,
     mlt_image_yuv420p, true, 1},
    {"4:2:0 clips in the consumer's packed 4:2:2", "testsrc", "smptebars", "yuv420p", 66, 40, false,
     mlt_image_yuv422, mlt_image_yuv422, false, 0},
    {"4:2:2 clips in their own format", "mandelbrot", "testsrc", "yuv422p", 96, 54, true, mlt_image_rgba,
     mlt_image_yuv422, false, 0},
    {"RGBA pictures", "noise", "noise", "", 70, 38, true, mlt_image_yuv422, mlt_image_rgba, false, 0},
    {"RGBA pictures, reversed", "noise", "noise", "", 70, 38, true, mlt_image_yuv422, mlt_image_rgba, true, 0},
    {"RGBA pictures of an odd size, on one thread", "noise", "noise", "", 63, 47, true, mlt_image_yuv420p,
     mlt_image_rgba, false, 1},
    // Shaped: each frame the library's at the curve's time, of the pictures
    // swapped (closing) or transposed (down).
    {"4:2:0 clips closing, eased in and out", "testsrc", "smptebars", "yuv420p", 64, 50, true, mlt_image_yuv422,
     mlt_image_yuv420p, false, 0, "ease-in-out", true, false},
    {"4:2:2 clips down, eased in", "mandelbrot", "testsrc", "yuv422p", 96, 54, true, mlt_image_rgba,
     mlt_image_yuv422, false, 0, "ease-in", false, true},
    {"4:2:0 clips down and closing, reversed", "testsrc", "mandelbrot", "yuv420p", 64, 48, true, mlt_image_yuv422,
     mlt_image_yuv420p, true, 0, "ease-out", true, true},
    {"RGBA pictures of an odd size down, on one thread", "noise", "noise", "", 63, 47, true, mlt_image_yuv420p,
     mlt_image_rgba, false, 1, "linear", false, true},
};

// Four-byte pixels of width x height turned across the diagonal.
std::vector<uint8_t> turned(const std::vector<uint8_t> &pixels, int width, int height)
{
    std::vector<uint8_t> out(pixels.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::copy_n(&pixels[(size_t(y) * width + x) * 4], 4, &out[(size_t(x) * height + y) * 4]);
    return out;
}

// Progress p of MLT's shaped by a curve named as editors name them, each
// step one rounded double.
double curve(const char *easing, double p)
{
    const std::string name = easing;
    if (name == "ease-in")
        return p * p * p;
    if (name == "ease-out") {
        const double q = 1 - p;
        return 1 - q * q * q;
    }
    if (name == "ease-in-out") {
        if (p < 0.5)
            return 4 * p * p * p;
        const double q = 2 - 2 * p;
        return 1 - q * q * q / 2;
    }
    return p;
}

TEST(MltTransition, EveryFrameIsTheLibrarysFrameOfWhatEachTrackGives)
{
    startMlt();
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        std::string paths[2];
        const char *sources[2] = {c.sourceA, c.sourceB};
        for (int i = 0; i < 2; ++i) {
            if (std::string(sources[i]) == "noise") {
                // A clip of PNG frames in Matroska, every byte its own.
                paths[i] = folder / (std::to_string(i) + ".mkv");
                std::vector<RgbaImage> frames;
                for (int k = 0; k < 20; ++k)
                    frames.push_back(noiseImage(c.width, c.height, 100 * i + k));
                writeClip(paths[i], frames, 25, "png");
            } else {
                paths[i] = folder / (std::to_string(i) + ".mkv");
                const std::string command = "ffmpeg -y -f lavfi -i " + std::string(sources[i]) + "=s=" +
                                            std::to_string(c.width) + "x" + std::to_string(c.height) +
                                            ":r=25 -t 1 -c:v ffv1 -pix_fmt " + c.pixelFormat + " " + paths[i];
                ASSERT_TRUE(run(command)) << command;
            }
        }
        mlt_profile profile = testProfile(c.width, c.height);
        mlt_producer a = mlt_factory_producer(profile, "avformat", paths[0].c_str());
        mlt_producer b = mlt_factory_producer(profile, "avformat", paths[1].c_str());
        ASSERT_TRUE(a && b);
        mlt_transition curtain = mlt_factory_transition(profile, "lorvantessima", nullptr);
        ASSERT_TRUE(curtain) << "MLT does not know the service lorvantessima";
        mlt_properties properties = MLT_TRANSITION_PROPERTIES(curtain);
        mlt_properties_set_int(properties, "native", c.native);
        mlt_properties_set_int(properties, "reverse", c.reverse);
        mlt_properties_set_int(properties, "threads", c.threads);
        mlt_properties_set(properties, "easing", c.easing);
        mlt_properties_set_int(properties, "closing", c.closing);
        mlt_properties_set_int(properties, "down", c.down);
        const mlt_position in = 2, out = 12;
        mlt_tractor tractor = twoTracks(profile, a, b, curtain, in, out);

        for (mlt_position k = in; k <= out; ++k) {
            SCOPED_TRACE("frame " + std::to_string(k));
            const MltPicture shown = pictureAt(MLT_TRACTOR_PRODUCER(tractor), k, c.asked, profile);
            ASSERT_EQ(shown.format, c.composed) << mlt_image_format_name(shown.format);
            const MltPicture curtains = pictureAt(a, k, c.composed, profile);
            const MltPicture background = pictureAt(b, k, c.composed, profile);
            ASSERT_EQ(curtains.format, c.composed);
            ASSERT_EQ(background.format, c.composed);
            // MLT's progress over the transition: (position − in) / length.
            double progress = static_cast<double>(k - in) / static_cast<double>(out - in + 1);
            if (c.reverse)
                progress = 1.0 - progress;
            const double eased = curve(c.easing, progress);
            const double time = c.closing ? 1.0 - eased : eased;
            std::vector<uint8_t> input0 = packed(c.closing ? background : curtains);
            std::vector<uint8_t> input1 = packed(c.closing ? curtains : background);
            std::vector<uint8_t> frame;
            if (c.down)
                frame = turned(libraryFrame(turned(input0, c.width, c.height), turned(input1, c.width, c.height),
                                            c.height, c.width, time),
                               c.height, c.width);
            else
                frame = libraryFrame(input0, input1, c.width, c.height, time);
            const std::vector<uint8_t> expected = unpacked(frame, curtains);
            ASSERT_EQ(firstDifference(shown.bytes, expected), "");
            // Two different pictures: the frame is neither (the curtain is not at rest).
            ASSERT_NE(curtains.bytes, background.bytes);
        }
        mlt_tractor_close(tractor);
        mlt_transition_close(curtain);
        mlt_producer_close(a);
        mlt_producer_close(b);
        mlt_profile_close(profile);
    }
}

}  // namespace
