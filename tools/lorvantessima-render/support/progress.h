// The progress line: frames done of the total, frames per second, the time
// elapsed and the time left, on standard error, redrawn in place. Shown only when standard error is a
// terminal and not silenced.
#ifndef LORVANTESSIMA_RENDER_PROGRESS_H
#define LORVANTESSIMA_RENDER_PROGRESS_H

#include <cstdint>
#include <chrono>
#include <string>

class Progress {
public:
    Progress(std::string label, std::int64_t total, bool wanted);
    ~Progress();  // ends the line, if one was drawn

    void frameDone();

    // True when standard error is a terminal.
    static bool terminalAttached();

private:
    void draw(bool force);

    std::string label_;
    std::int64_t total_, done_ = 0;
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_, lastDraw_;
};

#endif
