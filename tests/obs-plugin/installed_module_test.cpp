// The module as an installed OBS finds it: located by OBS's own module
// search (its default folders, or the one folder given), opened with the
// data folder the search names, listed as "Curtain" from its locale, and
// composing a frame equal to the library's.
// Usage: obs_installed_module_test --expect MODULE_FILE [--search BIN DATA]
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>

#include "headless_obs.h"
#include "scene_pictures.h"

namespace {

// Filled by main before the tests run. An empty searchBin means OBS's default folders alone are
// searched.
std::string expectedFile, searchBin, searchData;

struct Found {
    std::string bin, data;
};

// Called for each module the search finds. The paths are copied into strings, so they stay valid
// after the search; if two modules match, the later one wins.
void collect(void *param, const obs_module_info2 *info)
{
    if (std::strcmp(info->name, "lorvantessima-obs") == 0)
        *static_cast<Found *>(param) = {info->bin_path, info->data_path};
}

TEST(InstalledModule, IsFoundByOBSsSearchAndComposesTheLibrarysFrame)
{
    std::string error;
    ASSERT_TRUE(headless_obs::start(1280, 720, &error)) << error;
    // The folder has to be added before obs_find_modules2 runs, or the search would not look
    // there.
    if (!searchBin.empty())
        obs_add_module_path(searchBin.c_str(), searchData.c_str());
    Found found;
    obs_find_modules2(collect, &found);
    ASSERT_FALSE(found.bin.empty()) << "OBS's module search does not find lorvantessima-obs";
    // Resolves symbolic links, so MODULE_FILE must be given as the absolute, link-free path. The
    // result is allocated by realpath and freed below.
    char *resolved = realpath(found.bin.c_str(), nullptr);
    ASSERT_NE(resolved, nullptr) << found.bin;
    EXPECT_EQ(std::string(resolved), expectedFile);
    std::free(resolved);
    ASSERT_TRUE(headless_obs::loadModule(found.bin, found.data, &error)) << error;
    std::printf("module: %s\ndata:   %s\n", found.bin.c_str(), found.data.c_str());

    // The library the module brought in by its SONAME.
    if (void *library = dlopen("liblorvantessima.so.0", RTLD_NOW | RTLD_NOLOAD)) {
        link_map *map = nullptr;
        if (dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map)
            std::printf("library: %s\n", map->l_name);
        // RTLD_NOLOAD loads nothing and succeeds only if the library is already in the process,
        // but it still adds a reference, given back here.
        dlclose(library);
    } else {
        ADD_FAILURE() << "the module did not load liblorvantessima.so.0";
    }

    const char *name = obs_source_get_display_name("lorvantessima_curtain");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "Curtain");

    {
        // An odd width makes rows of 2564 bytes, no multiple of 8, so wrong handling of row
        // padding would show.
        constexpr int32_t kWidth = 641, kHeight = 361;
        // The pictures live in this inner block so that they are gone before
        // headless_obs::shutdown ends the core.
        const ScenePicture leaving(kWidth, kHeight, 41, Alpha::Random);
        const ScenePicture coming(kWidth, kHeight, 42, Alpha::Random);
        obs_source_t *curtain =
            obs_source_create_private("lorvantessima_curtain", "curtain", nullptr);
        ASSERT_NE(curtain, nullptr);
        obs_transition_set_size(curtain, kWidth, kHeight);
        obs_transition_set(curtain, leaving.source);
        // In manual mode the position comes from set_manual_time and not from the clock, so the
        // 1000 ms do not move the frame.
        ASSERT_TRUE(obs_transition_start(curtain, OBS_TRANSITION_MODE_MANUAL, 1000, coming.source));
        // Without torque the position jumps to its target on the next tick instead of easing
        // towards it.
        obs_transition_set_manual_torque(curtain, 0.0f, 0.0f);
        obs_transition_set_manual_time(curtain, 0.5f);
        // The new position is taken up only in a tick, so rendering at once could still show the
        // old one.
        headless_obs::waitTicks(1);
        const std::vector<uint8_t> shown = headless_obs::renderToMemory(curtain, kWidth, kHeight);
        const std::vector<uint8_t> expected = libraryFrame(leaving.picture, coming.picture, 0.5f);
        EXPECT_TRUE(shown == expected) << describeDifference(shown, expected, kWidth);
        if (shown == expected)
            std::printf("frame at 0.5, %dx%d: the library's, byte for byte\n", kWidth, kHeight);
        obs_source_release(curtain);
    }
    headless_obs::shutdown();
}

}  // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed its own flags from argv, so what is left must be this
    // program's options.
    for (int i = 1; i < argc; ++i) {
        // An option at the end without its value fails this test and falls through to the usage
        // message.
        if (std::strcmp(argv[i], "--expect") == 0 && i + 1 < argc) {
            expectedFile = argv[++i];
        } else if (std::strcmp(argv[i], "--search") == 0 && i + 2 < argc) {
            searchBin = argv[++i];
            searchData = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s --expect MODULE_FILE [--search BIN DATA]\n", argv[0]);
            return 2;
        }
    }
    if (expectedFile.empty()) {
        std::fprintf(stderr, "usage: %s --expect MODULE_FILE [--search BIN DATA]\n", argv[0]);
        return 2;
    }
    return RUN_ALL_TESTS();
}
