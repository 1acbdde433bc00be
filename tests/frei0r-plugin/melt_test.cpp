// melt renders the curtain between two pictures to RGBA PNG frames, whole
// (threads=1) and in concurrent bands (threads=0), from its command line,
// in each shape (easing, closing, down), and from a Kdenlive-style project
// built from the plugin's description; every frame is the library's at
// progress k / (n - 1), shaped as lorvantessima_shape.h says.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <regex>
#include <sstream>

#include "host_process.h"
#include "support/library_frames.h"
#include "support/mlt_project.h"

namespace {

constexpr int kFrames = 8;

// Without description= melt 7.12 crashes on the profile.
void writeProfile(const std::string &path, int width, int height)
{
    std::ofstream(path) << "description=curtain test\nwidth=" << width << "\nheight=" << height
                        << "\nframe_rate_num=25\nframe_rate_den=1\nprogressive=1\n"
                           "sample_aspect_num=1\nsample_aspect_den=1\ndisplay_aspect_num="
                        << width << "\ndisplay_aspect_den=" << height << "\ncolorspace=709\n";
}

// Without vcodec=png pix_fmt=rgba, melt's ".png" frames are JPEG pictures;
// without real_time=-1 its consumer drops the frames it is late for on a
// loaded machine.
std::vector<std::string> pngConsumer(const ScratchFolder &folder)
{
    return {"-consumer", "avformat:" + folder / "frame%02d.png", "vcodec=png", "pix_fmt=rgba",
            "start_number=0", "real_time=-1"};
}

// melt, on two loaded CPUs, now and then ends at once with status 0
// having written nothing (seen three times in a row inside a package
// build), or never ends: such a run (killed after two minutes) is made
// again, a second later, up to five times. It writes its frames into
// `folder`, which must hold none before, so that what a run wrote tells
// whether it rendered.
HostRun runMelt(std::vector<std::string> args, const ScratchFolder &folder)
{
    args.insert(args.begin(), {"timeout", "-s", "KILL", "120"});
    HostRun run;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::seconds(1));
        run = runHost(args);
        const bool killed = run.exitCode == 128 + 9;
        if (!killed && (run.exitCode != 0 || std::filesystem::exists(folder / "frame00.png")))
            break;
    }
    return run;
}

// A melt run rendered: status 0 and its frames written, else the test
// fails saying which, before any frame is compared.
void expectMeltRendered(const HostRun &run, const ScratchFolder &folder)
{
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_TRUE(std::filesystem::exists(folder / "frame00.png"))
        << "melt ended with status 0 and wrote no frame, five runs over:\n" << run.output;
}

// melt ignores a transition it does not know, silently: check first.
void expectCurtainRegistered()
{
    const HostRun run = runHost({"melt", "-query", "transitions"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_NE(run.output.find("- frei0r.lorvantessima\n"), std::string::npos)
        << "melt does not list frei0r.lorvantessima:\n" << run.output;
}

void expectLibraryFrames(const ScratchFolder &folder, const RgbaImage &a, const RgbaImage &b,
                         bool reversed = false,
                         const lorvantessima_shape &shape = shapeOf(LORVANTESSIMA_LINEAR, false, false))
{
    for (int k = 0; k < kFrames; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%02d.png", k);
        const double p = progressOfFrame(k, kFrames);
        const RgbaImage expected = shapedLibraryFrame(a, b, reversed ? 1.0 - p : p, shape);
        EXPECT_EQ(firstDifference(readPng(folder / name), expected), "") << "frame " << k;
    }
    std::ifstream extra(folder / ("frame" + std::to_string(kFrames) + ".png"));
    EXPECT_FALSE(extra.good()) << "more than " << kFrames << " frames";
}

struct MeltCase {
    int width, height;
    const char *threads;
};

void PrintTo(const MeltCase &c, std::ostream *out)
{
    *out << c.width << "x" << c.height << " threads=" << c.threads;
}

class MeltCommandLine : public ::testing::TestWithParam<MeltCase> {};

TEST_P(MeltCommandLine, EveryFrameIsTheLibrarys)
{
    expectCurtainRegistered();
    const MeltCase c = GetParam();
    ScratchFolder folder;
    // Noise in every byte: the alpha of both pictures varies pixel by pixel.
    const RgbaImage a = noiseImage(c.width, c.height, 11), b = noiseImage(c.width, c.height, 12);
    writePng(folder / "a.png", a);
    writePng(folder / "b.png", b);
    writeProfile(folder / "profile", c.width, c.height);
    const std::string out = std::to_string(kFrames - 1);
    std::vector<std::string> args = {
        "melt", "-profile", folder / "profile", folder / "a.png", "out=" + out, "-track",
        folder / "b.png", "out=" + out, "-transition", "frei0r.lorvantessima", "in=0",
        "out=" + out, "a_track=0", "b_track=1", "progress=0=0;-1=1",
        std::string("threads=") + c.threads};
    for (const std::string &a : pngConsumer(folder))
        args.push_back(a);
    const HostRun run = runMelt(args, folder);
    ASSERT_NO_FATAL_FAILURE(expectMeltRendered(run, folder));
    expectLibraryFrames(folder, a, b);
}

// Heights that three bands divide: MLT cuts bands of equal height only.
INSTANTIATE_TEST_SUITE_P(Sizes, MeltCommandLine,
                         ::testing::Values(MeltCase{64, 36, "1"}, MeltCase{64, 36, "0"},
                                           MeltCase{47, 21, "1"}, MeltCase{47, 21, "0"}),
                         [](const auto &info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height) + "_threads" +
                                    info.param.threads;
                         });

// The shapes set from melt's command line, the lower track (input 0) the
// picture being left. Down needs whole frames (a band cannot know where
// the frame's centre row lies), so its rows leave threads unset or 1.
TEST(MeltShapes, EveryFrameIsTheLibrarysOfTheShapedPictures)
{
    expectCurtainRegistered();
    const struct {
        const char *easing;
        bool closing, down;
        const char *threads;  // null: unset
    } cases[] = {
        {"ease-in-out", true, false, "0"},
        {"ease-out", false, true, nullptr},
        {"ease-in", true, true, "1"},
    };
    constexpr int kWidth = 64, kHeight = 36;
    ScratchFolder pictures;
    const RgbaImage a = noiseImage(kWidth, kHeight, 15), b = noiseImage(kWidth, kHeight, 16);
    writePng(pictures / "a.png", a);
    writePng(pictures / "b.png", b);
    writeProfile(pictures / "profile", kWidth, kHeight);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.easing) + (c.closing ? ", closing" : "") + (c.down ? ", down" : ""));
        ScratchFolder folder;
        const std::string out = std::to_string(kFrames - 1);
        std::vector<std::string> args = {
            "melt", "-profile", pictures / "profile", pictures / "a.png", "out=" + out, "-track",
            pictures / "b.png", "out=" + out, "-transition", "frei0r.lorvantessima", "in=0",
            "out=" + out, "a_track=0", "b_track=1", "progress=0=0;-1=1",
            std::string("easing=") + c.easing, std::string("closing=") + (c.closing ? "1" : "0"),
            std::string("down=") + (c.down ? "1" : "0")};
        if (c.threads)
            args.push_back(std::string("threads=") + c.threads);
        for (const std::string &a : pngConsumer(folder))
            args.push_back(a);
        const HostRun run = runMelt(args, folder);
        ASSERT_NO_FATAL_FAILURE(expectMeltRendered(run, folder));
        expectLibraryFrames(folder, a, b, false,
                            shapeOf(static_cast<lorvantessima_easing>(lorvantessima_easing_named(c.easing)),
                                    c.closing, c.down));
    }
}

std::string readText(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string attribute(const std::string &element, const std::string &name)
{
    std::smatch m;
    if (!std::regex_search(element, m, std::regex("\\s" + name + "=\"([^\"]*)\"")))
        throw std::runtime_error("no " + name + " in " + element);
    return m[1];
}

// The description's parameter element named `name`.
std::string parameterElement(const std::string &description, const std::string &name)
{
    std::smatch m;
    if (!std::regex_search(description, m, std::regex("<parameter[^>]*name=\"" + name + "\"[^>]*>")))
        throw std::runtime_error("the description has no parameter " + name);
    return m[0];
}

// As Kdenlive saves a composition between two tracks: the service, the
// progress values and the shape's parameters come from the description
// Kdenlive reads: unchecked "Reverse" with every shape at its default,
// checked with a shape from its choices.
TEST(KdenliveProject, RendersTheCurtainMovingBothWays)
{
    expectCurtainRegistered();
    const std::string description = readText(LORVANTESSIMA_KDENLIVE_DESCRIPTION);
    std::smatch transition, parameter;
    ASSERT_TRUE(std::regex_search(description, transition, std::regex("<transition[^>]*>")));
    ASSERT_TRUE(std::regex_search(description, parameter,
                                  std::regex("<parameter[^>]*name=\"progress\"[^>]*>")));
    const std::string service = attribute(transition[0], "tag");
    ASSERT_EQ(attribute(transition[0], "id"), service);
    EXPECT_EQ(attribute(parameter[0], "type"), "switch");
    EXPECT_EQ(attribute(parameter[0], "default"), attribute(parameter[0], "min"));
    const std::string easing = parameterElement(description, "easing");
    const std::string closing = parameterElement(description, "closing");
    const std::string down = parameterElement(description, "down");
    EXPECT_EQ(attribute(easing, "type"), "list");
    EXPECT_EQ(attribute(easing, "paramlist"), "linear;ease-in;ease-out;ease-in-out");
    EXPECT_EQ(attribute(easing, "default"), "linear");
    for (const std::string &element : {closing, down}) {
        EXPECT_EQ(attribute(element, "type"), "bool");
        EXPECT_EQ(attribute(element, "default"), "0");
    }

    constexpr int kWidth = 40, kHeight = 12;
    ScratchFolder pictures;
    const RgbaImage a = noiseImage(kWidth, kHeight, 13), b = noiseImage(kWidth, kHeight, 14);
    writePng(pictures / "lower.png", a);
    writePng(pictures / "upper.png", b);
    const struct {
        const char *value;  // of the progress switch
        std::string easing, closing, down;
    } runs[] = {{"default", attribute(easing, "default"), attribute(closing, "default"),
                 attribute(down, "default")},
                {"max", "ease-in", "1", "1"}};
    for (const auto &r : runs) {
        const std::string value = r.value;
        SCOPED_TRACE(value);
        // A folder of its own for each run: frames a run before left
        // would pass for this run's.
        ScratchFolder folder;
        TwoPictureProject project;
        project.width = kWidth;
        project.height = kHeight;
        project.frames = kFrames;
        project.lower = pictures / "lower.png";
        project.upper = pictures / "upper.png";
        project.out = kFrames - 1;
        project.transition = {{"mlt_service", service},
                              {"kdenlive_id", attribute(transition[0], "id")},
                              {"progress", attribute(parameter[0], value)},
                              {"easing", r.easing},
                              {"closing", r.closing},
                              {"down", r.down},
                              {"internal_added", "0"}};
        std::ofstream(folder / "project.mlt") << mltProject(project);
        std::vector<std::string> args = {"melt", folder / "project.mlt"};
        for (const std::string &a : pngConsumer(folder))
            args.push_back(a);
        const HostRun run = runMelt(args, folder);
        ASSERT_NO_FATAL_FAILURE(expectMeltRendered(run, folder));
        expectLibraryFrames(folder, a, b, value == "max",
                            shapeOf(static_cast<lorvantessima_easing>(lorvantessima_easing_named(r.easing.c_str())),
                                    r.closing == "1", r.down == "1"));
        // The curtain moves: the first and last frames and one between differ.
        EXPECT_NE(readPng(folder / "frame00.png").bytes, readPng(folder / "frame03.png").bytes);
        EXPECT_NE(readPng(folder / "frame03.png").bytes, readPng(folder / "frame07.png").bytes);
    }
}

}  // namespace
