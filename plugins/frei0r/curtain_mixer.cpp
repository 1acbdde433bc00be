#include "curtain_mixer.h"

#include <cstring>
#include <limits>
#include <new>

std::unique_ptr<CurtainMixer> CurtainMixer::create(unsigned width, unsigned height)
{
    constexpr unsigned kLargest = std::numeric_limits<int32_t>::max();
    if (width > kLargest || height > kLargest)
        return nullptr;
    std::unique_ptr<CurtainMixer> mixer(
        new CurtainMixer(static_cast<int32_t>(width), static_cast<int32_t>(height)));
    // The first one now, so that a size the library refuses fails here and
    // update always has an instance to wait for.
    std::unique_ptr<Composer> first(new Composer);
    first->library = LibraryInstance::create(mixer->width_, mixer->height_);
    if (!first->library)
        return nullptr;
    mixer->idle_[0].push_back(std::move(first));
    mixer->made_[0] = 1;
    return mixer;
}

std::unique_ptr<CurtainMixer::Composer> CurtainMixer::borrow(bool down)
{
    std::vector<std::unique_ptr<Composer>> &idle = idle_[down];
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!idle.empty()) {
            std::unique_ptr<Composer> composer = std::move(idle.back());
            idle.pop_back();
            return composer;
        }
    }
    // Made outside the lock: it allocates a frame buffer.
    std::unique_ptr<Composer> made(new Composer);
    made->library = down ? LibraryInstance::create(height_, width_) : LibraryInstance::create(width_, height_);
    std::unique_lock<std::mutex> lock(mutex_);
    if (made->library) {
        ++made_[down];
        return made;
    }
    // Out of memory: wait for one of those that exist, if any does.
    if (made_[down] == 0)
        return nullptr;
    returned_.wait(lock, [&idle] { return !idle.empty(); });
    std::unique_ptr<Composer> composer = std::move(idle.back());
    idle.pop_back();
    return composer;
}

void CurtainMixer::giveBack(std::unique_ptr<Composer> composer, bool down)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        idle_[down].push_back(std::move(composer));
    }
    returned_.notify_all();
}

const uint8_t *CurtainMixer::composeDown(Composer &composer, double time, const void *curtains,
                                         const void *background)
{
    const size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4;
    if (composer.turned.size() != 2 * pixels) {
        try {
            composer.turned.resize(2 * pixels);
        } catch (const std::bad_alloc &) {
            return nullptr;  // the frame is then a cut's, and the composer goes back
        }
    }
    uint8_t *turnedCurtains = composer.turned.data(), *turnedBackground = turnedCurtains + pixels;
    lorvantessima_transpose(curtains, width_ * 4, width_, height_, turnedCurtains, height_ * 4);
    lorvantessima_transpose(background, width_ * 4, width_, height_, turnedBackground, height_ * 4);
    return composer.library->frame(time, turnedCurtains, turnedBackground);
}

void CurtainMixer::update(const void *first, const void *second, uint8_t *out)
{
    if (width_ == 0 || height_ == 0 || !first || !second || !out)
        return;
    lorvantessima_shape shape;
    shape.easing = easing();
    shape.closing = closing();
    shape.down = down();
    // The curve clamps progress to [0, 1] and takes NaN as 0; the
    // transition lasts 1, so linear opening keeps the progress itself.
    const double time = lorvantessima_shaped_time(&shape, progress(), 1.0);
    // Opening: the picture being left is the library's input 0, the
    // curtains; closing: the one coming in.
    const void *curtains = shape.closing ? second : first;
    const void *background = shape.closing ? first : second;

    std::unique_ptr<Composer> composer = borrow(shape.down);
    const uint8_t *frame = nullptr;
    if (composer) {
        if (shape.down) {
            frame = composeDown(*composer, time, curtains, background);
            // The library composes into its own buffer, so `out` may alias an input.
            if (frame)
                lorvantessima_transpose(frame, height_ * 4, height_, width_, out, width_ * 4);
        } else {
            frame = composer->library->frame(time, curtains, background);
            if (frame)
                std::memcpy(out, frame, static_cast<size_t>(width_) * 4 * static_cast<size_t>(height_));
        }
        giveBack(std::move(composer), shape.down);
    }
    // The library cannot refuse an open instance two pictures of its size;
    // should it, or should no instance be had, the host sees the picture
    // the transition ends on rather than stale memory.
    if (!frame)
        std::memmove(out, second, static_cast<size_t>(width_) * 4 * static_cast<size_t>(height_));
}
