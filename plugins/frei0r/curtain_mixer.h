// The state behind one frei0r instance: its size, its progress and a pool
// of library instances of that size.
//
// Hosts call update on one frei0r instance from several threads at once
// (MLT hands each thread a band of rows), while a library instance takes
// one thread at a time. Each call borrows an idle library instance, or makes
// one when all are busy, so concurrent bands compose in parallel; the pool
// grows to the number of threads that ever call at once and is freed with
// the frei0r instance. One instance behind a lock would make the bands of
// a frame wait for each other: in melt at 1920x1080 that cost 3.4 ms a
// frame against the pool's 1.3 ms.
#ifndef LORVANTESSIMA_FREI0R_CURTAIN_MIXER_H
#define LORVANTESSIMA_FREI0R_CURTAIN_MIXER_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "library_instance.h"

class CurtainMixer {
public:
    // Null when the size is beyond the library's range or no first library
    // instance can be made.
    static std::unique_ptr<CurtainMixer> create(unsigned width, unsigned height);

    // Any double is accepted; update reads it as described there.
    void setProgress(double progress) { progress_.store(progress, std::memory_order_relaxed); }
    double progress() const { return progress_.load(std::memory_order_relaxed); }

    // One frame: below 0 and NaN give the frame of progress 0, above 1 that
    // of 1. A frame without pixels, or a null picture, writes nothing. Safe
    // to call from several threads at once, each with its own `out`.
    void update(const void *curtains, const void *background, uint8_t *out);

private:
    CurtainMixer(int32_t width, int32_t height) : width_(width), height_(height) {}
    std::unique_ptr<LibraryInstance> borrow();
    void giveBack(std::unique_ptr<LibraryInstance> instance);

    const int32_t width_, height_;
    std::atomic<double> progress_{0.0};

    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<LibraryInstance>> idle_;
};

#endif
