// A few threads that run the bands of one frame at once: the caller's
// thread takes band 0 and each worker one of the others, and run returns
// when all are done. Rows of a curtain frame depend only on the same rows
// of the two scenes, so bands composed apart make the whole frame's bytes.
#ifndef LORVANTESSIMA_OBS_BAND_WORKERS_H
#define LORVANTESSIMA_OBS_BAND_WORKERS_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class BandWorkers {
public:
    // Up to `workers` threads; fewer (down to none) when the system refuses.
    explicit BandWorkers(int workers);
    ~BandWorkers();
    BandWorkers(const BandWorkers &) = delete;
    BandWorkers &operator=(const BandWorkers &) = delete;

    // How many bands run can take at once: one per worker and the caller's.
    int bands() const { return static_cast<int>(threads_.size()) + 1; }

    // Calls job(band) for every band from 0 to count - 1 (count <= bands()),
    // on as many threads, and returns when all have returned.
    void run(int count, const std::function<void(int band)> &job);

private:
    void work(int band);

    std::mutex mutex_;
    std::condition_variable started_, finished_;
    std::vector<std::thread> threads_;
    const std::function<void(int)> *job_ = nullptr;
    int count_ = 0;
    unsigned generation_ = 0;
    int running_ = 0;
    bool stopping_ = false;
};

#endif
