#include "curtain_mixer.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace {

// An instance of this size, or null with the library's reason on standard
// error: a host has no other way to learn why its transition stays empty.
std::unique_ptr<LibraryInstance> openLibrary(int32_t width, int32_t height)
{
    std::string why;
    std::unique_ptr<LibraryInstance> instance = LibraryInstance::create(width, height, &why);
    if (!instance)
        std::fprintf(stderr, "lorvantessima frei0r plugin: %s\n", why.c_str());
    return instance;
}

}  // namespace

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
    first->library = openLibrary(mixer->width_, mixer->height_);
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
    // Made outside the lock: it allocates frame buffers.
    std::unique_ptr<Composer> made = make(down);
    std::unique_lock<std::mutex> lock(mutex_);
    if (made) {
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

// Columns a stripe of down holds: two transposed pictures and a frame of
// 1080 rows stay within a core's cache at 64.
int32_t CurtainMixer::stripe() const
{
    constexpr int32_t kStripe = 64;
    return width_ < kStripe ? width_ : kStripe;
}

std::unique_ptr<CurtainMixer::Composer> CurtainMixer::make(bool down) const
{
    std::unique_ptr<Composer> made(new Composer);
    if (!down) {
        made->library = openLibrary(width_, height_);
        return made->library ? std::move(made) : nullptr;
    }
    const int32_t columns = stripe(), last = width_ % columns;
    made->library = openLibrary(height_, columns);
    if (!made->library)
        return nullptr;
    if (last != 0) {
        made->lastStripe = openLibrary(height_, last);
        if (!made->lastStripe)
            return nullptr;
    }
    try {
        made->turned.resize(static_cast<size_t>(columns) * static_cast<size_t>(height_) * 4 * 2);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    return made;
}

void CurtainMixer::giveBack(std::unique_ptr<Composer> composer, bool down)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        idle_[down].push_back(std::move(composer));
    }
    returned_.notify_all();
}

bool CurtainMixer::composeDown(Composer &composer, double time, const void *curtains,
                               const void *background, uint8_t *out)
{
    const int32_t columns = stripe(), turnedStride = height_ * 4;
    const size_t turnedBytes = static_cast<size_t>(columns) * static_cast<size_t>(turnedStride);
    uint8_t *turnedCurtains = composer.turned.data(), *turnedBackground = turnedCurtains + turnedBytes;
    // Each stripe reads its columns of the inputs before it writes the same
    // columns of `out`, so `out` may be one of the inputs.
    for (int32_t left = 0; left < width_; left += columns) {
        const int32_t count = width_ - left < columns ? width_ - left : columns;
        LibraryInstance &library = count == columns ? *composer.library : *composer.lastStripe;
        const ptrdiff_t offset = static_cast<ptrdiff_t>(left) * 4;
        lorvantessima_transpose(static_cast<const uint8_t *>(curtains) + offset, width_ * 4, count, height_,
                                turnedCurtains, turnedStride);
        lorvantessima_transpose(static_cast<const uint8_t *>(background) + offset, width_ * 4, count, height_,
                                turnedBackground, turnedStride);
        const uint8_t *frame = library.frame(time, turnedCurtains, turnedBackground);
        if (!frame)
            return false;
        lorvantessima_transpose(frame, turnedStride, height_, count, out + offset, width_ * 4);
    }
    return true;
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
    bool composed = false;
    if (composer) {
        if (shape.down) {
            composed = composeDown(*composer, time, curtains, background, out);
        } else if (const uint8_t *frame = composer->library->frame(time, curtains, background)) {
            // The library composes into its own buffer, so `out` may alias an input.
            std::memcpy(out, frame, static_cast<size_t>(width_) * 4 * static_cast<size_t>(height_));
            composed = true;
        }
        giveBack(std::move(composer), shape.down);
    }
    // The library cannot refuse an open instance two pictures of its size;
    // should it, or should no instance be had, the host sees the picture
    // the transition ends on rather than stale memory. (Refused halfway
    // through down's stripes, `out` holds the earlier ones, which this
    // overwrites, unless `out` is that very picture.)
    if (!composed)
        std::memmove(out, second, static_cast<size_t>(width_) * 4 * static_cast<size_t>(height_));
}
