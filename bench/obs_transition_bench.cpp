// The curtain in OBS against OBS's own slide transition, at 1920x1080 in
// one run: per frame, the transition rendered into a target of the canvas
// size and that target read back, which makes the frame wait for the GPU
// (under Mesa's software renderer, for all the drawing the frame queued).
// "Scene alone" is that frame with the new scene drawn directly, the cost
// every transition shares. The curtain's frame is split, from OBS's
// profiler, into its read-back, compose and upload. Rounds alternate the
// order; medians over all frames.
// A benchmark, not a test: no figure here decides anything.
// Usage: obs_transition_bench CURTAIN_MODULE CURTAIN_DATA SLIDE_MODULE SLIDE_DATA [ROUNDS]
//   (under a display: tests/obs-plugin/with_xvfb.sh; bench/obs_transition_bench.sh does both)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <util/profiler.h>

#include "headless_obs.h"
#include "support/noise.h"

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr int kFramesPerRound = 30;
const char kFrameRoot[] = "bench frame";

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<uint8_t> noisePicture(uint32_t seed)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
    fillNoise(rgba.data(), rgba.size(), seed);
    return rgba;
}

// One frame: `source` rendered into a canvas-size target, read back. Its
// wall time in ms.
double timeFrame(obs_source_t *source, gs_texrender_t *target, gs_stagesurf_t *staging)
{
    const auto start = std::chrono::steady_clock::now();
    profile_start(kFrameRoot);
    obs_enter_graphics();
    gs_texrender_reset(target);
    if (gs_texrender_begin(target, kWidth, kHeight)) {
        vec4 clear = {};
        gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
        gs_ortho(0.0f, static_cast<float>(kWidth), 0.0f, static_cast<float>(kHeight), -100.0f,
                 100.0f);
        obs_source_video_render(source);
        gs_texrender_end(target);
    }
    gs_stage_texture(staging, gs_texrender_get_texture(target));
    uint8_t *data = nullptr;
    uint32_t linesize = 0;
    if (gs_stagesurface_map(staging, &data, &linesize))
        gs_stagesurface_unmap(staging);
    obs_leave_graphics();
    profile_end(kFrameRoot);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

// The median of each section's calls under the frame root, in ms.
std::map<std::string, double> sectionMedians()
{
    std::map<std::string, double> medians;
    profiler_snapshot_t *snapshot = profile_snapshot_create();
    profiler_snapshot_enumerate_roots(
        snapshot,
        [](void *param, profiler_snapshot_entry_t *root) {
            if (std::strcmp(profiler_snapshot_entry_name(root), kFrameRoot) != 0)
                return true;
            // Each section's calls, one value per call (in microseconds).
            struct Walk {
                static bool visit(void *param, profiler_snapshot_entry_t *entry)
                {
                    auto *out = static_cast<std::map<std::string, double> *>(param);
                    std::vector<double> calls;
                    profiler_time_entries_t *times = profiler_snapshot_entry_times(entry);
                    for (size_t i = 0; i < times->num; ++i)
                        calls.insert(calls.end(), times->array[i].count,
                                     static_cast<double>(times->array[i].time_delta) / 1000.0);
                    (*out)[profiler_snapshot_entry_name(entry)] = median(calls);
                    profiler_snapshot_enumerate_children(entry, visit, param);
                    return true;
                }
            };
            profiler_snapshot_enumerate_children(root, Walk::visit, param);
            return true;
        },
        &medians);
    profile_snapshot_free(snapshot);
    return medians;
}

obs_source_t *startedTransition(const char *id, obs_source_t *from, obs_source_t *to)
{
    obs_source_t *transition = obs_source_create_private(id, id, nullptr);
    if (!transition)
        return nullptr;
    obs_transition_set_size(transition, kWidth, kHeight);
    obs_transition_set(transition, from);
    obs_transition_start(transition, OBS_TRANSITION_MODE_MANUAL, 1000, to);
    obs_transition_set_manual_torque(transition, 0.0f, 0.0f);
    return transition;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 5 || argc > 6) {
        std::fprintf(stderr,
                     "usage: %s CURTAIN_MODULE CURTAIN_DATA SLIDE_MODULE SLIDE_DATA [ROUNDS]\n",
                     argv[0]);
        return 2;
    }
    const int rounds = argc == 6 ? std::max(1, std::atoi(argv[5])) : 5;
    std::string error;
    profiler_start();
    if (!headless_obs::start(kWidth, kHeight, &error) ||
        !headless_obs::loadModule(argv[1], argv[2], &error) ||
        !headless_obs::loadModule(argv[3], argv[4], &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    profile_register_root(kFrameRoot, 0);

    const std::vector<uint8_t> leavingBytes = noisePicture(1), comingBytes = noisePicture(2);
    obs_source_t *leaving = headless_obs::createPicture("leaving", leavingBytes, kWidth, kHeight);
    obs_source_t *coming = headless_obs::createPicture("coming", comingBytes, kWidth, kHeight);
    obs_source_t *curtain = startedTransition("lorvantessima_curtain", leaving, coming);
    obs_source_t *slide = startedTransition("slide_transition", leaving, coming);
    if (!leaving || !coming || !curtain || !slide) {
        std::fprintf(stderr,
                     "cannot make the sources (is obs-transitions' slide_transition loaded?)\n");
        return 1;
    }

    obs_enter_graphics();
    gs_texrender_t *target = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
    gs_stagesurf_t *staging = gs_stagesurface_create(kWidth, kHeight, GS_RGBA);
    obs_leave_graphics();

    struct Case {
        const char *name;
        obs_source_t *source;
        std::vector<double> ms;
    };
    Case cases[] = {{"curtain", curtain, {}}, {"slide", slide, {}}, {"scene alone", coming, {}}};
    // A progress away from both ends, where both transitions draw both scenes.
    obs_transition_set_manual_time(curtain, 0.4f);
    obs_transition_set_manual_time(slide, 0.4f);
    headless_obs::waitTicks(1);
    for (Case &c : cases)  // warm up: first-frame allocations, shader compiles
        for (int i = 0; i < 3; ++i)
            timeFrame(c.source, target, staging);
    profiler_stop();  // the warm-up's calls are not counted
    profiler_free();
    profiler_start();
    profile_register_root(kFrameRoot, 0);

    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 3; ++k) {
            Case &c = cases[r % 2 ? 2 - k : k];
            for (int i = 0; i < kFramesPerRound; ++i)
                c.ms.push_back(timeFrame(c.source, target, staging));
        }
    }
    const std::map<std::string, double> sections = sectionMedians();

    const double curtainMs = median(cases[0].ms), slideMs = median(cases[1].ms),
                 aloneMs = median(cases[2].ms);
    std::printf("OBS %s, %ux%u, %d rounds of %d frames\n", obs_get_version_string(), kWidth,
                kHeight, rounds, kFramesPerRound);
    std::printf("%-14s %10s\n", "frame", "ms (median)");
    for (const Case &c : cases)
        std::printf("%-14s %10.2f\n", c.name, median(c.ms));
    for (const char *name :
         {"lorvantessima: read-back", "lorvantessima: compose", "lorvantessima: upload"}) {
        auto it = sections.find(name);
        std::printf("  %-24s %6.2f\n", name, it == sections.end() ? 0.0 : it->second);
    }
    std::printf("curtain / slide: %.2f; beyond the scene alone: curtain %.2f ms, slide %.2f ms\n",
                curtainMs / slideMs, curtainMs - aloneMs, slideMs - aloneMs);

    obs_enter_graphics();
    gs_stagesurface_destroy(staging);
    gs_texrender_destroy(target);
    obs_leave_graphics();
    obs_source_release(slide);
    obs_source_release(curtain);
    obs_source_release(coming);
    obs_source_release(leaving);
    headless_obs::shutdown();
    profiler_stop();
    profiler_free();
    return 0;
}
