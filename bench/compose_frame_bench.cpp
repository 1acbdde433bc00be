// Frame time of the composition the library runs, beside one memcpy of a
// frame and beside the plain composition, all in the same run. After the
// usual output it prints a table of ratios to memcpy.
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

namespace {

struct FrameSize {
    int32_t width, height;
};

const FrameSize kSizes[] = {{640, 360}, {1920, 1080}, {3840, 2160}};
const double kTimes[] = {0, 0.25, 0.5, 0.75, 1};

// Two noise pictures and a frame buffer for one size, rows packed, set up
// when a benchmark of that size first runs, every page touched before
// anything is timed.
struct Pictures {
    explicit Pictures(FrameSize size) : size(size), bytes(static_cast<size_t>(size.width) * size.height * 4) {}

    void prepare()
    {
        if (!frame.empty())
            return;
        curtains.resize(bytes);
        background.resize(bytes);
        frame.resize(bytes + 4);
        uint32_t state = 12345;
        for (std::vector<uint8_t> *p : {&curtains, &background})
            for (uint8_t &byte : *p) {
                state = state * 1664525u + 1013904223u;
                byte = static_cast<uint8_t>(state >> 24);
            }
    }

    CurtainJob job(double timeOverDuration)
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
        j.kernels = rowKernelsForThisProcessor();
        return j;
    }

    FrameSize size;
    size_t bytes;
    std::vector<uint8_t> curtains, background, frame;
};

std::string sizeName(FrameSize s)
{
    return std::to_string(s.width) + "x" + std::to_string(s.height);
}

std::string timeName(double t)
{
    char text[16];
    std::snprintf(text, sizeof text, "%g", t);
    return text;
}

void registerBenchmarks(std::vector<std::unique_ptr<Pictures>> &pictures)
{
    for (FrameSize size : kSizes) {
        pictures.push_back(std::make_unique<Pictures>(size));
        Pictures *p = pictures.back().get();
        const std::string name = sizeName(size);

        benchmark::RegisterBenchmark(("memcpy/" + name).c_str(), [p](benchmark::State &state) {
            p->prepare();
            for (auto _ : state) {
                std::memcpy(p->frame.data(), p->background.data(), p->bytes);
                benchmark::ClobberMemory();
            }
            state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p->bytes));
        })->UseRealTime()->Unit(benchmark::kMillisecond);

        for (const char *path : {"fast", "plain"})
            for (double t : kTimes) {
                const bool fast = path[0] == 'f';
                benchmark::RegisterBenchmark(
                    (std::string(path) + "/" + name + "/" + timeName(t)).c_str(),
                    [p, t, fast](benchmark::State &state) {
                        p->prepare();
                        const CurtainJob job = p->job(t);
                        for (auto _ : state) {
                            if (fast)
                                composeCurtain(job);
                            else
                                composeCurtain_C(job);
                            benchmark::ClobberMemory();
                        }
                        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p->bytes));
                    })
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
            }
    }
}

// The console output, then the ratio table from the median seconds per
// frame of each benchmark over its repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
                seconds_[run.run_name.function_name].push_back(run.real_accumulated_time /
                                                               double(run.iterations));
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n| frame | t/d | memcpy ms | fast ms | fast / memcpy | plain ms | plain / fast |\n"
                    "|---|---|---|---|---|---|---|\n");
        for (FrameSize size : kSizes) {
            const std::string name = sizeName(size);
            double memcpyTime;
            if (!median("memcpy/" + name, memcpyTime))
                continue;
            double worst = 0, sum = 0;
            int count = 0;
            for (double t : kTimes) {
                double fastTime, plainTime;
                const std::string suffix = name + "/" + timeName(t);
                if (!median("fast/" + suffix, fastTime))
                    continue;
                const bool havePlain = median("plain/" + suffix, plainTime);
                const double ratio = fastTime / memcpyTime;
                worst = std::max(worst, ratio);
                sum += ratio;
                ++count;
                std::printf("| %s | %s | %.3f | %.3f | %.2f | ", name.c_str(), timeName(t).c_str(),
                            memcpyTime * 1e3, fastTime * 1e3, ratio);
                if (havePlain)
                    std::printf("%.2f | %.0f |\n", plainTime * 1e3, plainTime / fastTime);
                else
                    std::printf("- | - |\n");
            }
            if (count > 0)
                std::printf("| %s | slowest / mean | | | %.2f / %.2f | | |\n", name.c_str(), worst,
                            sum / count);
        }
        std::fflush(stdout);
    }

private:
    bool median(const std::string &name, double &value) const
    {
        const auto found = seconds_.find(name);
        if (found == seconds_.end() || found->second.empty())
            return false;
        std::vector<double> v = found->second;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        value = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
        return true;
    }

    std::map<std::string, std::vector<double>> seconds_;
};

}  // namespace

int main(int argc, char **argv)
{
    std::vector<std::unique_ptr<Pictures>> pictures;
    registerBenchmarks(pictures);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
