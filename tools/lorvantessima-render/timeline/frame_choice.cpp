#include "timeline/frame_choice.h"

bool laterFrameIsNearer(double at, double earlier, double later, double tick)
{
    // Each time is rounded by up to half a tick; the margin is for the
    // rounding of these doubles.
    return (at - earlier) - (later - at) > tick + 1e-9;
}

std::vector<std::size_t> framesShown(const std::vector<double> &frameTimes, const std::vector<double> &outputTimes,
                                     double tick)
{
    std::vector<std::size_t> shown;
    std::size_t current = 0;
    for (double at : outputTimes) {
        while (current + 1 < frameTimes.size() &&
               laterFrameIsNearer(at, frameTimes[current], frameTimes[current + 1], tick))
            ++current;
        shown.push_back(current);
    }
    return shown;
}
