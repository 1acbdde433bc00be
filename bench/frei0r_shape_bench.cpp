// What each shape costs the frei0r plugin at 1920x1080: per frame, one
// f0r_update2 of a whole frame (as melt with threads=1 calls it) for the
// plain curtain, each shape alone and all three at once, interleaved round
// by round (the order alternating), medians over all frames and the spread
// of the per-round medians. Down adds the transposition of both pictures
// and of the frame; easing and closing only change the time and the order
// of the inputs, and should cost nothing.
// A benchmark, not a test: no figure here decides anything.
// Usage: frei0r_shape_bench PLUGIN [ROUNDS]   (bench/shape_cost_bench.sh runs it)
extern "C" {
#include <frei0r.h>
}
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/noise.h"

namespace {

constexpr unsigned kWidth = 1920, kHeight = 1080;
constexpr int kFramesPerRound = 20;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <typename Function>
Function lookUp(void *module, const char *name)
{
    auto function = reinterpret_cast<Function>(dlsym(module, name));
    if (!function) {
        std::fprintf(stderr, "the plugin lacks %s\n", name);
        std::exit(1);
    }
    return function;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s PLUGIN [ROUNDS]\n", argv[0]);
        return 2;
    }
    const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 7;
    void *module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    auto init = lookUp<decltype(&f0r_init)>(module, "f0r_init");
    auto construct = lookUp<decltype(&f0r_construct)>(module, "f0r_construct");
    auto destruct = lookUp<decltype(&f0r_destruct)>(module, "f0r_destruct");
    auto setParam = lookUp<decltype(&f0r_set_param_value)>(module, "f0r_set_param_value");
    auto update2 = lookUp<decltype(&f0r_update2)>(module, "f0r_update2");
    if (!init()) {
        std::fprintf(stderr, "f0r_init failed\n");
        return 1;
    }

    const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 4;
    std::vector<uint32_t> a(bytes / 4), b(bytes / 4), out(bytes / 4);
    fillNoise(reinterpret_cast<uint8_t *>(a.data()), bytes, 1);
    fillNoise(reinterpret_cast<uint8_t *>(b.data()), bytes, 2);

    struct Case {
        const char *name, *easing;
        bool closing, down;
        f0r_instance_t instance;
        std::vector<double> ms, roundMedians;
    };
    Case cases[] = {{"plain", "linear", false, false, nullptr, {}, {}},
                    {"ease-in-out", "ease-in-out", false, false, nullptr, {}, {}},
                    {"closing", "linear", true, false, nullptr, {}, {}},
                    {"down", "linear", false, true, nullptr, {}, {}},
                    {"all three", "ease-in-out", true, true, nullptr, {}, {}}};
    constexpr int kCases = sizeof cases / sizeof cases[0];
    for (Case &c : cases) {
        c.instance = construct(kWidth, kHeight);
        if (!c.instance) {
            std::fprintf(stderr, "no instance\n");
            return 1;
        }
        double progress = 0.4;
        setParam(c.instance, &progress, 0);
        f0r_param_string easing = const_cast<char *>(c.easing);
        setParam(c.instance, &easing, 1);
        f0r_param_bool closing = c.closing ? 1.0 : 0.0, down = c.down ? 1.0 : 0.0;
        setParam(c.instance, &closing, 2);
        setParam(c.instance, &down, 3);
        for (int i = 0; i < 3; ++i)  // warm up: the first frame's allocations
            update2(c.instance, 0.0, a.data(), b.data(), nullptr, out.data());
    }
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < kCases; ++k) {
            Case &c = cases[r % 2 ? kCases - 1 - k : k];
            std::vector<double> round;
            for (int i = 0; i < kFramesPerRound; ++i) {
                const auto start = std::chrono::steady_clock::now();
                update2(c.instance, 0.0, a.data(), b.data(), nullptr, out.data());
                const auto elapsed = std::chrono::steady_clock::now() - start;
                round.push_back(std::chrono::duration<double, std::milli>(elapsed).count());
            }
            c.ms.insert(c.ms.end(), round.begin(), round.end());
            c.roundMedians.push_back(median(round));
        }
    }
    const double plain = median(cases[0].ms);
    std::printf("frei0r plugin, %ux%u whole frames, %d rounds of %d frames\n", kWidth, kHeight,
                rounds, kFramesPerRound);
    std::printf("%-12s %8s %8s %8s %10s %8s\n", "shape", "ms", "min", "max", "- plain ms", "/ plain");
    for (const Case &c : cases) {
        const double ms = median(c.ms);
        const auto [lo, hi] = std::minmax_element(c.roundMedians.begin(), c.roundMedians.end());
        std::printf("%-12s %8.2f %8.2f %8.2f %10.2f %8.3f\n", c.name, ms, *lo, *hi, ms - plain,
                    ms / plain);
    }
    for (Case &c : cases)
        destruct(c.instance);
    return 0;
}
