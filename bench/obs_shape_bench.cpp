// What each shape costs the OBS module at 1920x1080: a Curtain per shape
// (plain, each option alone, all three), every frame the transition
// rendered into a canvas-size target and read back, as in
// obs_transition_bench.cpp; rounds interleaved, the order alternating.
// Per shape: the frame's median, the spread of the per-round medians and
// the module's compose section (OBS's profiler), where down's
// transpositions run, in the bands, on the module's threads.
// A benchmark, not a test: no figure here decides anything.
// Usage: obs_shape_bench CURTAIN_MODULE CURTAIN_DATA [ROUNDS]
//   (under a display: bench/shape_cost_bench.sh)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <util/profiler.h>

#include "headless_obs.h"
#include "support/noise.h"

namespace {

// The OBS canvas, both pictures, the render target and the staging surface all take this size, so
// nothing is scaled between them.
constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr int kFramesPerRound = 20;
const char kFrameRoot[] = "bench frame";
// Matched by strcmp against the section names the profiler recorded; if no section carries this
// name, the compose column prints 0.00 rather than failing.
const char kCompose[] = "lorvantessima: compose";

// Sorts its own copy, so callers keep their samples in the order they ran. An even count averages
// the middle two: 1, 2, 3, 10 gives 2.5.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Wall time in ms of one frame, from before the graphics context is entered until after it is
// left, so any wait for that context counts too. The target and staging surface are reused between
// calls.
double timeFrame(obs_source_t *source, gs_texrender_t *target, gs_stagesurf_t *staging)
{
    const auto start = std::chrono::steady_clock::now();
    profile_start(kFrameRoot);
    obs_enter_graphics();
    // A texrender refuses a second begin until it is reset, so without this only the first frame
    // would draw.
    gs_texrender_reset(target);
    if (gs_texrender_begin(target, kWidth, kHeight)) {
        vec4 clear = {};
        gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
        gs_ortho(0.0f, static_cast<float>(kWidth), 0.0f, static_cast<float>(kHeight), -100.0f, 100.0f);
        obs_source_video_render(source);
        gs_texrender_end(target);
    }
    // Staging only queues the copy; mapping below has to wait until the GPU has finished it, which
    // brings the drawing into the measured time. The pixels themselves are not looked at, so a
    // successful map is undone at once.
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

// Every call of the compose section since the profiler started, in ms.
std::vector<double> composeCalls()
{
    std::vector<double> calls;
    profiler_snapshot_t *snapshot = profile_snapshot_create();
    // A named static function, because the walk has to pass itself on to the children, which a
    // captureless lambda cannot do.
    struct Walk {
        static bool visit(void *param, profiler_snapshot_entry_t *entry)
        {
            auto *out = static_cast<std::vector<double> *>(param);
            if (std::strcmp(profiler_snapshot_entry_name(entry), kCompose) == 0) {
                // The profiler stores durations as a histogram in microseconds: an entry with
                // time_delta 2500 and count 3 becomes three values of 2.5 ms, so the median weighs
                // every call.
                profiler_time_entries_t *times = profiler_snapshot_entry_times(entry);
                for (size_t i = 0; i < times->num; ++i)
                    out->insert(out->end(), times->array[i].count,
                                static_cast<double>(times->array[i].time_delta) / 1000.0);
            }
            // Descends whether or not the name matched, since the section may sit at any depth;
            // returning true keeps the enumeration going through the siblings.
            profiler_snapshot_enumerate_children(entry, visit, param);
            return true;
        }
    };
    profiler_snapshot_enumerate_roots(snapshot, Walk::visit, &calls);
    profile_snapshot_free(snapshot);
    return calls;
}

// Drops all samples so far, so that the next composeCalls sees only what ran since. Freeing also
// forgets the registered root, hence the new registration.
void restartProfiler()
{
    profiler_stop();
    profiler_free();
    profiler_start();
    profile_register_root(kFrameRoot, 0);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s CURTAIN_MODULE CURTAIN_DATA [ROUNDS]\n", argv[0]);
        return 2;
    }
    // Text that atoi cannot read gives 0, which becomes one round; every case therefore has
    // samples when the results are printed.
    const int rounds = argc == 4 ? std::max(1, std::atoi(argv[3])) : 7;
    std::string error;
    profiler_start();
    if (!headless_obs::start(kWidth, kHeight, &error) || !headless_obs::loadModule(argv[1], argv[2], &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    profile_register_root(kFrameRoot, 0);
    std::vector<uint8_t> leavingBytes(static_cast<size_t>(kWidth) * kHeight * 4), comingBytes(leavingBytes.size());
    fillNoise(leavingBytes.data(), leavingBytes.size(), 1);
    fillNoise(comingBytes.data(), comingBytes.size(), 2);
    obs_source_t *leaving = headless_obs::createPicture("leaving", leavingBytes, kWidth, kHeight);
    obs_source_t *coming = headless_obs::createPicture("coming", comingBytes, kWidth, kHeight);

    struct Case {
        const char *name, *easing;
        bool closing, down;
        obs_source_t *curtain;
        std::vector<double> ms, roundMedians, compose;
    };
    // The plain curtain has to stay first: cases[0] is the baseline for the difference and ratio
    // columns.
    Case cases[] = {{"plain", "linear", false, false, nullptr, {}, {}, {}},
                    {"ease-in-out", "ease-in-out", false, false, nullptr, {}, {}, {}},
                    {"closing", "linear", true, false, nullptr, {}, {}, {}},
                    {"down", "linear", false, true, nullptr, {}, {}, {}},
                    {"all three", "ease-in-out", true, true, nullptr, {}, {}, {}}};
    constexpr int kCases = sizeof cases / sizeof cases[0];
    for (Case &c : cases) {
        obs_data_t *settings = obs_data_create();
        obs_data_set_string(settings, "easing", c.easing);
        obs_data_set_bool(settings, "closing", c.closing);
        obs_data_set_bool(settings, "down", c.down);
        c.curtain = obs_source_create_private("lorvantessima_curtain", c.name, settings);
        // Gives up this function's own reference, whether or not the source was created.
        obs_data_release(settings);
        if (!c.curtain || !leaving || !coming) {
            std::fprintf(stderr, "cannot make the sources\n");
            return 1;
        }
        obs_transition_set_size(c.curtain, kWidth, kHeight);
        obs_transition_set(c.curtain, leaving);
        obs_transition_start(c.curtain, OBS_TRANSITION_MODE_MANUAL, 1000, coming);
        // With zero torque the manual position jumps straight to its target at a tick instead of
        // easing towards it; the wait for a tick after this loop lets the 0.4 take effect before
        // any frame is drawn.
        obs_transition_set_manual_torque(c.curtain, 0.0f, 0.0f);
        obs_transition_set_manual_time(c.curtain, 0.4f);
    }
    headless_obs::waitTicks(1);
    obs_enter_graphics();
    gs_texrender_t *target = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
    gs_stagesurf_t *staging = gs_stagesurface_create(kWidth, kHeight, GS_RGBA);
    obs_leave_graphics();
    // The profiler samples of these frames are discarded by the restart before the first round.
    for (Case &c : cases)  // warm up: first-frame allocations, shader compiles
        for (int i = 0; i < 3; ++i)
            timeFrame(c.curtain, target, staging);

    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < kCases; ++k) {
            // Even rounds run cases 0 to 4, odd rounds 4 to 0, so a slow drift of the machine's
            // speed does not always burden the same shape.
            Case &c = cases[r % 2 ? kCases - 1 - k : k];
            restartProfiler();
            std::vector<double> round;
            for (int i = 0; i < kFramesPerRound; ++i)
                round.push_back(timeFrame(c.curtain, target, staging));
            // Must be read before the next case restarts the profiler, which would lose this
            // round's calls.
            const std::vector<double> compose = composeCalls();
            c.compose.insert(c.compose.end(), compose.begin(), compose.end());
            c.ms.insert(c.ms.end(), round.begin(), round.end());
            c.roundMedians.push_back(median(round));
        }
    }
    const double plain = median(cases[0].ms), plainCompose = median(cases[0].compose);
    std::printf("OBS %s, %ux%u, %d rounds of %d frames\n", obs_get_version_string(), kWidth, kHeight,
                rounds, kFramesPerRound);
    std::printf("%-12s %8s %8s %8s %10s %8s %10s %12s\n", "shape", "frame ms", "min", "max",
                "- plain ms", "/ plain", "compose ms", "- plain ms");
    for (const Case &c : cases) {
        const double ms = median(c.ms), compose = median(c.compose);
        // The min and max columns are the extremes of the per-round medians, not of single frames,
        // so one stray frame hardly moves them.
        const auto [lo, hi] = std::minmax_element(c.roundMedians.begin(), c.roundMedians.end());
        std::printf("%-12s %8.2f %8.2f %8.2f %10.2f %8.3f %10.2f %12.2f\n", c.name, ms, *lo, *hi,
                    ms - plain, ms / plain, compose, compose - plainCompose);
    }
    // Graphics objects are destroyed inside the graphics context, and they and the sources go
    // before OBS shuts down.
    obs_enter_graphics();
    gs_stagesurface_destroy(staging);
    gs_texrender_destroy(target);
    obs_leave_graphics();
    for (Case &c : cases)
        obs_source_release(c.curtain);
    obs_source_release(coming);
    obs_source_release(leaving);
    headless_obs::shutdown();
    profiler_stop();
    profiler_free();
    return 0;
}
