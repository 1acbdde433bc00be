// The table of containers and encoders: what each container carries and
// defaults to, what each encoder takes, the frames it holds back, and the
// options it runs with. This build of FFmpeg has libx264, libx265 and
// libvpx, as the tool's other tests assume.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
}

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "output/encoder_profiles.h"
#include "support/render_error.h"

namespace {

std::map<std::string, std::string> optionsOf(const EncoderChoice &choice, const EncoderSettings &settings,
                                             int width = 0)
{
    AVCodecContext *encoder = avcodec_alloc_context3(choice.codec);
    encoder->width = width;
    AVDictionary *options = encoderOptions(*choice.profile, *encoder, settings);
    std::map<std::string, std::string> all;
    for (const AVDictionaryEntry *e = nullptr; (e = av_dict_get(options, "", e, AV_DICT_IGNORE_SUFFIX));)
        all[e->key] = e->value;
    av_dict_free(&options);
    avcodec_free_context(&encoder);
    return all;
}

TEST(EncoderProfiles, EachContainerHasItsDefaultEncoder)
{
    const struct {
        const char *name, *format, *encoder, *audio;
        bool faststart, tags, splices;
    } cases[] = {
        {"v.mp4", "mp4", "libx264", "aac", true, true, true},
        {"v.MOV", "mov", "libx264", "aac", false, true, true},
        {"v.mkv", "matroska", "libx264", "aac", false, false, true},
        {"v.webm", "webm", "libvpx-vp9", "libopus", false, false, true},
        {"v.gif", "gif", "gif", nullptr, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ContainerProfile *container = containerOf(c.name);
        ASSERT_NE(container, nullptr);
        EXPECT_STREQ(container->format, c.format);
        EXPECT_EQ(container->audio ? std::string(container->audio) : "", c.audio ? c.audio : "");
        EXPECT_EQ(container->faststart, c.faststart);
        EXPECT_EQ(container->sampleEntryTags, c.tags);
        EXPECT_EQ(container->splices, c.splices);
        const EncoderChoice choice = chooseEncoder(*container, {}, c.name);
        EXPECT_STREQ(choice.profile->encoder, c.encoder);
        EXPECT_STREQ(choice.codec->name, c.encoder);
        // Every codec the container offers has an encoder here.
        for (const char *codec : container->codecs)
            EXPECT_NO_THROW(chooseEncoder(*container, EncoderSettings{codec, {}, ""}, c.name)) << codec;
    }
    EXPECT_EQ(containerOf("v.avi"), nullptr);
    EXPECT_EQ(containerOf(".mp4"), nullptr);  // a name, not only an extension
    EXPECT_EQ(splicingContainers(), ".mp4, .mov, .mkv or .webm");
    EXPECT_EQ(splicingEncoders(), "libx264, libx265 or libvpx-vp9");
}

TEST(EncoderProfiles, SettingsAnEncoderDoesNotTakeAreRefused)
{
    const ContainerProfile &mp4 = *containerOf("v.mp4");
    const ContainerProfile &webm = *containerOf("v.webm");
    const ContainerProfile &gif = *containerOf("v.gif");
    EXPECT_THROW(chooseEncoder(webm, EncoderSettings{"hevc", {}, ""}, "v.webm"), UsageError);
    EXPECT_THROW(chooseEncoder(gif, EncoderSettings{"h264", {}, ""}, "v.gif"), UsageError);
    // The quality limit belongs to the encoder, not to the setting: 52 is past libx264's top of
    // 51, while libvpx-vp9 takes 63 below.
    EXPECT_THROW(chooseEncoder(mp4, EncoderSettings{"", 52, ""}, "v.mp4"), UsageError);
    EXPECT_NO_THROW(chooseEncoder(webm, EncoderSettings{"", 63, ""}, "v.webm"));
    // "fast" is a real preset, as the HEVC options below show, so the refusal comes from the
    // encoder and not from the word.
    EXPECT_THROW(chooseEncoder(webm, EncoderSettings{"", {}, "fast"}, "v.webm"), UsageError);
    EXPECT_THROW(chooseEncoder(gif, EncoderSettings{"", 1, ""}, "v.gif"), UsageError);
    EXPECT_TRUE(isCodecName("vp9"));
    EXPECT_FALSE(isCodecName("gif"));  // a GIF's own, not one --codec asks for
    EXPECT_TRUE(isPresetName("veryslow"));
    EXPECT_FALSE(isPresetName("quick"));
}

// x264's look-ahead follows its preset; libvpx's lag is fixed; x265 and a
// GIF hold nothing back that the budget lowers.
TEST(EncoderProfiles, LookAheadByEncoderAndPreset)
{
    const ContainerProfile &mp4 = *containerOf("v.mp4");
    const EncoderProfile &x264 = *chooseEncoder(mp4, {}, "v.mp4").profile;
    const struct {
        const char *preset;
        int frames;
    } presets[] = {{"", 40}, {"ultrafast", 0}, {"veryfast", 10}, {"medium", 40}, {"slow", 50}, {"placebo", 60}};
    // No preset has to give the same 40 frames as "medium", because that is the preset the encoder
    // runs with when none is asked for.
    for (const auto &p : presets)
        EXPECT_EQ(defaultLookahead(x264, EncoderSettings{"", {}, p.preset}), p.frames) << p.preset;
    // The codec setting overrides mp4's default libx264 here; the look-ahead is then asked for
    // with empty settings.
    EXPECT_EQ(defaultLookahead(*chooseEncoder(mp4, EncoderSettings{"vp9", {}, ""}, "v.mp4").profile, {}), 25);
    EXPECT_EQ(defaultLookahead(*chooseEncoder(mp4, EncoderSettings{"hevc", {}, ""}, "v.mp4").profile, {}), 0);
    EXPECT_EQ(defaultLookahead(*chooseEncoder(*containerOf("v.gif"), {}, "v.gif").profile, {}), 0);
}

TEST(EncoderProfiles, OptionsEachEncoderRunsWith)
{
    const ContainerProfile &mp4 = *containerOf("v.mp4");
    // On a CPU with AVX-512, x264 is held to its AVX2 routines: its AVX-512
    // ones read memory never written, and the same command gave other bytes.
    std::map<std::string, std::string> x264 = optionsOf(chooseEncoder(mp4, {}, "v.mp4"), {});
    if (const auto held = x264.find("x264-params"); held != x264.end()) {
        EXPECT_EQ(held->second, "asm=AVX2");
        x264.erase(held);
    }
    EXPECT_EQ(x264, (std::map<std::string, std::string>{{"crf", "18"}, {"preset", "medium"}}));
    const EncoderSettings fastHevc{"hevc", 28, "fast"};
    EXPECT_EQ(optionsOf(chooseEncoder(mp4, fastHevc, "v.mp4"), fastHevc),
              (std::map<std::string, std::string>{
                  {"crf", "28"}, {"preset", "fast"}, {"x265-params", "log-level=none"}}));
    // Pictures narrower than 64 pixels are encoded without x265's
    // look-ahead tree, which writes past its own memory on them.
    EXPECT_EQ(optionsOf(chooseEncoder(mp4, fastHevc, "v.mp4"), fastHevc, 48).at("x265-params"),
              "log-level=none:cutree=0");
    EXPECT_EQ(optionsOf(chooseEncoder(mp4, fastHevc, "v.mp4"), fastHevc, 64).at("x265-params"), "log-level=none");
    EXPECT_EQ(optionsOf(chooseEncoder(*containerOf("v.webm"), {}, "v.webm"), {}),
              (std::map<std::string, std::string>{
                  {"crf", "30"}, {"b", "0"}, {"deadline", "good"}, {"cpu-used", "4"}, {"row-mt", "1"}}));
    EXPECT_EQ(optionsOf(chooseEncoder(*containerOf("v.gif"), {}, "v.gif"), {}),
              (std::map<std::string, std::string>{}));
}

// A splice's encoder is sized for its stretch: fewer threads and less
// look-ahead for a short one, never more than a whole render's, and look-
// ahead kept (x264's macroblock tree with it) wherever the render has it.
TEST(EncoderProfiles, AStretchsEncoderIsSizedForItsFrames)
{
    struct Case {
        std::int64_t frames;
        int threads, lookahead;  // the whole render's
        StretchSizing sized;
    };
    const Case cases[] = {
        {60, 22, 40, {20, 15}},   {90, 22, 40, {22, 22}},   {300, 22, 40, {22, 40}},
        {300, 15, 40, {15, 40}},  {2, 22, 40, {1, 1}},      {0, 22, 40, {1, 1}},
        {60, 3, 40, {3, 15}},     {60, 22, 0, {20, 0}},     {1000, 1, 10, {1, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames");
        const StretchSizing sized = stretchSizing(c.frames, c.threads, c.lookahead);
        EXPECT_EQ(sized.threads, c.sized.threads);
        EXPECT_EQ(sized.lookahead, c.sized.lookahead);
    }
}

}  // namespace
