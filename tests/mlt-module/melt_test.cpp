// The service through melt, as Kdenlive's projects drive it: found among
// melt's transitions with its description, and a two-track project with
// the composition that Kdenlive's description makes, rendered to RGBA PNG
// frames, each the library's frame of the two pictures at MLT's progress.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "lorvantessima.h"
#include "support/library_frames.h"
#include "support/media_files.h"
#include "support/mlt_project.h"
#include "support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

std::string readText(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// MLT's installed modules and data, each linked into a folder of this
// process's own with the build's module and description beside them, so
// that melt finds this build's service and everything of MLT's own, and
// tests run side by side never share the folders.
void linkMltFolders()
{
    static const bool linked = [] {
        char name[] = "/tmp/lorvantessima-mlt-folders-XXXXXX";
        if (!mkdtemp(name))
            throw std::runtime_error("no folder for MLT's modules");
        const fs::path root = name;
        const struct {
            const char *system, *test, *ours, *name;
        } folders[] = {
            {LORVANTESSIMA_MLT_SYSTEM_MODULES, "modules", LORVANTESSIMA_MLT_MODULE, "libmltlorvantessima.so"},
            {LORVANTESSIMA_MLT_SYSTEM_DATA, "data", LORVANTESSIMA_MLT_DATA "/lorvantessima", "lorvantessima"},
        };
        for (const auto &f : folders) {
            fs::create_directories(root / f.test);
            for (const auto &entry : fs::directory_iterator(f.system))
                if (entry.path().filename() != f.name)
                    fs::create_symlink(entry.path(), root / f.test / entry.path().filename());
            fs::create_symlink(f.ours, root / f.test / f.name);
        }
        setenv("MLT_REPOSITORY", (root / "modules").c_str(), 1);
        setenv("MLT_DATA", (root / "data").c_str(), 1);
        setenv("MLT_SLICES_COUNT", "3", 1);
        // The module, loaded through a link, finds the build's library by
        // the loader's path: its RUNPATH is relative to its own folder.
        const char *earlier = std::getenv("LD_LIBRARY_PATH");
        setenv("LD_LIBRARY_PATH",
               (std::string(LORVANTESSIMA_LIBRARY_DIR) + (earlier ? std::string(":") + earlier : "")).c_str(), 1);
        // Gone when the test program ends.
        static const std::string folder = root.string();
        std::atexit([] { fs::remove_all(folder); });
        return true;
    }();
    (void)linked;
}

// melt's exit status and what it printed; a melt that hangs is ended.
int runMelt(const std::string &arguments, const std::string &output)
{
    linkMltFolders();
    const int status = std::system(("timeout 300 melt " + arguments + " >'" + output + "' 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::string attribute(const std::string &element, const std::string &name)
{
    std::smatch value;
    if (!std::regex_search(element, value, std::regex(name + "=\"([^\"]*)\"")))
        return "";
    return value[1];
}

// melt on loaded CPUs now and then ends at once with status 0 having
// written nothing (seen inside a package build on two CPUs): a run is
// made again, a second later, up to five times, until `written` exists.
// Its status, 0 where it rendered.
int renderWithMelt(const std::string &arguments, const std::string &written, const std::string &output)
{
    int status = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::seconds(1));
        status = runMelt(arguments, output);
        if (status != 0 || fs::exists(written))
            break;
    }
    return status;
}

// Frame k's file in a frames folder, as the consumer names it.
std::string frameName(int k)
{
    char name[16];
    std::snprintf(name, sizeof name, "/%02d.png", k);
    return name;
}

TEST(Melt, ListsTheServiceWithItsDescription)
{
    ScratchFolder folder;
    ASSERT_EQ(runMelt("-query transitions", folder / "list"), 0) << readText(folder / "list");
    EXPECT_NE(readText(folder / "list").find("- lorvantessima\n"), std::string::npos) << readText(folder / "list");
    ASSERT_EQ(runMelt("-query transition=lorvantessima", folder / "about"), 0) << readText(folder / "about");
    const std::string about = readText(folder / "about");
    EXPECT_NE(about.find("title: Curtain"), std::string::npos) << about;
    EXPECT_NE(about.find("identifier: reverse"), std::string::npos) << about;
}

TEST(KdenliveProject, RendersTheLibrarysFramesForwardAndReversed)
{
    const std::string description = readText(LORVANTESSIMA_MLT_KDENLIVE_DESCRIPTION);
    std::smatch transition, parameter;
    ASSERT_TRUE(std::regex_search(description, transition, std::regex("<transition[^>]*>")));
    ASSERT_TRUE(std::regex_search(description, parameter, std::regex("<parameter[^>]*name=\"reverse\"[^>]*>")));
    const std::string service = attribute(transition[0], "tag");
    ASSERT_EQ(service, "lorvantessima");

    constexpr int kWidth = 40, kHeight = 12, kFrames = 10, kIn = 3, kOut = 8;
    ScratchFolder folder;
    const RgbaImage a = noiseImage(kWidth, kHeight, 21), b = noiseImage(kWidth, kHeight, 22);
    writePng(folder / "lower.png", a);
    writePng(folder / "upper.png", b);
    for (const char *reverse : {"0", "1"}) {
        SCOPED_TRACE(std::string("reverse ") + reverse);
        TwoPictureProject project;
        project.width = kWidth;
        project.height = kHeight;
        project.frames = kFrames;
        project.lower = folder / "lower.png";
        project.upper = folder / "upper.png";
        project.in = kIn;
        project.out = kOut;
        project.transition = {
            {"mlt_service", service}, {"kdenlive_id", attribute(transition[0], "id")}, {"reverse", reverse}};
        std::ofstream(folder / "project.mlt") << mltProject(project);
        // melt on loaded CPUs now and then ends at once with status 0 having
        // written nothing: such a run is made again, a second later, each
        // into a folder of its own, up to five times.
        std::string frames;
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::seconds(1));
            frames = folder / ("frames-" + std::string(reverse) + "-" + std::to_string(attempt));
            fs::create_directories(frames);
            const int status = runMelt("'" + folder / "project.mlt" + "' -consumer 'avformat:" + frames +
                                           "/%02d.png' vcodec=png pix_fmt=rgba start_number=0 real_time=-1",
                                       folder / "melt.log");
            ASSERT_EQ(status, 0) << readText(folder / "melt.log");
            if (fs::exists(frames + frameName(kFrames - 1)))
                break;
        }
        for (int k = kIn; k <= kOut; ++k) {
            SCOPED_TRACE("frame " + std::to_string(k));
            const std::string name = frameName(k);
            ASSERT_TRUE(fs::exists(frames + name)) << readText(folder / "melt.log");
            const double progress = static_cast<double>(k - kIn) / (kOut - kIn + 1);
            const double time = std::string(reverse) == "1" ? 1.0 - progress : progress;
            EXPECT_TRUE(readPng(frames + name) == libraryFrame(a, b, time));
        }
    }
}

}  // namespace

namespace {

// The mean difference of two frames' colour bytes in the columns at least
// `margin` from the centre, where at time 0 the curtain shows input 0 whole.
double outerDifference(const RgbaImage &a, const RgbaImage &b, int margin)
{
    double sum = 0;
    int count = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (std::abs(x - a.width / 2) < margin)
                continue;
            for (int c = 0; c < 3; ++c) {
                const size_t i = (size_t(y) * a.width + x) * 4 + c;
                sum += std::abs(int(a.bytes[i]) - int(b.bytes[i]));
                ++count;
            }
        }
    return sum / count;
}

// A clip of another size than the profile's is scaled to it as without the
// transition: asked for in its own format it would come unscaled.
TEST(Melt, ScalesALowerClipOfAnotherSize)
{
    ScratchFolder folder;
    std::ofstream(folder / "profile") << "description=test\nwidth=64\nheight=48\nframe_rate_num=25\n"
                                         "frame_rate_den=1\nprogressive=1\nsample_aspect_num=1\n"
                                         "sample_aspect_den=1\ndisplay_aspect_num=4\ndisplay_aspect_den=3\n"
                                         "colorspace=601\n";
    for (const char *clip : {"lower:testsrc=s=96x72", "upper:smptebars=s=64x48"}) {
        const std::string c = clip, name = c.substr(0, c.find(':'));
        ASSERT_EQ(std::system(("ffmpeg -y -f lavfi -i " + c.substr(c.find(':') + 1) +
                               ":r=25 -t 1 -c:v ffv1 -pix_fmt yuv420p '" + folder / (name + ".mkv") +
                               "' >/dev/null 2>&1")
                                  .c_str()),
                  0);
    }
    const std::string consumer = " -consumer 'avformat:" + folder / "%s-%%02d.png" +
                                 "' vcodec=png pix_fmt=rgba start_number=0 real_time=-1";
    const std::string tracks = "-profile '" + folder / "profile" + "' '" + folder / "lower.mkv" + "' out=4";
    char command[2048];
    std::snprintf(command, sizeof command, (tracks + consumer).c_str(), "alone");
    ASSERT_EQ(renderWithMelt(command, folder / "alone-00.png", folder / "alone.log"), 0)
        << readText(folder / "alone.log");
    std::snprintf(command, sizeof command,
                  (tracks + " -track '" + folder / "upper.mkv" +
                   "' out=4 -transition lorvantessima in=0 out=4 a_track=0 b_track=1" + consumer)
                      .c_str(),
                  "curtain");
    ASSERT_EQ(renderWithMelt(command, folder / "curtain-00.png", folder / "curtain.log"), 0)
        << readText(folder / "curtain.log");
    const RgbaImage alone = readPng(folder / "alone-00.png"), curtain = readPng(folder / "curtain-00.png");
    ASSERT_EQ(curtain.width, 64);
    ASSERT_EQ(curtain.height, 48);
    EXPECT_LT(outerDifference(curtain, alone, 6), 4.0);
}

}  // namespace
