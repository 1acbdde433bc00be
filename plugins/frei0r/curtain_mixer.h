// The state behind one frei0r instance: its size, its progress and shape,
// and a pool of library instances.
//
// Hosts call update on one frei0r instance from several threads at once
// (MLT hands each thread a band of rows), while a library instance takes
// one thread at a time. Each call borrows an idle library instance, or makes
// one when all are busy, so concurrent bands compose in parallel; the pool
// grows to the number of threads that ever call at once and is freed with
// the frei0r instance. One instance behind a lock would make the bands of
// a frame wait for each other: in melt at 1920x1080 that cost 3.4 ms a
// frame against the pool's 1.3 ms.
//
// The shape (lorvantessima_shape.h) is the host's to choose: the curve
// from progress to the library's time, closing (the second input arrives
// as the curtains, over the first) and down (the split at the centre row:
// the library's frame of the transposed pictures, for an instance of
// height x width, transposed back). Down goes in stripes of a few columns:
// a row of the library's frame depends only on the same rows of its
// inputs, so each stripe of columns, transposed, composed by an instance of
// height x stripe and transposed back, gives those columns of the whole
// frame, while the transposed pictures and frame stay in the core's cache.
#ifndef LORVANTESSIMA_FREI0R_CURTAIN_MIXER_H
#define LORVANTESSIMA_FREI0R_CURTAIN_MIXER_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "library_instance.h"
#include "lorvantessima_shape.h"

class CurtainMixer {
public:
    // Null when the size is beyond the library's range or no first library
    // instance can be made.
    static std::unique_ptr<CurtainMixer> create(unsigned width, unsigned height);

    // Any double is accepted; update reads it as described there.
    void setProgress(double progress) { progress_.store(progress, std::memory_order_relaxed); }
    double progress() const { return progress_.load(std::memory_order_relaxed); }

    void setEasing(lorvantessima_easing easing) { easing_.store(easing, std::memory_order_relaxed); }
    lorvantessima_easing easing() const { return easing_.load(std::memory_order_relaxed); }
    void setClosing(bool closing) { closing_.store(closing, std::memory_order_relaxed); }
    bool closing() const { return closing_.load(std::memory_order_relaxed); }
    void setDown(bool down) { down_.store(down, std::memory_order_relaxed); }
    bool down() const { return down_.load(std::memory_order_relaxed); }

    // One frame of the transition from `first` (the picture being left)
    // to `second`: below 0 and NaN give the frame of progress 0, above 1
    // that of 1. A frame without pixels, or a null picture, writes nothing.
    // Safe to call from several threads at once, each with its own `out`.
    void update(const void *first, const void *second, uint8_t *out);

private:
    // Across, a library instance of width x height. Down, one of height x
    // the stripe's columns, one for the last, narrower stripe where there
    // is one, and the room for a stripe of both pictures transposed.
    struct Composer {
        std::unique_ptr<LibraryInstance> library, lastStripe;
        std::vector<uint8_t> turned;
    };

    CurtainMixer(int32_t width, int32_t height) : width_(width), height_(height) {}
    // Null only when no instance of that orientation can be made at all.
    std::unique_ptr<Composer> borrow(bool down);
    std::unique_ptr<Composer> make(bool down) const;
    void giveBack(std::unique_ptr<Composer> composer, bool down);
    bool composeDown(Composer &composer, double time, const void *curtains, const void *background,
                     uint8_t *out);
    int32_t stripe() const;

    const int32_t width_, height_;
    std::atomic<double> progress_{0.0};
    std::atomic<lorvantessima_easing> easing_{LORVANTESSIMA_LINEAR};
    std::atomic<bool> closing_{false}, down_{false};

    std::mutex mutex_;
    std::condition_variable returned_;
    // Across [0] and down [1]: the idle ones, and how many exist in all.
    std::vector<std::unique_ptr<Composer>> idle_[2];
    int made_[2] = {0, 0};
};

#endif
