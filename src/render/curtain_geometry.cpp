#include "curtain_job.h"

CurtainGeometry curtainGeometry(double time, double duration, int32_t width)
{
    double q = time / duration;
    q = q * static_cast<double>(width);
    q = q * 0.5;

    const int32_t centre = width / 2;
    if (!(q > 0.0))  // negative or NaN; (-1, 0] truncates to 0 anyway
        q = 0.0;
    if (q > centre)  // past the duration the frame is input 1 at any opening >= centre
        q = centre;
    const int32_t opening = static_cast<int32_t>(q);

    CurtainGeometry g;
    g.centre = centre;
    g.leftEdge = centre - opening;   // >= 0
    g.rightEdge = centre + opening;  // <= 2 x centre <= width
    return g;
}

uint8_t edgeWeight(int32_t distance)
{
    if (distance >= 5)
        return 255;
    return static_cast<uint8_t>(255.0 * (distance / 5.0));  // 51, 102, 153, 204
}
