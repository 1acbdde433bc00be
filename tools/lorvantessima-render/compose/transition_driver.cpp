#include "compose/transition_driver.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "compose/filter_instance.h"
#include "lorvantessima_shape.h"
#include "support/interruption.h"
#include "support/memory_budget.h"

namespace {

struct Job {
    FrameStep step;
    SourceFramePtr input0, input1;
    std::promise<RenderedFrame> result;
};

Size transposed(Size size)
{
    return Size{size.height, size.width};
}

// `picture` transposed into `into`, which is of the transposed size.
void transposeInto(const Picture &picture, Picture &into)
{
    lorvantessima_transpose(picture.bytes.data(), picture.stride(), picture.size.width, picture.size.height,
                            into.bytes.data(), into.stride());
}

// One worker's filter instance and what it composes a step's frame from:
// the filter's inputs in the order the step's shape puts them, transposed
// for a transition that runs down into pictures kept for the next frame.
class ShapedComposer {
public:
    explicit ShapedComposer(const DriverSetup &setup) : setup_(setup) {}

    // Hands the step's frame to `take`: straight out of the filter's
    // buffer across, a picture of its own down (transposed back).
    void compose(const FrameStep &step, const Picture &input0, const Picture &input1,
                 const std::function<void(const ComposedRows &)> &take)
    {
        const Picture &curtains = step.closing ? input1 : input0;
        const Picture &background = step.closing ? input0 : input1;
        if (!step.down) {
            instance(false, curtains, background)
                .composeRows(curtains, background, step.filterTime, [&](const uint8_t *rows, int32_t stride) {
                    take(ComposedRows{rows, stride, setup_.size, nullptr});
                });
            return;
        }
        if (!turned0_) {
            turned0_ = std::make_unique<Picture>(transposed(setup_.size));
            turned1_ = std::make_unique<Picture>(transposed(setup_.size));
        }
        transposeInto(curtains, *turned0_);
        transposeInto(background, *turned1_);
        auto picture = std::make_shared<const Picture>(
            instance(true, *turned0_, *turned1_).composeTransposed(*turned0_, *turned1_, step.filterTime));
        take(ComposedRows{picture->bytes.data(), picture->stride(), picture->size, picture});
    }

private:
    // The instance for pictures across or, transposed, down: opened on its
    // first frame (every frame of a plan has the same shape).
    FilterInstance &instance(bool down, const Picture &input0, const Picture &input1)
    {
        if (!instance_ || down != down_) {
            instance_.reset();
            instance_ = std::make_unique<FilterInstance>(*setup_.library, down ? transposed(setup_.size) : setup_.size,
                                                         setup_.duration, input0, input1);
            down_ = down;
        }
        return *instance_;
    }

    const DriverSetup &setup_;
    std::unique_ptr<FilterInstance> instance_;
    bool down_ = false;
    std::unique_ptr<Picture> turned0_, turned1_;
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
        ShapedComposer composer(setup_);
        RgbaScaler scaler;
        std::unique_ptr<FramePreparer> preparer;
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
                if (!preparer)
                    preparer = sink_.preparer();
                job->result.set_value(make(*job, composer, scaler, *preparer));
            } catch (...) {
                job->result.set_exception(std::current_exception());
            }
        }
    }

    RenderedFrame make(const Job &job, ShapedComposer &composer, RgbaScaler &scaler, FramePreparer &preparer)
    {
        RenderedFrame frame;
        switch (job.step.kind) {
        case FrameStep::Kind::Input0:
            frame.source = job.input0;
            break;
        case FrameStep::Kind::Input1:
            frame.source = job.input1;
            break;
        case FrameStep::Kind::Transition: {
            // Prepared while the filter still holds the frame: an encoder's
            // conversion reads it there, without a copy of its own.
            const PicturePtr input0 = job.input0->picture(scaler), input1 = job.input1->picture(scaler);
            composer.compose(job.step, *input0, *input1,
                             [&](const ComposedRows &rows) { preparer.prepareComposed(frame, rows, scaler); });
            return frame;
        }
        }
        preparer.prepare(frame, scaler);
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

// Whether the plan's transition frames, which all have one shape, run down.
bool runsDown(const RenderPlan &plan)
{
    const std::int64_t first = std::max<std::int64_t>(plan.transitionStart, 0);
    if (first >= plan.frames)
        return false;
    const FrameStep step = plan.step(first);
    return step.kind == FrameStep::Kind::Transition && step.down;
}

}  // namespace

void runPlan(const RenderPlan &plan, MediaInput &input0, MediaInput &input1,
             const DriverSetup &setup, FrameSink &sink, Progress &progress)
{
    // Enough frames in flight to keep every worker busy, few enough that
    // large frames stay within the sink's budget and what the memory
    // budget leaves beyond the two frames reserved for them: a
    // transition's frame may hold a composed picture and a new picture of
    // each input (and its worker a frame buffer, and for a transition that
    // runs down the two pictures transposed), an input's frame its
    // picture and its PNG, or only a frame in the encoder's 4:2:0 pixels.
    const size_t pictureBytes = static_cast<size_t>(std::max<uint64_t>(::pictureBytes(setup.size), 1));
    const size_t transitionCost = 3 * pictureBytes;
    const size_t workerCost = (runsDown(plan) ? 3 : 1) * pictureBytes;
    const uint64_t allowed = std::min<uint64_t>(sink.inFlightBudget(), setup.memoryLeft + 10 * uint64_t(pictureBytes));
    const size_t budget = static_cast<size_t>(std::max<uint64_t>(allowed, 2 * transitionCost));
    const size_t inputCost = sink.takesDecodedFrames() ? pictureBytes * 3 / 8 : 2 * pictureBytes;
    DriverSetup bounded = setup;
    bounded.workers = static_cast<int>(std::clamp<size_t>(budget / (transitionCost + workerCost), 2,
                                                          static_cast<size_t>(std::max(setup.workers, 2))));
    bounded.workers = std::min(bounded.workers, setup.workers);
    // A frame a worker beyond the workers' keeps them all busy; a sink
    // whose input frames are quick to prepare (an encoder's, as decoded)
    // needs no more, and each frame in flight holds one of a decoder's
    // frames (12 MB at 4K) or two. Frames slow to prepare (PNG files) get
    // as many again, to even out their times.
    const size_t inFlightLimit =
        (sink.takesDecodedFrames() ? 1 : 2) * static_cast<size_t>(bounded.workers) + 1;
    std::deque<size_t> costs;
    size_t inFlightCost = 0;
    std::deque<std::future<RenderedFrame>> inFlight;
    Workers workers(bounded, sink);

    auto writeOldest = [&] {
        RenderedFrame frame = inFlight.front().get();  // rethrows a worker's failure
        inFlight.pop_front();
        inFlightCost -= costs.front();
        costs.pop_front();
        sink.write(std::move(frame));
        progress.frameDone();
    };

    for (std::int64_t i = 0; i < plan.frames; ++i) {
        stopIfInterrupted();
        const FrameStep step = plan.step(i);
        auto job = std::make_unique<Job>();
        job->step = step;
        // Frames are picked on this thread, in order: clips are read front to back.
        if (step.kind != FrameStep::Kind::Input1)
            job->input0 = input0.frameAt(step.time0);
        if (step.kind != FrameStep::Kind::Input0)
            job->input1 = input1.frameAt(step.time1);
        const size_t cost = step.kind == FrameStep::Kind::Transition ? transitionCost : inputCost;
        while (!inFlight.empty() && (inFlight.size() >= inFlightLimit || inFlightCost + cost > budget))
            writeOldest();
        inFlight.push_back(workers.submit(std::move(job)));
        costs.push_back(cost);
        inFlightCost += cost;
    }
    while (!inFlight.empty()) {
        stopIfInterrupted();
        writeOldest();
    }
}
