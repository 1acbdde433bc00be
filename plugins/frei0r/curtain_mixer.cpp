#include "curtain_mixer.h"

#include <cstring>
#include <limits>

std::unique_ptr<CurtainMixer> CurtainMixer::create(unsigned width, unsigned height)
{
    constexpr unsigned kLargest = std::numeric_limits<int32_t>::max();
    if (width > kLargest || height > kLargest)
        return nullptr;
    std::unique_ptr<CurtainMixer> mixer(
        new CurtainMixer(static_cast<int32_t>(width), static_cast<int32_t>(height)));
    // The first one now, so that a size the library refuses fails here and
    // update always has an instance to wait for.
    std::unique_ptr<LibraryInstance> first = LibraryInstance::create(mixer->width_, mixer->height_);
    if (!first)
        return nullptr;
    mixer->idle_.push_back(std::move(first));
    return mixer;
}

std::unique_ptr<LibraryInstance> CurtainMixer::borrow()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!idle_.empty()) {
            std::unique_ptr<LibraryInstance> instance = std::move(idle_.back());
            idle_.pop_back();
            return instance;
        }
    }
    // Made outside the lock: it allocates a frame buffer.
    if (std::unique_ptr<LibraryInstance> made = LibraryInstance::create(width_, height_))
        return made;
    // Out of memory: wait for one of those that exist.
    std::unique_lock<std::mutex> lock(mutex_);
    returned_.wait(lock, [this] { return !idle_.empty(); });
    std::unique_ptr<LibraryInstance> instance = std::move(idle_.back());
    idle_.pop_back();
    return instance;
}

void CurtainMixer::giveBack(std::unique_ptr<LibraryInstance> instance)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_back(std::move(instance));
    }
    returned_.notify_one();
}

void CurtainMixer::update(const void *curtains, const void *background, uint8_t *out)
{
    if (width_ == 0 || height_ == 0 || !curtains || !background || !out)
        return;
    double progress = this->progress();
    if (!(progress >= 0.0))
        progress = 0.0;
    else if (progress > 1.0)
        progress = 1.0;

    std::unique_ptr<LibraryInstance> instance = borrow();
    if (!instance->compose(progress, curtains, background, out)) {
        // Cannot happen with an open instance and two pictures of its size;
        // should it, the host sees the background rather than stale memory.
        std::memmove(out, background, static_cast<size_t>(width_) * 4 * static_cast<size_t>(height_));
    }
    giveBack(std::move(instance));
}
