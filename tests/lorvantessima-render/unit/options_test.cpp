// The option table: what each spelling of an option sets, and what it
// refuses. (Each refusal's line and exit status are the binary's tests.)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/options.h"
#include "support/render_error.h"

namespace {

// Runs parseOptions on whole command lines and checks the fields it fills, the inputs and options
// that make an edit, and the message of each refusal. Each test goes through parse, which puts the
// program's name first and builds an argv ending in a null pointer that the count leaves out. The
// name has to go in before the pointers are taken, since inserting moves the strings. Those
// strings are gone when parse returns, so the Options it hands back must not point into them.
Options parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "lorvantessima-render");
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return parseOptions(static_cast<int>(args.size()), argv.data());
}

TEST(OptionTable, EachSpellingSetsTheSameField)
{
    // The two lines differ in spelling and order only: values joined to a short option or after an
    // equals sign here, as separate words below, where -o also stands between the inputs.
    const Options joined = parse({"a.mp4", "b.mp4", "-ov.mp4", "-j3", "--duration=2.5", "--fps=30000/1001"});
    const Options apart = parse({"a.mp4", "-o", "v.mp4", "b.mp4", "--jobs", "3", "--duration", "2.5", "--fps", "29.97"});
    for (const Options *o : {&joined, &apart}) {
        EXPECT_EQ(o->inputs, (std::vector<std::string>{"a.mp4", "b.mp4"}));
        EXPECT_EQ(o->output, "v.mp4");
        EXPECT_EQ(o->jobs, 3);
        EXPECT_EQ(o->duration, 2.5);
        // An assertion that stops the test, since the next lines read through the optional.
        ASSERT_TRUE(o->fps);
        // 29.97 is taken as the exact rate 30000/1001, the same as the fraction written out, and
        // not as 2997/100.
        EXPECT_EQ(o->fps->num, 30000);
        EXPECT_EQ(o->fps->den, 1001);
    }
}

TEST(OptionTable, DefaultsAndEveryFlag)
{
    // A sheet alone is enough to write, and no inputs are needed here, so the fields below show
    // their defaults.
    const Options plain = parse({"--sheet", "s.png"});
    EXPECT_TRUE(plain.inputs.empty());
    EXPECT_EQ(plain.output, "");
    EXPECT_EQ(plain.sheetFrames, 5);
    EXPECT_EQ(plain.duration, 1.0);
    EXPECT_FALSE(plain.fps);
    EXPECT_FALSE(plain.size);
    EXPECT_EQ(plain.fit, Fit::Pad);
    // Zero stands for not given, here and for the memory: -j takes 1 to 256 and --memory at least
    // 64M, so neither can be set to zero by hand.
    EXPECT_EQ(plain.jobs, 0);
    EXPECT_EQ(plain.memory, 0u);
    // In seconds: a day, 86,400.
    EXPECT_EQ(plain.maxLength, 24 * 3600);
    EXPECT_FALSE(plain.overwrite || plain.noAudio || plain.smart || plain.quiet || plain.verbose || plain.quickGif);
    EXPECT_EQ(plain.shape.easing, LORVANTESSIMA_LINEAR);
    EXPECT_FALSE(plain.shape.closing || plain.shape.down);

    // Flags stand next to options with values, so a flag that swallowed the following word would
    // upset the fields after it.
    const Options all = parse({"-o", "f/%d.png", "-y", "--no-audio", "--smart", "-q", "--verbose", "--gif-fast", "--size",
                               "320x240", "--fit", "crop", "--memory", "1.5G", "--sheet-frames", "100", "--codec",
                               "hevc", "--crf", "0", "--preset", "placebo", "--library", "x.so",
                               "--max-length", "1.5h", "--closing", "--down", "--ease=ease-out"});
    EXPECT_TRUE(all.overwrite && all.noAudio && all.smart && all.quiet && all.verbose && all.quickGif);
    ASSERT_TRUE(all.size);
    EXPECT_EQ(all.size->width, 320);
    EXPECT_EQ(all.size->height, 240);
    EXPECT_EQ(all.fit, Fit::Crop);
    // 1.5 GiB: 3 times 2 to the 29th, or 1,610,612,736 bytes.
    EXPECT_EQ(all.memory, uint64_t(3) << 29);
    EXPECT_EQ(all.sheetFrames, 100);
    EXPECT_EQ(all.encoder.codec, "hevc");
    // Zero is a real value for --crf, the lowest of its range, and has to arrive as given.
    EXPECT_EQ(all.encoder.crf, 0);
    EXPECT_EQ(all.encoder.preset, "placebo");
    EXPECT_EQ(all.library, "x.so");
    // 1.5 hours of 3600 seconds.
    EXPECT_EQ(all.maxLength, 5400);
    EXPECT_EQ(all.shape.easing, LORVANTESSIMA_EASE_OUT);
    EXPECT_TRUE(all.shape.closing && all.shape.down);
    // Only the first entry names std::pair; the list takes its element type from it, and the
    // braces after it are converted to that type.
    for (const auto &[name, easing] : {std::pair{"linear", LORVANTESSIMA_LINEAR}, {"ease-in", LORVANTESSIMA_EASE_IN},
                                       {"ease-out", LORVANTESSIMA_EASE_OUT}, {"ease-in-out", LORVANTESSIMA_EASE_IN_OUT}})
        EXPECT_EQ(parse({"-o", "v.mp4", "--ease", name}).shape.easing, easing) << name;
    // A bare number counts seconds, as does the s suffix; m multiplies by 60, so 0.5m is 30.
    for (const auto &[text, seconds] : {std::pair{"90", 90.0}, {"90s", 90.0}, {"0.5m", 30.0}})
        EXPECT_EQ(parse({"-o", "v.mp4", "--max-length", text}).maxLength, seconds) << text;
}

// After "--" and for "-" everything is an input, even what looks like an option.
TEST(OptionTable, InputsThatLookLikeOptions)
{
    const Options o = parse({"-o", "v.mp4", "--", "-q", "--x.mp4"});
    EXPECT_EQ(o.inputs, (std::vector<std::string>{"-q", "--x.mp4"}));
    // The -q after the double dash went to the inputs and must not have set the flag as well.
    EXPECT_FALSE(o.quiet);
    EXPECT_EQ(parse({"-", "b.png", "-o", "v.mp4"}).inputs, (std::vector<std::string>{"-", "b.png"}));
    EXPECT_TRUE(parse({"--help"}).help);  // nothing else needed
    // Any number of inputs from two up make an edit, as do --hold and --music.
    const Options edit = parse({"a.png", "b.mp4", "c.png", "-o", "v.mp4"});
    EXPECT_EQ(edit.inputs.size(), 3u);
    EXPECT_TRUE(isEdit(edit));
    // Two inputs with nothing more are a plain transition, not an edit; the same two become one
    // below through --music.
    EXPECT_FALSE(isEdit(parse({"a.png", "b.png", "-o", "v.mp4"})));
    EXPECT_EQ(parse({"a.png", "b.png", "-o", "v.mp4", "--hold", "2.5"}).hold, 2.5);
    EXPECT_TRUE(isEdit(parse({"a.png", "b.png", "-o", "v.mp4", "--music=m.mp3"})));
}

TEST(OptionTable, TheMusicsPlaceLevelAndDucking)
{
    const Options plain = parse({"a", "b", "-o", "v.mp4", "--music", "m.wav"});
    EXPECT_FALSE(plain.musicUnder);  // --music alone: instead of the clips' sound
    EXPECT_EQ(plain.musicPlacement.fadeOut, 1.0);
    EXPECT_EQ(plain.ducking.depth, 0.0);

    // Levels are written with their unit, in either case: -12dB and -30db are both read.
    const Options all = parse({"a", "b", "-o", "v.mp4", "--music", "m.wav", "--music-level", "-12dB", "--music-start",
                               "2.5", "--music-fade-in=1", "--music-fade-out", "3", "--duck", "-9dB",
                               "--duck-threshold", "-30db", "--duck-attack", "0.01", "--duck-release", "0.25"});
    EXPECT_TRUE(all.musicUnder);  // ducking is of music under the clips
    EXPECT_EQ(all.musicPlacement.levelDb, -12);
    EXPECT_EQ(all.musicPlacement.start, 2.5);
    EXPECT_EQ(all.musicPlacement.fadeIn, 1);
    EXPECT_EQ(all.musicPlacement.fadeOut, 3);
    // --duck drops the sign: -9dB and 9dB would both ask for a depth of 9, because the depth is
    // how far the music goes down.
    EXPECT_EQ(all.ducking.depth, 9);
    EXPECT_EQ(all.ducking.threshold, -30);
    EXPECT_EQ(all.ducking.attack, 0.01);
    EXPECT_EQ(all.ducking.release, 0.25);
    EXPECT_TRUE(parse({"a", "b", "-o", "v.mp4", "--music", "m", "--music-under"}).musicUnder);
    EXPECT_FALSE(plain.loudness);
    // The LUFS unit may follow the number; without the option the field stays empty, as checked
    // above.
    EXPECT_EQ(parse({"a", "b", "-o", "v.mp4", "--loudness", "-16LUFS"}).loudness, -16.0);
}

// The film's curtains make an edit even of two; a colour's words and
// #RRGGBB are colours, anything else a picture's name.
TEST(OptionTable, TheFilmsCurtains)
{
    // The digits mix upper and lower case on purpose; each pair is one channel, so 20, A0 and ff
    // give 32, 160 and 255.
    const Options o = parse({"a", "b", "-o", "v.mp4", "--open-film", "1.5", "--curtains", "#20A0ff"});
    EXPECT_EQ(o.film.open, 1.5);
    // Opening and closing are set apart: asking for one leaves the other empty.
    EXPECT_FALSE(o.film.close);
    EXPECT_TRUE(isEdit(o));
    EXPECT_EQ(curtainColour(o.film.curtains), (std::array<uint8_t, 3>{0x20, 0xa0, 0xff}));
    EXPECT_EQ(curtainColour("black"), (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(curtainColour("white"), (std::array<uint8_t, 3>{255, 255, 255}));
    // One digit short, one character too many, a colour's word with a capital, and a plain file
    // name: each is left to be a picture's name, without an error.
    for (const char *picture : {"#20A0f", "#20A0fg", "Black", "curtain.png"})
        EXPECT_FALSE(curtainColour(picture)) << picture;
}

TEST(OptionTable, Refusals)
{
    // Number cases sit just outside a limit where there is one: 3601 seconds against 3600, a crf
    // of 64 against 63. Others pair options that need or exclude each other. The last shows that
    // --close is not taken as short for --closing or --close-film.
    const struct {
        std::vector<std::string> args;
        // The start of the expected text, with the option spelled as the user typed it: -j, not
        // --jobs.
        const char *message;
    } cases[] = {
        {{"a", "b", "-o", "v.mp4", "--quiet=yes"}, "--quiet: takes no value"},
        {{"a", "b", "-o"}, "-o: needs a value"},
        {{"a", "b", "-o", ""}, "-o: needs a file name"},
        {{"a", "b", "-o", "v.mp4", "-o", "w.mp4"}, "-o: given twice; one render writes one output"},
        {{"a", "b", "--sheet", "s.png", "--sheet", "t.png"}, "--sheet: given twice; one render writes one sheet"},
        {{"a", "b", "-o", "v.mp4", "-j", "0"}, "-j: \"0\" is not a whole number from 1 to 256"},
        {{"a", "b", "-o", "v.mp4", "--duration", "3601"}, "--duration: \"3601\" is not a number of seconds"},
        {{"a", "b", "-o", "v.mp4", "--duration", "-0.5"}, "--duration: \"-0.5\" is not a number of seconds from 0"},
        {{"a", "b", "-o", "v.mp4", "--size", "16385x2"}, "--size: \"16385x2\" is not WIDTHxHEIGHT"},
        {{"a", "b", "-o", "v.mp4", "--crf", "64"}, "--crf: \"64\" is not a whole number from 0 to 63"},
        {{"a", "b", "-o", "v.mp4", "--preset", "quick"},
         "--preset: \"quick\" is not one of ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, "
         "veryslow, placebo"},
        {{"a", "b", "-o", "v.mp4", "--memory", "63M"}, "--memory: \"63M\" is not a size from 64M up"},
        {{"a", "b", "-o", "v.mp4", "--max-length", "0"}, "--max-length: \"0\" is not a length above 0"},
        {{"a", "b", "-o", "v.mp4", "--max-length", "2d"}, "--max-length: \"2d\" is not a length above 0"},
        {{"a", "b", "-o", "v.mp4", "--max-length", "h"}, "--max-length: \"h\" is not a length above 0"},
        {{"a", "-o", "v.mp4"}, "give two inputs"},
        {{"a", "b", "-o", "v.mp4", "--hold", "-1"}, "--hold: \"-1\" is not a number of seconds from 0 to 3600"},
        {{"a", "b", "-o", "v.mp4", "--music", "m", "--music", "n"}, "--music: given twice"},
        {{"-o", "v.mp4", "--hold", "2"}, "--hold: give the edit's inputs"},
        {{"-o", "v.mp4", "--close-film", "2"}, "--close-film: give the edit's inputs"},
        {{"a", "b", "-o", "v.mp4", "--open-film", "0"}, "--open-film: \"0\" is not a number of seconds above 0"},
        {{"a", "b", "-o", "v.mp4", "--close-film", "1s"}, "--close-film: \"1s\" is not a number of seconds above 0"},
        {{"a", "b", "-o", "v.mp4", "--curtains", ""}, "--curtains: needs a colour"},
        {{"a", "b", "-o", "v.mp4", "--curtains", "white"}, "--curtains: the film has none to show"},
        {{"a", "b", "-o", "v.mp4", "--colour", "bt2020"}, "--colour: \"bt2020\" is not bt709, bt709-full, bt601"},
        {{"a", "b", "-o", "v.mp4", "--colour", "full"}, "--colour: \"full\" is not"},
        {{"a", "b", "-o", "v.mp4", "--colour", "bt709-full-full"}, "--colour: \"bt709-full-full\" is not"},
        {{"a", "b", "-o", "v.mp4", "--music", "m", "--no-audio"}, "--music and --no-audio: choose one"},
        {{"a", "b", "-o", "v.mp4", "--edit", "e.edit"}, "--edit: the inputs come from the edit file"},
        {{"a", "b"}, "nothing to write"},
        {{"a", "b", "-o", "v.mp4", "--duck", "12dB"}, "--duck: needs --music"},
        {{"a", "b", "-o", "v.mp4", "--loudness", "-4"}, "--loudness: \"-4\" is not a loudness from -70 to -5 LUFS"},
        {{"a", "b", "-o", "v.mp4", "--loudness", "loud"}, "--loudness: \"loud\" is not a loudness"},
        {{"a", "b", "-o", "v.mp4", "--music-fade-in", "1", "--music-level", "-3dB"}, "--music-fade-in: needs --music"},
        {{"a", "b", "-o", "v.mp4", "--music", "m", "--music-level", "loud"},
         "--music-level: \"loud\" is not a level from -60dB to 20dB"},
        {{"a", "b", "-o", "v.mp4", "--music", "m", "--duck", "70dB"}, "--duck: \"70dB\" is not a level from -60dB to 60dB"},
        {{"a", "b", "-o", "v.mp4", "--music", "m", "--music-start", "-1"},
         "--music-start: \"-1\" is not a number of seconds from 0"},
        {{"a", "b", "-o", "v.mp4", "--music", "m", "--music-under=yes"}, "--music-under: takes no value"},
        {{"a", "b", "-o", "v.mp4", "--frobnicate"}, "--frobnicate: unknown option"},
        {{"a", "b", "-o", "v.mp4", "--ease", "ease"}, "--ease: \"ease\" is not linear, ease-in, ease-out or ease-in-out"},
        {{"a", "b", "-o", "v.mp4", "--ease="}, "--ease: \"\" is not linear"},
        {{"a", "b", "-o", "v.mp4", "--ease"}, "--ease: needs a value"},
        {{"a", "b", "-o", "v.mp4", "--closing=1"}, "--closing: takes no value"},
        {{"a", "b", "-o", "v.mp4", "--down=yes"}, "--down: takes no value"},
        {{"a", "b", "-o", "v.mp4", "--close"}, "--close: unknown option"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        try {
            parse(c.args);
            // Records the failure and goes on; FAIL would return from the test and leave the
            // remaining cases unchecked.
            ADD_FAILURE() << "taken";
        } catch (const UsageError &e) {
            // rfind from position 0 can match only at the start, so this asks whether the text
            // begins with the message; the rest of the line is free to change.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

}  // namespace
