/*
 * Settles which colour a decoded frame has when its tags may be partly missing, and which colour
 * the output is tagged with. colourOf fills a Colour from the frame, choosing the matrix first
 * because the fallbacks for primaries and transfer depend on it. refuseHdr, tagFrame and
 * outputColour then work from that Colour and not from the frame's raw tags, and swsColourSpace
 * maps a matrix to libswscale's constant.
 */
#include "input/colour_tags.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "support/render_error.h"

namespace {

bool jpegRange(AVPixelFormat f)
{
    return f == AV_PIX_FMT_YUVJ420P || f == AV_PIX_FMT_YUVJ422P || f == AV_PIX_FMT_YUVJ444P ||
           f == AV_PIX_FMT_YUVJ440P || f == AV_PIX_FMT_YUVJ411P;
}

bool isBt601(AVColorSpace m)
{
    return m == AVCOL_SPC_SMPTE170M || m == AVCOL_SPC_BT470BG;
}

}  // namespace

Colour colourOf(const AVFrame &frame)
{
    Colour c;
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    // Formats with fewer than three components, such as grey, count as RGB too: they have no
    // chroma for a matrix to act on.
    c.rgb = descriptor && ((descriptor->flags & AV_PIX_FMT_FLAG_RGB) || descriptor->nb_components < 3);
    // An RGB matrix tag counts as no tag, so a YUV frame carrying one gets its matrix from its
    // height.
    const bool tagged = frame.colorspace != AVCOL_SPC_UNSPECIFIED && frame.colorspace != AVCOL_SPC_RESERVED &&
                        frame.colorspace != AVCOL_SPC_RGB;
    c.matrix = tagged ? frame.colorspace : frame.height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    c.fullRange = frame.color_range == AVCOL_RANGE_JPEG || jpegRange(static_cast<AVPixelFormat>(frame.format));
    const bool sd = isBt601(c.matrix);
    // An untagged frame of 576 lines gets the SMPTE 170M matrix above, and so SMPTE 170M primaries
    // and transfer here; BT.470BG primaries follow only from a BT.470BG matrix tag.
    c.primaries = frame.color_primaries != AVCOL_PRI_UNSPECIFIED && frame.color_primaries != AVCOL_PRI_RESERVED &&
                          frame.color_primaries != AVCOL_PRI_RESERVED0
                      ? frame.color_primaries
                  : c.matrix == AVCOL_SPC_BT470BG ? AVCOL_PRI_BT470BG
                  : sd                            ? AVCOL_PRI_SMPTE170M
                                                  : AVCOL_PRI_BT709;
    c.transfer = frame.color_trc != AVCOL_TRC_UNSPECIFIED && frame.color_trc != AVCOL_TRC_RESERVED &&
                         frame.color_trc != AVCOL_TRC_RESERVED0
                     ? frame.color_trc
                 : sd ? AVCOL_TRC_SMPTE170M
                      : AVCOL_TRC_BT709;
    return c;
}

void refuseHdr(const Colour &colour, const std::string &file)
{
    // Only the transfer decides: BT.2020 primaries or matrix with an ordinary transfer pass.
    const char *kind = colour.transfer == AVCOL_TRC_SMPTE2084      ? "PQ"
                       : colour.transfer == AVCOL_TRC_ARIB_STD_B67 ? "HLG"
                                                                    : nullptr;
    if (kind)
        throw RenderError(file, std::string("is HDR video (") + kind +
                                    " transfer): it would need tone mapping to SDR, which this tool does not do");
}

void tagFrame(AVFrame &frame, const Colour &colour)
{
    if (colour.rgb)
        return;
    frame.colorspace = colour.matrix;
    frame.color_range = colour.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
}

// Any matrix other than the two BT.601 ones, BT.2020 included, gives BT.709 tags with only the
// range carried over.
Colour outputColour(const Colour &input0)
{
    Colour out;  // BT.709, limited
    if (input0.rgb)
        return out;
    out.fullRange = input0.fullRange;
    if (isBt601(input0.matrix)) {
        out.matrix = input0.matrix;
        out.primaries = input0.primaries == AVCOL_PRI_BT470BG ? AVCOL_PRI_BT470BG : AVCOL_PRI_SMPTE170M;
        out.transfer = AVCOL_TRC_SMPTE170M;
    }
    return out;
}

int swsColourSpace(AVColorSpace matrix)
{
    switch (matrix) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    // Both BT.601 matrices land here, as does any matrix not listed.
    default: return SWS_CS_ITU601;
    }
}
