/*
 * Keeps count of the bytes a render may still take and refuses work that would pass them, before
 * it is allocated. Callers estimate a cost from picture size, threads and look-ahead, and
 * reserve() takes it from `left_` or throws; HeldBack sets bytes aside for a scope.
 * DecoderAllowance turns what is left into a pixel limit for decoders, and fitEncoder lowers an
 * encoder's settings until it fits. `mutex_` guards `left_`, so the public calls lock it for
 * themselves.
 */
#include "support/memory_budget.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "support/render_error.h"
#include "support/usable_memory.h"

namespace {

// A decoded frame's bytes a pixel before it is converted: twice 8-bit
// 4:2:0's, as much as 10-bit 4:2:0 or 8-bit 4:4:4 take.
constexpr uint64_t kDecodedBytesPerPixel = 3;

// What any encoder takes beyond its bytes per pixel.
constexpr uint64_t kEncoderFixed = uint64_t(24) << 20;

}  // namespace

// The base cost includes the first thread, so `threads` must be at least 1: 4 threads and 10
// frames of look-ahead cost base + 10 * perLookahead + 3 * perThread for each pixel, plus the
// fixed part.
uint64_t encoderBytes(const EncoderCost &cost, Size size, int threads, int lookahead)
{
    const double pixels = double(size.width) * double(size.height);
    return kEncoderFixed +
           static_cast<uint64_t>(pixels * (cost.base + cost.perLookahead * lookahead + cost.perThread * (threads - 1)));
}

MemoryBudget::HeldBack::HeldBack(MemoryBudget &budget, uint64_t bytes) : budget_(budget)
{
    std::lock_guard<std::mutex> lock(budget.mutex_);
    // Takes no more than is left, for the unsigned `left_` would wrap below zero; `bytes_` keeps
    // what was really taken, so that the destructor returns just that.
    bytes_ = std::min(bytes, budget.left_);
    budget.left_ -= bytes_;
}

MemoryBudget::HeldBack::~HeldBack()
{
    std::lock_guard<std::mutex> lock(budget_.mutex_);
    budget_.left_ += bytes_;
}

// Half of what is usable, but at least 64 MiB: 8 GiB gives 4 GiB, and 100 MiB gives 64 MiB.
uint64_t defaultMemory(uint64_t usable)
{
    if (usable == 0)
        return kDefaultMemory;
    return std::max<uint64_t>(usable / 2, uint64_t(64) << 20);
}

uint64_t defaultMemory()
{
    return defaultMemory(usableMemory());
}

uint64_t parseMemorySize(const std::string &text)
{
    double value = 0;
    const char *end = text.data() + text.size();
    // Parsing stops at the first character that is no part of the number, and the rest is the
    // unit: "1.5G" gives 1.5 and "G", so a scale of 2^30 and 1610612736 bytes. No unit means
    // bytes.
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    std::string unit(ptr, end);
    double scale = 1;
    if (!unit.empty()) {
        const char *units = "KMGT";
        for (int i = 0; i < 4; ++i)
            if (unit[0] == units[i] || unit[0] == units[i] + ('a' - 'A'))
                scale = std::ldexp(1.0, 10 * (i + 1));
        // A scale of 0 marks a bad unit for the check below. Only the first letter may be lower
        // case: "g", "gB" and "GiB" pass, "gb" does not.
        if (scale == 1 || !(unit.size() == 1 || unit.substr(1) == "B" || unit.substr(1) == "iB"))
            scale = 0;
    }
    const double bytes = value * scale;
    // The range is checked while the value is still a double, since converting one too large for
    // the integer is undefined.
    if (ec != std::errc() || ptr == text.data() || scale == 0 || !std::isfinite(bytes) || bytes < double(64 << 20) ||
        bytes > 0x1p62)
        throw UsageError("--memory: \"" + text + "\" is not a size from 64M up (512M, 2G, 1.5G)");
    return static_cast<uint64_t>(bytes);
}

std::string memoryText(uint64_t bytes)
{
    char text[32];
    if (bytes >= (uint64_t(1) << 30))
        std::snprintf(text, sizeof text, "%.1f GiB", double(bytes) / double(1 << 30));
    else
        std::snprintf(text, sizeof text, "%.0f MiB", std::ceil(double(bytes) / double(1 << 20)));
    // MiB are rounded up, so that a need of a few bytes reads as 1 MiB and not 0.
    return text;
}

uint64_t MemoryBudget::left() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return left_;
}

void MemoryBudget::reserve(const std::string &subject, const std::string &what, uint64_t bytes)
{
    // The check and the subtraction share one lock, so two threads cannot both take the same last
    // bytes. A throw leaves the budget as it was.
    std::lock_guard<std::mutex> lock(mutex_);
    if (bytes > left_)
        throw RenderError(subject, what + " needs about " + memoryText(bytes) + ", more than the " +
                                       (left_ == total_ ? "" : memoryText(left_) + " left of the ") +
                                       memoryText(total_) + " memory budget (--memory SIZE, or a smaller --size)");
    left_ -= bytes;
}

void MemoryBudget::reserveRender(const std::string &subject, Size size)
{
    checkFFmpegSize(subject, size);
    reserve(subject, "rendering " + std::to_string(size.width) + "x" + std::to_string(size.height) + " frames",
            kRenderFrames * pictureBytes(size));
    // reserve() has released the mutex by now; holding it across that call would deadlock. The
    // flag stays false if reserve() throws.
    std::lock_guard<std::mutex> lock(mutex_);
    renderReserved_ = true;
}

bool MemoryBudget::renderReserved() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return renderReserved_;
}

uint64_t pictureBytes(Size size)
{
    return uint64_t(size.width) * uint64_t(size.height) * 4;
}

void checkFFmpegSize(const std::string &subject, Size size)
{
    const int r = av_image_check_size2(static_cast<unsigned>(size.width), static_cast<unsigned>(size.height),
                                       INT64_MAX, AV_PIX_FMT_NONE, 0, nullptr);
    if (r < 0)
        throw RenderError(subject, "would be " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                                       ", larger than FFmpeg handles: (width + 128) x (height + 128) "
                                       "stays below 2^28");
}

// 3 bytes decoded and 4 for the RGBA copy make 7 a pixel, and the render's own frames are added
// while they are still to be counted.
uint64_t DecoderAllowance::pixelBytes() const
{
    return kDecodedBytesPerPixel + 4 + (countsRender() ? kRenderFrames * 4 : 0);
}

uint64_t DecoderAllowance::maxPixels() const
{
    // FFmpeg takes at most INT_MAX for max_pixels and fails to open beyond.
    return std::clamp<uint64_t>(std::max(budget_->left() / pixelBytes(), passed_.load()), 1, INT_MAX);
}

void DecoderAllowance::checkDecodedSize(const std::string &file, int width, int height) const
{
    if (width <= 0 || height <= 0)
        return;
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    // More pixels than left / pixelBytes need more bytes than are left, so reserve() is there to
    // throw with its message: with 700 bytes left at 7 a pixel, 101 pixels need 707. A picture
    // within the limit takes nothing from the budget here.
    if (pixels > maxPixels())
        budget_->reserve(file,
                         (countsRender() ? "decoding and rendering " : "decoding ") + std::to_string(width) + "x" +
                             std::to_string(height) + " pictures",
                         pixels * pixelBytes());
    admitted(width, height);
}

void DecoderAllowance::admitted(int width, int height) const
{
    if (width <= 0 || height <= 0)
        return;
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    uint64_t passed = passed_.load();
    // An atomic maximum: a failed exchange reloads `passed`, and the loop ends once another thread
    // has stored as much or more.
    while (passed < pixels && !passed_.compare_exchange_weak(passed, pixels)) {
    }
}

void MemoryBudget::admitDecoding(const std::string &file, int width, int height, bool clip, int threads)
{
    if (width <= 0 || height <= 0)
        return;  // not known before decoding: the decoded frame is checked instead
    const int r = av_image_check_size2(static_cast<unsigned>(width), static_cast<unsigned>(height), INT64_MAX,
                                       AV_PIX_FMT_NONE, 0, nullptr);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (r < 0)
        throw RenderError(file, "is " + size + ", larger than FFmpeg decodes: (width + 128) x (height + 128) "
                                               "stays below 2^28");
    // A still: the decoded picture and its RGBA copy. A clip: its
    // references and a frame per decoding thread (FFmpeg runs at most 16).
    const uint64_t frames = clip ? 4 + static_cast<uint64_t>(std::clamp(threads, 1, 16)) : 1;
    // A 1920x1080 clip on 8 threads counts 12 frames, so 12 * 3 + 4 = 40 bytes a pixel, about 80
    // MiB; a still counts 7 bytes a pixel.
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    reserve(file, "decoding " + size + (clip ? " frames" : " pictures"),
            frames * pixels * kDecodedBytesPerPixel + pixels * 4);
}

EncoderFit MemoryBudget::fitEncoder(const std::string &output, const std::string &encoder, const EncoderCost &cost,
                                    Size size, int threads, int lookahead, int ownThreads)
{
    const uint64_t available = left();
    const auto fits = [&](int t, int l) { return encoderBytes(cost, size, t, l) <= available; };
    EncoderFit fit{std::max(threads, 1), std::max(lookahead, 0)};
    // More threads than asked for are taken only if they fit with the full look-ahead; they never
    // cost any of it.
    if (ownThreads > fit.threads && fits(ownThreads, fit.lookahead))
        fit.threads = ownThreads;
    // Threads first, then look-ahead down to a frame, then none: each step
    // is taken only where the one before cannot fit.
    while (fit.threads > 1 && !fits(fit.threads, fit.lookahead))
        --fit.threads;
    while (fit.lookahead > 1 && !fits(fit.threads, fit.lookahead))
        --fit.lookahead;
    if (!fits(fit.threads, fit.lookahead))
        fit.lookahead = 0;
    // Where even one thread without look-ahead is too much, this throws. It also checks afresh, as
    // another thread may have reserved since `available` was read.
    reserve(output, "encoding " + std::to_string(size.width) + "x" + std::to_string(size.height) + " with " + encoder,
            encoderBytes(cost, size, fit.threads, fit.lookahead));
    return fit;
}

std::string loweredText(const std::string &encoder, const EncoderFit &asked, const EncoderFit &fit, uint64_t budget)
{
    std::string parts;
    if (fit.threads < asked.threads)
        parts += std::to_string(fit.threads) + (fit.threads == 1 ? " thread" : " threads") + " (of " +
                 std::to_string(asked.threads) + ")";
    if (fit.lookahead < asked.lookahead)
        parts += (parts.empty() ? "" : " and ") +
                 (fit.lookahead == 0 ? std::string("no look-ahead")
                                     : std::to_string(fit.lookahead) + " frames of look-ahead") +
                 " (of " + std::to_string(asked.lookahead) + ")";
    // Empty when nothing was lowered, which tells the caller there is nothing to say.
    if (parts.empty())
        return parts;
    return encoder + " runs " + parts + " to fit the " + memoryText(budget) + " memory budget (--memory SIZE)" +
           (fit.lookahead == 0 && encoder == "libx264" ? ", without its macroblock tree" : "");
}
