// --smart with VP9 clips into WebM and Matroska: the packets outside the
// encoded stretches are the clips' own, from a key frame to before the
// next stretch's, the output plays whole in every decoder and lasts what a
// render in full lasts, and a clip that cannot be copied is named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/media_files.h"
#include "numbered_clips.h"
#include "run_tool.h"
#include "spliced_files.h"

namespace {

// Tiny VP9 clips, a key frame every 10 frames, as libvpx makes them.
NumberedClip vp9Clip(int id, const std::string &seconds, const char *pixels = "yuv420p")
{
    return {64, 48, "30", seconds, id,
            {"-c:v", "libvpx-vp9", "-pix_fmt", pixels, "-g", "10", "-b:v", "0", "-crf", "30", "-deadline", "good",
             "-cpu-used", "8"}};
}

class SmartVp9Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeNumberedClip(dir / "a.webm", vp9Clip(0, "2"), {"-f", "lavfi", "-i", "sine=f=440:d=2", "-c:a", "libopus"});
        makeNumberedClip(dir / "b.webm", vp9Clip(1, "2"), {"-f", "lavfi", "-i", "sine=f=660:d=2", "-c:a", "libopus"});
        makeNumberedClip(dir / "c.webm", vp9Clip(0, "3"));
    }

    // Output frames [at, at + count) are `clip`'s from its frame `from`.
    void expectCopied(const std::vector<std::vector<uint8_t>> &out, size_t at, const std::string &clip, size_t from,
                      size_t count)
    {
        const Decoded own = decodeFile(dir / clip, false, true);
        ASSERT_LE(at + count, out.size());
        ASSERT_LE(from + count, own.planes.size());
        for (size_t i = 0; i < count; ++i)
            EXPECT_TRUE(out[at + i] == own.planes[from + i]) << clip << "'s frame " << from + i << " at " << at + i;
    }

    // `args` rendered in full and with --smart into `output`: the --smart
    // file's frames, after checking that it decodes strictly, lasts as long
    // and every decoder shows its frames.
    std::vector<std::vector<uint8_t>> renderBoth(std::vector<std::string> args, const std::string &output,
                                                 size_t frames)
    {
        args.insert(args.end(), {"--duration", "0.5", "-y"});
        std::vector<std::string> full = args, smart = args;
        full.insert(full.end(), {"-o", "full-" + output});
        smart.insert(smart.end(), {"-o", output, "--smart"});
        const ToolRun inFull = runTool(full, dir.path());
        EXPECT_EQ(inFull.exitCode, 0) << inFull.err;
        const ToolRun run = runTool(smart, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const ToolRun strict =
            runProgram("ffmpeg", {"-v", "error", "-xerror", "-i", output, "-f", "null", "-"}, dir.path());
        EXPECT_EQ(strict.exitCode, 0) << strict.err;
        EXPECT_EQ(strict.err, "");
        EXPECT_EQ(countedFrames(output, dir.path()), static_cast<long>(frames));
        EXPECT_EQ(probedVideo(output, "format=duration", dir.path()),
                  probedVideo("full-" + output, "format=duration", dir.path()));
        expectCloseTo(ffmpegFrames(output, dir.path()), ffmpegFrames("full-" + output, dir.path()));
        // (In .mkv the AAC sound starts a priming delay before the pictures,
        // whose first frame the ffmpeg CLI then shows twice, in full as
        // spliced: the decoders are compared on WebM's Opus.)
        if (output.size() > 5 && output.substr(output.size() - 5) == ".webm")
            for (const GstreamerDecoder &decoder : {kVp9dec, kAvdecVp9})
                expectEveryDecoderShowsEveryFrame(output, dir.path(), frames, decoder);
        return decodeFile(dir / output, false, true).planes;  // fails at a decoding error
    }

    TempDir dir;
};

// 0.5 s (16 frames) from output frame 45: a's frames up to its key frame
// 40 and b's from its key frame 20 (output frame 65) are copied.
TEST_F(SmartVp9Test, AJoinCopiesTheClipsPacketsOutsideTheEncodedStretch)
{
    for (const std::vector<std::string> &output :
         {std::vector<std::string>{"smart.webm"}, std::vector<std::string>{"smart.mkv", "--codec", "vp9"}}) {
        SCOPED_TRACE(output[0]);
        std::vector<std::string> args{"a.webm", "b.webm"};
        args.insert(args.end(), output.begin() + 1, output.end());
        const auto out = renderBoth(args, output[0], 105);
        ASSERT_EQ(out.size(), 105u);
        expectCopied(out, 0, "a.webm", 0, 40);
        expectCopied(out, 65, "b.webm", 20, 40);
    }
}

// a, c (3 s), b: a's frames 0-39, c's 20-69 at 65-114, b's 20-59 at
// 140-179; the two transitions' stretches encoded.
TEST_F(SmartVp9Test, AnEditCopiesEachClipsUntouchedStretch)
{
    const auto out = renderBoth({"a.webm", "c.webm", "b.webm"}, "edit.webm", 180);
    ASSERT_EQ(out.size(), 180u);
    expectCopied(out, 0, "a.webm", 0, 40);
    expectCopied(out, 65, "c.webm", 20, 50);
    expectCopied(out, 140, "b.webm", 20, 40);
}

// A VP9 clip in 4:4:4 (profile 1) cannot be copied into a 4:2:0 output:
// one line says why and the join is rendered in full.
TEST_F(SmartVp9Test, AClipThatCannotBeCopiedIsNamedAndTheJoinRenderedInFull)
{
    makeNumberedClip(dir / "full-colour.webm", vp9Clip(1, "2", "yuv444p"));
    const ToolRun run =
        runTool({"a.webm", "full-colour.webm", "-o", "v.webm", "--duration", "0.5", "--smart"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "lorvantessima-render: warning: v.webm: --smart copies nothing (full-colour.webm: its pixels "
                       "are yuv444p, not 8-bit 4:2:0): rendering in full\n");
    EXPECT_EQ(countedFrames("v.webm", dir.path()), 105);
}

}  // namespace
