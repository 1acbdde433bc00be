// A frame pattern (frames/%04d.png) read the way FFmpeg reads one: "%%" is a
// percent sign, "%d" or "%0Nd" the frame's number, once.
#ifndef LORVANTESSIMA_RENDER_FRAME_PATTERN_H
#define LORVANTESSIMA_RENDER_FRAME_PATTERN_H

#include <cstdint>
#include <string>

class FramePattern {
public:
    // Throws UsageError naming the pattern when it has no number or more
    // than one, numbers in its folder part, or more digits than FFmpeg
    // writes (whose names would then all be the same).
    explicit FramePattern(const std::string &pattern);

    // The pattern as given.
    const std::string &text() const { return text_; }

    std::string name(std::int64_t frame) const;
    // The folder part, ending in '/', or empty.
    const std::string &folder() const { return folder_; }
    // True when `fileName` (no folder) is one of the pattern's names.
    bool matches(const std::string &fileName) const;

private:
    std::string text_;
    std::string folder_, before_, after_;  // before_ and after_ within the file name
    int digits_ = 0;
};

#endif
