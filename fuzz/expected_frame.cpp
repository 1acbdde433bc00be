/*
 * Works out the picture a frame request should produce in two ways. Both take the curtain opening
 * from expectedGeometry; referenceFrame then packs the request into a CurtainJob for
 * composeCurtain_C, while modelFrame derives each output pixel itself. Both return width x height
 * x 4 bytes, so their results can be compared byte for byte.
 */
#include "expected_frame.h"

#include <cstring>

#include "support/curtain_model.h"

CurtainGeometry expectedGeometry(double time, double duration, int32_t width)
{
    double q = time / duration;
    q = q * width;
    q = q * 0.5;
    const int32_t centre = width / 2;
    int32_t opening;
    // Written as a negation so that NaN, which fails every ordered comparison, lands here and
    // never reaches the integer cast. For width 9 at half the duration, q is 2.25, so the opening
    // is 2 and the edges are 2 and 6 around centre 4.
    if (!(q > 0.0))
        opening = 0;
    else if (q >= centre)
        opening = centre;
    else
        opening = static_cast<int32_t>(q);
    return CurtainGeometry{centre, centre - opening, centre + opening};
}

std::vector<uint8_t> referenceFrame(const FrameRequest &r)
{
    const size_t bytes = static_cast<size_t>(r.width) * static_cast<size_t>(r.height) * 4;
    std::vector<uint8_t> frame(bytes + 4);
    CurtainJob job;
    job.curtain = r.curtains;
    // The division truncates toward zero, so a stride of 7 steps 4 bytes and -7 steps -4.
    job.curtainStep = 4 * static_cast<ptrdiff_t>(r.curtainStride / 4);
    job.background = r.background;
    job.backgroundStride = r.backgroundStride;
    job.frame = frame.data();
    job.width = r.width;
    job.height = r.height;
    job.geometry = expectedGeometry(r.time, r.duration, r.width);
    if (bytes > 0)
        composeCurtain_C(job);
    frame.resize(bytes);
    return frame;
}

// Input 0's column k is drawn at k - opening (left of the centre) or at
// k + opening (right of it), weighted by its distance from the centre.
std::vector<uint8_t> modelFrame(const FrameRequest &r)
{
    static const uint8_t kWeights[] = {51, 102, 153, 204};
    const CurtainGeometry g = expectedGeometry(r.time, r.duration, r.width);
    const int32_t opening = g.centre - g.leftEdge;
    const int64_t curtainStep = r.curtainStride / 4 * 4;
    std::vector<uint8_t> frame(static_cast<size_t>(r.width) * static_cast<size_t>(r.height) * 4);
    for (int32_t y = 0; y < r.height && r.width > 0; ++y) {
        const uint8_t *background = r.background + static_cast<int64_t>(y) * r.backgroundStride;
        const uint8_t *curtains = r.curtains + y * curtainStep;
        for (int32_t x = 0; x < r.width; ++x) {
            uint8_t *out = &frame[(static_cast<size_t>(y) * r.width + x) * 4];
            // All four bytes come from the background first; the blend below touches bytes 0 to 2,
            // so byte 3 stays as copied.
            std::memcpy(out, background + 4 * x, 4);
            int32_t source = -1;
            if (x + opening < g.centre)
                source = x + opening;
            else if (x - opening > g.centre)
                source = x - opening;
            if (source < 0)
                continue;
            const int32_t distance = source < g.centre ? g.centre - source : source - g.centre;
            // A drawn source is never the centre column itself, so distance is at least 1 and the
            // index cannot fall below 0.
            const uint8_t weight = distance >= 5 ? 255 : kWeights[distance - 1];
            for (int k = 0; k < 3; ++k)
                out[k] = modelBlendByte(out[k], curtains[4 * source + k], weight);
        }
    }
    return frame;
}
