#include "output/sound_stage.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cmath>

#include "support/interruption.h"
#include "support/render_error.h"

SoundStage::~SoundStage()
{
    stop();
}

void SoundStage::attach(SoundTrack &track, int64_t samples)
{
    track_ = &track;
    samples_ = samples;
    track.sendTo([this](AVPacket &packet) { hold(packet); });
}

void SoundStage::detach()
{
    stop();
    track_ = nullptr;
}

void SoundStage::start()
{
    if (!track_ || started_)
        return;
    started_ = true;  // before the thread, which reads it
    thread_ = std::thread([this] { run(); });
}

void SoundStage::stop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

// Each packet of the step being taken, held with what the steps up to it
// waited for; the thread waits while the stage holds its most.
void SoundStage::hold(AVPacket &packet)
{
    Held held{waitedFor_, PacketPtr(av_packet_alloc())};
    if (!held.packet)
        throw std::bad_alloc();
    av_packet_move_ref(held.packet.get(), &packet);
    std::unique_lock<std::mutex> lock(mutex_);
    held_.push_back(std::move(held));
    changed_.notify_all();
    if (started_)
        changed_.wait(lock, [this] { return held_.size() < kMostHeld || stopping_; });
}

void SoundStage::run()
{
    try {
        for (;;) {
            int64_t waitsFor = 0;
            const bool more = track_->next(waitsFor);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (!more || stopping_) {
                    finished_ = true;
                    break;
                }
                waitedFor_ = std::max(waitedFor_, waitsFor);
                readied_ = true;
            }
            changed_.notify_all();
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return nearEnough() || stopping_; });
                if (stopping_) {
                    finished_ = true;
                    break;
                }
            }
            track_->take();
        }
    } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex_);
        failure_ = std::current_exception();
        finished_ = true;
    }
    changed_.notify_all();
}

bool SoundStage::nearEnough() const
{
    if (waitedFor_ <= reached_)
        return true;
    const int64_t from = std::max<int64_t>(reached_, 0);  // the pictures' start before any has come
    return waitedFor_ != SoundTrack::kAtTheEnd && waitedFor_ - from <= kMostAhead;
}

bool SoundStage::takeNextStep(int64_t reached)
{
    int64_t waitsFor = 0;
    if (!track_->next(waitsFor)) {
        finished_ = true;
        return false;
    }
    if (std::max(waitedFor_, waitsFor) > reached)
        return false;
    waitedFor_ = std::max(waitedFor_, waitsFor);
    track_->take();
    return true;
}

void SoundStage::release(double seconds, const std::function<void(AVPacket &)> &write)
{
    releaseUpTo(std::min(samples_, static_cast<int64_t>(std::llround(seconds * AudioMix::kRate))), write);
}

void SoundStage::releaseAll(const std::function<void(AVPacket &)> &write)
{
    releaseUpTo(SoundTrack::kAtTheEnd, write);
}

// A step is let through once the pictures have reached what it and every
// step before it waited for: the steps taken in turn as the pictures come,
// each as far as they have reached, stop at the same packet.
void SoundStage::releaseUpTo(int64_t reached, const std::function<void(AVPacket &)> &write)
{
    if (!track_)
        return;
    if (!started_) {
        reached_ = std::max(reached_, reached);
        // Each step's packets written before the next step is taken.
        do {
            for (; !held_.empty(); held_.pop_front())
                write(*held_.front().packet);
        } while (!finished_ && takeNextStep(reached_));
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (reached > reached_) {
        reached_ = reached;
        changed_.notify_all();
    }
    for (;;) {
        while (!held_.empty() && held_.front().waitedFor <= reached_) {
            Held held = std::move(held_.front());
            held_.pop_front();
            changed_.notify_all();
            lock.unlock();
            write(*held.packet);
            lock.lock();
        }
        // Every packet let through is written once the thread has readied
        // a step the pictures do not let through, or has finished.
        if (failure_ && held_.empty()) {
            lock.unlock();
            stopIfInterrupted();
            std::rethrow_exception(failure_);
        }
        if (finished_ && held_.empty())
            return;
        if ((readied_ && waitedFor_ > reached_) || (!held_.empty() && held_.front().waitedFor > reached_))
            return;
        changed_.wait(lock);
    }
}
