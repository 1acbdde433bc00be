// Separate instances driven from eight threads at once, through the loaded
// library: each thread runs whole call sequences on its own instance and
// pictures, at its own sizes and strides, and every frame must equal the
// model, as it does on one thread. Built with ThreadSanitizer, the same test
// shows that no entry point touches anything two instances share.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/curtain_model.h"
#include "support/filter_api.h"
#include "support/picture.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 4;
constexpr int kFrames = 20;

// One thread's work; returns what went wrong, or an empty text.
std::string driveInstances(int thread, std::atomic<int> &waiting)
{
    const FilterApi &a = api();
    // Start together, so that the calls really overlap.
    waiting.fetch_sub(1);
    while (waiting.load() > 0)
        std::this_thread::yield();

    for (int round = 0; round < kRounds; ++round) {
        const int32_t width = 241 + 17 * thread + round;  // odd and even
        const int32_t height = 24 + thread;
        const int32_t row = width * 4;
        const int32_t strides[][2] = {{0, 0}, {-row, row + 6}, {row + 3, -(row + 4)}, {0, -row}};
        Picture curtains(width, height, strides[round][0]);
        Picture background(width, height, strides[round][1]);
        curtains.fillNoise(static_cast<uint32_t>(thread * 100 + round));
        background.fillNoise(static_cast<uint32_t>(thread * 100 + round + 50));
        const double duration = 1.5 + thread;

        InfoStore *h = nullptr;
        if (a.initInfoStore(&h) != 0 || !h)
            return "no instance";
        const std::string w = std::to_string(width), ht = std::to_string(height);
        const std::string d = std::to_string(thread + 1) + ".5";  // the duration, as text
        a.setParam(h, "width", w.c_str());
        a.setParam(h, "height", ht.c_str());
        a.setParam(h, "duration", d.c_str());
        const bool ready =
            a.setInputImage(h, 0, 0, 0, width, height, curtains.top(), curtains.stride()) == 0 &&
            a.setInputImage(h, 1, 0, 0, width, height, background.top(), background.stride()) == 0 &&
            a.open(h) == 0;
        if (!ready) {
            const std::string error = a.getLastError(h);
            a.releaseInfoStore(h);
            return "set-up failed: " + error;
        }
        for (int k = 0; k <= kFrames; ++k) {
            const double time = duration * k / (kFrames - 2);  // past the duration at the end
            const uint8_t *frame = nullptr;
            int32_t stride = 0;
            if (a.beginReadFrame(h, time, &frame, &stride) != 0) {
                const std::string error = a.getLastError(h);
                a.releaseInfoStore(h);
                return "frame refused: " + error;
            }
            const std::vector<uint8_t> expected =
                modelFrame(curtains, background, modelOpening(time, duration, width));
            if (stride != width * 4 ||
                std::vector<uint8_t>(frame, frame + expected.size()) != expected) {
                a.releaseInfoStore(h);
                return "round " + std::to_string(round) + ", frame " + std::to_string(k) +
                       " differs from the model";
            }
            a.endReadFrame(h);
            a.nextFrame(h);
        }
        a.close(h);
        a.releaseInfoStore(h);
    }
    return "";
}

TEST(Threads, EightInstancesAtOnceComposeWhatOneWould)
{
    api();  // loaded before the threads start
    std::atomic<int> waiting{kThreads};
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &waiting, &failures] {
            failures[t] = driveInstances(t, waiting);
        });
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], "") << "thread " << t;
}

}  // namespace
