/*
 * Splits a call into bands over a fixed set of threads that sleep between calls: a new generation
 * number wakes them, and a count of unfinished bands holds the caller until the last one is done.
 */
#include "band_workers.h"

#include <system_error>

BandWorkers::BandWorkers(int workers)
{
    for (int i = 0; i < workers; ++i) {
        try {
            threads_.emplace_back(&BandWorkers::work, this, i + 1);
        } catch (const std::system_error &) {
            break;  // the caller's thread takes the bands no thread could
        }
    }
}

BandWorkers::~BandWorkers()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    started_.notify_all();
    for (std::thread &thread : threads_)
        thread.join();
}

void BandWorkers::run(int count, const std::function<void(int)> &job)
{
    if (count <= 0)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = &job;
        count_ = count;
        // With count 3 this is 2: workers 1 and 2 each take one off, while a worker 3 goes back to
        // waiting and leaves it alone.
        running_ = count - 1;  // band 0 is this thread's
        ++generation_;
    }
    if (count > 1)
        started_.notify_all();
    job(0);
    std::unique_lock<std::mutex> lock(mutex_);
    // Workers call the job through a bare pointer to the caller's object, so run must not return
    // before their last call ends.
    finished_.wait(lock, [this] { return running_ == 0; });
    job_ = nullptr;
}

void BandWorkers::work(int band)
{
    unsigned seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        started_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_)
            return;
        seen = generation_;
        if (band >= count_)
            continue;
        const std::function<void(int)> *job = job_;
        lock.unlock();
        (*job)(band);
        lock.lock();
        if (--running_ == 0)
            finished_.notify_one();
    }
}
