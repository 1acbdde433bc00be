/*
 * Turns the curtain options' text into checked values: an unknown colour is an empty result the
 * caller may read as a picture's name, while bad seconds throw.
 */
#include "cli/film_curtains.h"

#include <charconv>
#include <cmath>

#include "support/render_error.h"

std::optional<std::array<uint8_t, 3>> curtainColour(const std::string &text)
{
    if (text == "black")
        return std::array<uint8_t, 3>{0, 0, 0};
    if (text == "white")
        return std::array<uint8_t, 3>{255, 255, 255};
    if (text.size() != 7 || text[0] != '#')
        return std::nullopt;
    std::array<uint8_t, 3> rgb{};
    for (size_t c = 0; c < 3; ++c) {
        const char *from = text.data() + 1 + 2 * c;
        unsigned value = 0;
        auto [ptr, ec] = std::from_chars(from, from + 2, value, 16);
        // "8G" parses as 8 but stops after one digit, so the pointer test is what refuses it.
        if (ec != std::errc() || ptr != from + 2)
            return std::nullopt;
        rgb[c] = static_cast<uint8_t>(value);
    }
    return rgb;
}

double curtainSeconds(const std::string &what, const std::string &text)
{
    double value = 0;
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars accepts "inf" and "nan"; NaN would pass both range comparisons, hence isfinite.
    if (ec != std::errc() || ptr != end || !std::isfinite(value) || value <= 0 || value > 3600)
        throw UsageError(what + ": \"" + text + "\" is not a number of seconds above 0 and up to 3600");
    return value;
}
