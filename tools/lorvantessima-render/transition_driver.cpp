#include "transition_driver.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "filter_instance.h"
#include "interruption.h"
#include "memory_budget.h"
#include "png_encoder.h"

namespace {

struct Job {
    FrameStep step;
    PicturePtr input0, input1;
    std::promise<RenderedFrame> result;
};

// Worker threads, each with a filter instance of its own, opened on its
// first transition frame and released when the thread ends.
class Workers {
public:
    Workers(const DriverSetup &setup, const FrameSink &sink) : setup_(setup), sink_(sink)
    {
        for (int i = 0; i < setup.workers; ++i)
            threads_.emplace_back([this] { run(); });
    }

    ~Workers()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            queue_.clear();  // their futures report broken promises, to nobody
        }
        wake_.notify_all();
        for (std::thread &t : threads_)
            t.join();
    }

    std::future<RenderedFrame> submit(std::unique_ptr<Job> job)
    {
        std::future<RenderedFrame> result = job->result.get_future();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(job));
        }
        wake_.notify_one();
        return result;
    }

private:
    void run()
    {
        std::unique_ptr<FilterInstance> instance;
        for (;;) {
            std::unique_ptr<Job> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_)
                    return;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            try {
                job->result.set_value(make(*job, instance));
            } catch (...) {
                job->result.set_exception(std::current_exception());
            }
        }
    }

    RenderedFrame make(const Job &job, std::unique_ptr<FilterInstance> &instance)
    {
        RenderedFrame frame;
        switch (job.step.kind) {
        case FrameStep::Kind::Input0:
            frame.picture = job.input0;
            break;
        case FrameStep::Kind::Input1:
            frame.picture = job.input1;
            break;
        case FrameStep::Kind::Transition:
            if (!instance)
                instance = std::make_unique<FilterInstance>(*setup_.library, setup_.size, setup_.duration,
                                                            *job.input0, *job.input1);
            frame.picture = std::make_shared<Picture>(
                instance->compose(*job.input0, *job.input1, job.step.filterTime));
            break;
        }
        if (sink_.wantsPng())
            frame.png = encodePng(*frame.picture, sink_.name());
        return frame;
    }

    const DriverSetup &setup_;
    const FrameSink &sink_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<Job>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace

void runPlan(const RenderPlan &plan, MediaInput &input0, MediaInput &input1,
             const DriverSetup &setup, FrameSink &sink, Progress &progress)
{
    // Enough frames in flight to keep every worker busy, few enough that
    // they fit what the memory budget leaves beyond the two reserved for
    // them (each frame in flight may hold a composed picture, its PNG and
    // a new picture of each input, and its worker a frame buffer).
    const uint64_t frameBytes = std::max<uint64_t>(pictureBytes(setup.size), 1);
    const size_t budgetFrames = static_cast<size_t>(std::min<uint64_t>(1024, 2 + memoryLeft() / (5 * frameBytes)));
    const size_t inFlightLimit = std::min(2 * static_cast<size_t>(setup.workers) + 1, budgetFrames);
    // No more workers than frames in flight: each holds a frame buffer.
    DriverSetup bounded = setup;
    bounded.workers = static_cast<int>(std::min(static_cast<size_t>(setup.workers), inFlightLimit));
    std::deque<std::future<RenderedFrame>> inFlight;
    Workers workers(bounded, sink);

    auto writeOldest = [&] {
        RenderedFrame frame = inFlight.front().get();  // rethrows a worker's failure
        inFlight.pop_front();
        sink.write(std::move(frame));
        progress.frameDone();
    };

    for (long i = 0; i < plan.frames; ++i) {
        stopIfInterrupted();
        const FrameStep step = plan.step(i);
        auto job = std::make_unique<Job>();
        job->step = step;
        // Decoding stays on this thread: clips are read front to back.
        if (step.kind != FrameStep::Kind::Input1)
            job->input0 = input0.pictureAt(step.time0);
        if (step.kind != FrameStep::Kind::Input0)
            job->input1 = input1.pictureAt(step.time1);
        inFlight.push_back(workers.submit(std::move(job)));
        while (inFlight.size() >= inFlightLimit)
            writeOldest();
    }
    while (!inFlight.empty()) {
        stopIfInterrupted();
        writeOldest();
    }
}
