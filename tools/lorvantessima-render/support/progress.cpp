/*
 * Keeps one status line on standard error, with rate, elapsed time and an estimate of the time
 * left. frameDone() advances the count and draw() limits how often the line is rewritten; the last
 * frame is drawn regardless of that limit.
 */
#include "support/progress.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "support/render_error.h"

namespace {

constexpr std::chrono::milliseconds kRedrawEvery{100};

// 0:07, 12:34, 1:02:03.
std::string clock(double seconds)
{
    // Rounds to the nearest second; negative, huge or NaN input becomes 0.
    const std::int64_t s = seconds > 0 && seconds < 1e9 ? static_cast<std::int64_t>(seconds + 0.5) : 0;
    char text[32];
    // 3723 s gives 1, 62 % 60 = 2 and 3, so "1:02:03".
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%02" PRId64, s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64, s / 60, s % 60);
    return text;
}

}  // namespace

bool Progress::terminalAttached()
{
    return isatty(STDERR_FILENO) == 1;
}

Progress::Progress(std::string label, std::int64_t total, bool wanted)
    : label_(printable(label)), total_(total), shown_(wanted && terminalAttached()),
      start_(std::chrono::steady_clock::now()), lastDraw_(start_)
{
}

Progress::~Progress()
{
    if (drawn_)
        std::fputc('\n', stderr);
}

void Progress::frameDone()
{
    ++done_;
    draw(done_ == total_);
}

void Progress::draw(bool force)
{
    if (!shown_)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < kRedrawEvery)
        return;
    lastDraw_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double rate = elapsed > 0 ? done_ / elapsed : 0.0;
    // Time left at the rate so far; unknown until a frame is done.
    const std::string left = rate > 0 ? clock((total_ - done_) / rate) + " left" : "time left unknown";
    // \r returns to the line's start and \x1b[K erases what a longer previous line left.
    std::fprintf(stderr, "\r%s: %" PRId64 " of %" PRId64 " frames, %.1f fps, %s elapsed, %s\x1b[K", label_.c_str(), done_, total_,
                 rate, clock(elapsed).c_str(), left.c_str());
    std::fflush(stderr);
    drawn_ = true;
}
