// How many threads a clip's decoder runs and how many frames it keeps
// ready: few behind an encoder slower than decoding, many where frames are
// taken as fast as they come; and which encoders are the slower ones.
#include <gtest/gtest.h>

#include "input/stream_decoder.h"
#include "output/encoder_profiles.h"
#include "output/video_writer.h"
#include "support/usable_cpus.h"

namespace {

// Each case sets the process's pace and pool; both are put back after.
class DecodingPaceTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        setDecodingPace(DecodingPace::AsFastAsTaken);
        setPoolThreads(usableCpus());
    }
};

TEST_F(DecodingPaceTest, ThreadsByPaceCoresAndFrameSize)
{
    const struct {
        DecodingPace pace;
        int cores, width, height, threads;
    } cases[] = {
        // Behind the encoder: a thread for every eight cores, two at least.
        {DecodingPace::BehindTheEncoder, 15, 1920, 1080, 2},
        {DecodingPace::BehindTheEncoder, 15, 3840, 2160, 2},
        {DecodingPace::BehindTheEncoder, 4, 1920, 1080, 2},
        {DecodingPace::BehindTheEncoder, 1, 1920, 1080, 1},  // never more than the cores
        {DecodingPace::BehindTheEncoder, 32, 1920, 1080, 4},
        {DecodingPace::BehindTheEncoder, 64, 1920, 1080, 8},
        {DecodingPace::BehindTheEncoder, 128, 1920, 1080, 8},
        {DecodingPace::BehindTheEncoder, 64, 3840, 2160, 4},  // 4K frames hold as many as before
        // As fast as taken: eight for frames up to 1080p, four above.
        {DecodingPace::AsFastAsTaken, 15, 1920, 1080, 8},
        {DecodingPace::AsFastAsTaken, 15, 1920, 1088, 8},
        {DecodingPace::AsFastAsTaken, 15, 1920, 1090, 4},
        {DecodingPace::AsFastAsTaken, 15, 3840, 2160, 4},
        {DecodingPace::AsFastAsTaken, 2, 1280, 720, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.cores) + " cores, " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                     (c.pace == DecodingPace::BehindTheEncoder ? ", behind the encoder" : ", as fast as taken"));
        setPoolThreads(c.cores);
        setDecodingPace(c.pace);
        EXPECT_EQ(clipDecoderThreads(c.width, c.height), c.threads);
    }
}

TEST_F(DecodingPaceTest, FramesKeptReadyByPace)
{
    setDecodingPace(DecodingPace::BehindTheEncoder);
    EXPECT_EQ(framesDecodedAhead(), 2u);
    setDecodingPace(DecodingPace::AsFastAsTaken);
    EXPECT_EQ(framesDecodedAhead(), 4u);
}

TEST(SlowerThanDecoding, TheDefaultPresetAndSlowerAndVp9)
{
    const struct {
        const char *file, *codec, *preset;
        bool slower;
    } cases[] = {
        {"a.mp4", "h264", "", true},  // medium, the default
        {"a.mp4", "h264", "medium", true},
        {"a.mp4", "h264", "slow", true},
        {"a.mp4", "h264", "placebo", true},
        {"a.mp4", "h264", "fast", false},
        {"a.mp4", "h264", "ultrafast", false},
        {"a.mkv", "hevc", "", true},
        {"a.mkv", "hevc", "veryfast", false},
        {"a.webm", "vp9", "", true},
        {"a.gif", "", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.codec + " " + c.preset);
        const EncoderSettings settings{c.codec, std::nullopt, c.preset};
        const EncoderChoice choice = chooseEncoder(*containerOf(c.file), settings, c.file);
        EXPECT_EQ(slowerThanDecoding(*choice.profile, settings), c.slower);
    }
}

// MPEG-4 Visual, which H.264 gives way to without libx264, runs at a
// fixed quantiser and no CRF, and far faster.
TEST(SlowerThanDecoding, NotAFixedQuantiser)
{
    EncoderProfile fixed = *chooseEncoder(*containerOf("a.mp4"), {}, "a.mp4").profile;
    fixed.takesPreset = false;
    fixed.maxCrf = fixed.defaultCrf = 0;
    fixed.qscale = 3;
    EXPECT_FALSE(slowerThanDecoding(fixed, EncoderSettings{}));
}

}  // namespace
