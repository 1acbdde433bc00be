// Frame time of the composition the library runs, with each set of row
// kernels this processor runs (SSE2 and AVX2 on x86-64), beside one memcpy
// of a frame, beside the memory traffic of a frame at time 0 through the
// library's line loop ("traffic": two frames read, one written with
// streaming stores, x86) and through the plainest loop that moves those
// bytes ("floor": the same without prefetch, in this file), and beside the
// plain composition, all in the same run, on one thread. After the usual
// output it prints a table of ratios to memcpy.
//
//   build/bench/compose_frame_bench [--benchmark_repetitions=5] [...]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/curtain_job.h"
#include "render/row_kernels.h"

#if defined(LORVANTESSIMA_HAS_STREAM_LINES)
#include <emmintrin.h>
#endif
#if defined(LORVANTESSIMA_HAS_ROW_AVX2)
#include <immintrin.h>
#endif

namespace {

#if defined(LORVANTESSIMA_HAS_STREAM_LINES)
// The floor: `lines` 64-byte lines, bytes 0-2 of each pixel from the
// curtain and byte 3 from the background, streamed to `line`, with nothing
// else in the loop (no prefetch, no runs, no soft edges): what moving a
// time-0 frame's bytes costs at the least.
void floorLines_SSE2(uint8_t *line, const uint8_t *curtain, const uint8_t *background, size_t lines)
{
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    for (size_t n = 0; n < 4 * lines; ++n) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(curtain + 16 * n));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(background + 16 * n));
        _mm_stream_si128(reinterpret_cast<__m128i *>(line + 16 * n),
                         _mm_xor_si128(b, _mm_and_si128(_mm_xor_si128(c, b), colour)));
    }
    _mm_sfence();
}
#endif

#if defined(LORVANTESSIMA_HAS_ROW_AVX2)
__attribute__((target("avx2"))) void floorLines_AVX2(uint8_t *line, const uint8_t *curtain,
                                                     const uint8_t *background, size_t lines)
{
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    for (size_t n = 0; n < 2 * lines; ++n) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(curtain + 32 * n));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(background + 32 * n));
        _mm256_stream_si256(reinterpret_cast<__m256i *>(line + 32 * n), _mm256_blendv_epi8(b, c, colour));
    }
    _mm_sfence();
}
#endif

using FloorLines = void (*)(uint8_t *, const uint8_t *, const uint8_t *, size_t);

// The floor loop of the same width as a kernel set; none for the others.
FloorLines floorFor(const RowKernels &kernels)
{
#if defined(LORVANTESSIMA_HAS_ROW_AVX2)
    if (std::string(kernels.name) == "AVX2")
        return floorLines_AVX2;
#endif
#if defined(LORVANTESSIMA_HAS_STREAM_LINES)
    if (std::string(kernels.name) == "SSE2")
        return floorLines_SSE2;
#endif
    (void)kernels;
    return nullptr;
}

struct FrameSize {
    int32_t width, height;
};

// The table prints its groups of rows in this order.
const FrameSize kSizes[] = {{640, 360}, {1920, 1080}, {3840, 2160}};
const double kTimes[] = {0, 0.25, 0.5, 0.75, 1};

// The kernel sets this processor runs, the baseline first.
std::vector<RowKernels> runnableKernelSets()
{
    std::vector<RowKernels> sets{baselineRowKernels()};
#if defined(LORVANTESSIMA_HAS_ROW_AVX2)
    if (processorRunsAvx2())
        sets.push_back(avx2RowKernels());
#endif
    return sets;
}

// Two noise pictures and a frame buffer for one size, rows packed, set up
// when a benchmark of that size first runs, every page touched before
// anything is timed.
struct Pictures {
    // Only records the size, so registering 4K pictures costs no memory; the cast comes first so
    // the product is computed in size_t.
    explicit Pictures(FrameSize size) : size(size), bytes(static_cast<size_t>(size.width) * size.height * 4) {}

    void prepare()
    {
        if (!frame.empty())
            return;
        curtains.resize(bytes);
        background.resize(bytes);
        frame.resize(bytes + 64);
        uint32_t state = 12345;
        for (std::vector<uint8_t> *p : {&curtains, &background})
            for (uint8_t &byte : *p) {
                state = state * 1664525u + 1013904223u;
                byte = static_cast<uint8_t>(state >> 24);
            }
    }

    CurtainJob job(double timeOverDuration, const RowKernels &kernels)
    {
        CurtainJob j;
        j.curtain = curtains.data();
        j.curtainStep = static_cast<ptrdiff_t>(size.width) * 4;
        j.background = background.data();
        j.backgroundStride = static_cast<ptrdiff_t>(size.width) * 4;
        j.frame = frame.data();
        j.width = size.width;
        j.height = size.height;
        j.geometry = curtainGeometry(timeOverDuration, 1.0, size.width);
        j.kernels = kernels;
        return j;
    }

    // The frame's first 64-byte line, for the traffic loop.
    uint8_t *firstLine()
    {
        const uintptr_t at = reinterpret_cast<uintptr_t>(frame.data());
        return frame.data() + ((64 - at % 64) % 64);
    }

    FrameSize size;
    size_t bytes;
    std::vector<uint8_t> curtains, background, frame;
};

std::string sizeName(FrameSize s)
{
    return std::to_string(s.width) + "x" + std::to_string(s.height);
}

// The text is part of the benchmark's name and of the key the reporter looks up, so both sides
// must format it here: 0.25 gives "0.25" and 1 gives "1".
std::string timeName(double t)
{
    char text[16];
    std::snprintf(text, sizeof text, "%g", t);
    return text;
}

benchmark::internal::Benchmark *inMilliseconds(benchmark::internal::Benchmark *b)
{
    return b->UseRealTime()->Unit(benchmark::kMillisecond);
}

void registerBenchmarks(std::vector<std::unique_ptr<Pictures>> &pictures)
{
    const std::vector<RowKernels> sets = runnableKernelSets();
    for (FrameSize size : kSizes) {
        pictures.push_back(std::make_unique<Pictures>(size));
        Pictures *p = pictures.back().get();
        const std::string name = sizeName(size);

        inMilliseconds(benchmark::RegisterBenchmark(("memcpy/" + name).c_str(), [p](benchmark::State &state) {
            p->prepare();
            for (auto _ : state) {
                std::memcpy(p->frame.data(), p->background.data(), p->bytes);
                benchmark::ClobberMemory();
            }
            state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p->bytes));
        }));

        for (const RowKernels &kernels : sets) {
#if defined(LORVANTESSIMA_HAS_STREAM_LINES)
            // The frame at time 0 moves these bytes: the whole of both
            // inputs read, the frame written around the cache.
            inMilliseconds(benchmark::RegisterBenchmark(
                (std::string("traffic/") + kernels.name + "/" + name).c_str(),
                [p, kernels](benchmark::State &state) {
                    p->prepare();
                    for (auto _ : state) {
                        kernels.streamMergeLines(p->firstLine(), p->curtains.data(), p->background.data(),
                                                 p->bytes / 64, p->curtains.data() + p->bytes,
                                                 p->curtains.data() + p->bytes);
                        _mm_sfence();
                        benchmark::ClobberMemory();
                    }
                    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p->bytes));
                }));
#endif
            if (const FloorLines floor = floorFor(kernels))
                inMilliseconds(benchmark::RegisterBenchmark(
                    (std::string("floor/") + kernels.name + "/" + name).c_str(),
                    [p, floor](benchmark::State &state) {
                        p->prepare();
                        for (auto _ : state) {
                            floor(p->firstLine(), p->curtains.data(), p->background.data(), p->bytes / 64);
                            benchmark::ClobberMemory();
                        }
                        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p->bytes));
                    }));
            for (double t : kTimes)
                inMilliseconds(benchmark::RegisterBenchmark(
                    (std::string("fast/") + kernels.name + "/" + name + "/" + timeName(t)).c_str(),
                    [p, t, kernels](benchmark::State &state) {
                        p->prepare();
                        const CurtainJob job = p->job(t, kernels);
                        for (auto _ : state) {
                            composeCurtain(job);
                            benchmark::ClobberMemory();
                        }
                        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p->bytes));
                    }));
        }

        for (double t : kTimes)
            inMilliseconds(benchmark::RegisterBenchmark(
                ("plain/" + name + "/" + timeName(t)).c_str(), [p, t](benchmark::State &state) {
                    p->prepare();
                    const CurtainJob job = p->job(t, baselineRowKernels());
                    for (auto _ : state) {
                        composeCurtain_C(job);
                        benchmark::ClobberMemory();
                    }
                    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p->bytes));
                }));
    }
}

// Seconds per frame of each repetition, in the order they ran.
using Repetitions = std::vector<double>;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "1.23 (1.20-1.31)": the median over the repetitions and their range.
std::string spread(const std::vector<double> &v)
{
    char text[48];
    const auto [low, high] = std::minmax_element(v.begin(), v.end());
    std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", median(v), *low, *high);
    return text;
}

// The console output, then the ratio table. Repetition k of a frame is set
// against repetition k of memcpy; each cell gives the median ratio over the
// repetitions and its range, "slowest" and "mean" are taken over the five
// times within each repetition.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // The aggregate rows that repetitions add (mean, median and so on) are skipped. The
        // accumulated time covers all iterations, so dividing gives seconds per frame. The key is
        // function_name, which leaves out the suffix UseRealTime adds to the printed name.
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
                seconds_[run.run_name.function_name].push_back(run.real_accumulated_time /
                                                               double(run.iterations));
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const std::vector<RowKernels> sets = runnableKernelSets();
        std::printf("\nframe time / memcpy of the frame: median over the repetitions (range)\n\n| frame | t/d | memcpy ms |");
        for (const RowKernels &k : sets)
            std::printf(" %s ms | %s / memcpy |", k.name, k.name);
        std::printf(" plain / %s |\n|---|---|---|", sets.back().name);
        for (size_t i = 0; i < sets.size(); ++i)
            std::printf("---|---|");
        std::printf("---|\n");

        for (FrameSize size : kSizes) {
            const std::string name = sizeName(size);
            const Repetitions *memcpyTimes = find("memcpy/" + name);
            if (!memcpyTimes)
                continue;
            const double memcpyMedian = median(*memcpyTimes);
            // Per set, per repetition: the slowest and the sum over the times.
            std::vector<std::vector<double>> slowest(sets.size()), sum(sets.size());
            std::vector<int> count(sets.size(), 0);
            for (double t : kTimes) {
                const std::string suffix = name + "/" + timeName(t);
                std::printf("| %s | %s | %.3f |", name.c_str(), timeName(t).c_str(), memcpyMedian * 1e3);
                double lastFast = 0;
                for (size_t s = 0; s < sets.size(); ++s) {
                    const Repetitions *fast = find(std::string("fast/") + sets[s].name + "/" + suffix);
                    if (!fast) {
                        std::printf(" - | - |");
                        continue;
                    }
                    const std::vector<double> ratios = ratiosTo(*fast, *memcpyTimes);
                    if (slowest[s].empty()) {
                        slowest[s].assign(ratios.size(), 0.0);
                        sum[s].assign(ratios.size(), 0.0);
                    }
                    for (size_t k = 0; k < ratios.size() && k < slowest[s].size(); ++k) {
                        slowest[s][k] = std::max(slowest[s][k], ratios[k]);
                        sum[s][k] += ratios[k];
                    }
                    ++count[s];
                    lastFast = median(*fast);
                    std::printf(" %.3f | %s |", lastFast * 1e3, spread(ratios).c_str());
                }
                const Repetitions *plain = find("plain/" + suffix);
                if (plain && lastFast > 0)
                    std::printf(" %.0f |\n", median(*plain) / lastFast);
                else
                    std::printf(" - |\n");
            }
            for (const char *summary : {"slowest", "mean"}) {
                std::printf("| %s | %s | |", name.c_str(), summary);
                for (size_t s = 0; s < sets.size(); ++s) {
                    if (count[s] == 0) {
                        std::printf(" | - |");
                        continue;
                    }
                    std::vector<double> v = summary[0] == 's' ? slowest[s] : sum[s];
                    if (summary[0] == 'm')
                        for (double &x : v)
                            x /= count[s];
                    std::printf(" | %s |", spread(v).c_str());
                }
                std::printf(" |\n");
            }
            std::printf("| %s | traffic of t/d 0 | |", name.c_str());
            for (const RowKernels &k : sets) {
                const Repetitions *traffic = find(std::string("traffic/") + k.name + "/" + name);
                if (traffic)
                    std::printf(" %.3f | %s |", median(*traffic) * 1e3, spread(ratiosTo(*traffic, *memcpyTimes)).c_str());
                else
                    std::printf(" - | - |");
            }
            std::printf(" |\n");
            std::printf("| %s | floor of t/d 0 | |", name.c_str());
            for (const RowKernels &k : sets) {
                const Repetitions *floor = find(std::string("floor/") + k.name + "/" + name);
                if (floor)
                    std::printf(" %.3f | %s |", median(*floor) * 1e3, spread(ratiosTo(*floor, *memcpyTimes)).c_str());
                else
                    std::printf(" - | - |");
            }
            std::printf(" |\n");
        }
        std::fflush(stdout);
    }

private:
    const Repetitions *find(const std::string &name) const
    {
        const auto found = seconds_.find(name);
        return found == seconds_.end() || found->second.empty() ? nullptr : &found->second;
    }

    // Repetition k of `times` over repetition k of `memcpyTimes` (over the
    // memcpy median where memcpy ran fewer times).
    static std::vector<double> ratiosTo(const Repetitions &times, const Repetitions &memcpyTimes)
    {
        std::vector<double> ratios;
        const double memcpyMedian = median(memcpyTimes);
        for (size_t k = 0; k < times.size(); ++k)
            ratios.push_back(times[k] / (k < memcpyTimes.size() ? memcpyTimes[k] : memcpyMedian));
        return ratios;
    }

    std::map<std::string, Repetitions> seconds_;
};

}  // namespace

int main(int argc, char **argv)
{
    std::vector<std::unique_ptr<Pictures>> pictures;
    registerBenchmarks(pictures);
    // Takes the flags it knows out of argv, so the check after it sees only the leftovers.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
