/*
 * Splits a pattern once, in the constructor, into a folder, the text before the number, the
 * number's width and the text after it. name() joins those parts around a padded number. matches()
 * goes the other way: it takes the two texts off a file name, reads the digits between them and
 * accepts them only if name() would write them the same way.
 */
#include "output/frame_pattern.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "support/render_error.h"

namespace {

// FFmpeg formats the number into 20 bytes: 19 digits at most.
constexpr int kMaxDigits = 19;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

FramePattern::FramePattern(const std::string &pattern) : text_(pattern)
{
    const size_t slash = pattern.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    folder_ = pattern.substr(0, base);
    bool numbered = false;
    std::string *part = &before_;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            if (i >= base)
                *part += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            if (i >= base)
                *part += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        std::int64_t width = 0;
        // Stops as soon as the width passes 19, so a long run of digits cannot overflow it:
        // "%0100d" reads 1, 10, 100 and is refused below.
        while (j < pattern.size() && isDigit(pattern[j]) && width <= kMaxDigits)
            width = width * 10 + (pattern[j++] - '0');
        if (j >= pattern.size() || pattern[j] != 'd' || numbered)
            throw UsageError(pattern + ": is not a frame pattern with one %d");
        if (i < base)
            throw UsageError(pattern + ": the frame number goes in the file's name, not in its folder");
        if (width > kMaxDigits)
            throw UsageError(pattern + ": FFmpeg numbers frames with at most " + std::to_string(kMaxDigits) +
                             " digits: every frame would get the same name");
        numbered = true;
        digits_ = static_cast<int>(width);
        part = &after_;
        i = j;
    }
    if (!numbered)
        throw UsageError(pattern + ": is not a frame pattern with one %d");
}

std::string FramePattern::name(std::int64_t frame) const
{
    char number[32];
    // The width is a minimum: with 4, frame 7 gives "0007" and frame 12345 all five digits; with 0
    // nothing is padded.
    std::snprintf(number, sizeof number, "%0*" PRId64, digits_, frame);
    return folder_ + before_ + number + after_;
}

bool FramePattern::matches(const std::string &fileName) const
{
    // The length test comes first: it leaves at least one character for the number and keeps the
    // subtractions below from wrapping.
    if (fileName.size() <= before_.size() + after_.size() || fileName.compare(0, before_.size(), before_) != 0 ||
        fileName.compare(fileName.size() - after_.size(), after_.size(), after_) != 0)
        return false;
    const std::string number = fileName.substr(before_.size(), fileName.size() - before_.size() - after_.size());
    if (number.size() > kMaxDigits)
        return false;
    // Nineteen digits, at most 9999999999999999999, fit in 64 unsigned bits but may exceed
    // INT64_MAX, hence the check after the loop.
    std::uint64_t value = 0;
    for (char c : number) {
        if (!isDigit(c))
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > static_cast<std::uint64_t>(INT64_MAX))
        return false;
    // The name it would be given: 7 is "0007" under %04d, never "007".
    const std::string again = name(static_cast<std::int64_t>(value));
    return again.compare(folder_.size(), std::string::npos, fileName) == 0;
}
