/*
 * Redraws one counter line on standard error as frames finish. Each frameDone() counts a frame and
 * calls draw(), which drops redraws that come too soon, except the one for the last frame. The
 * destructor ends the line only if something was drawn.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

#include "render_error.h"

namespace {

constexpr std::chrono::milliseconds kRedrawEvery{100};

}  // namespace

bool Progress::terminalAttached()
{
    return isatty(STDERR_FILENO) == 1;
}

Progress::Progress(std::string label, long total, bool wanted)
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
    // The average since construction: 50 frames in 2 s show 25.0 fps.
    const double rate = elapsed > 0 ? done_ / elapsed : 0.0;
    std::fprintf(stderr, "\r%s: %ld of %ld frames, %.1f fps\x1b[K", label_.c_str(), done_, total_, rate);
    std::fflush(stderr);
    drawn_ = true;
}
