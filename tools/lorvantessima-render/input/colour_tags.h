// A picture's colour as its tags say or as players assume: the YUV matrix,
// the range, the primaries and the transfer. Pictures are converted to RGB
// by these and the output is tagged with input 0's.
#ifndef LORVANTESSIMA_RENDER_COLOUR_TAGS_H
#define LORVANTESSIMA_RENDER_COLOUR_TAGS_H

#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVFrame;

struct Colour {
    bool rgb = false;  // stored as RGB: the matrix means nothing
    AVColorSpace matrix = AVCOL_SPC_BT709;
    bool fullRange = false;
    AVColorPrimaries primaries = AVCOL_PRI_BT709;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_BT709;
};

// The colour of a decoded frame. Untagged video is BT.601 below 720 lines
// and BT.709 from 720 lines, as players take it; untagged primaries and
// transfer follow the matrix.
Colour colourOf(const AVFrame &frame);

// Throws RenderError naming `file` for HDR (PQ or HLG transfer): its
// pictures would need tone mapping to look right in 8-bit SDR.
void refuseHdr(const Colour &colour, const std::string &file);

// Sets the frame's own tags to what colourOf found, so that the RGB
// conversion reads it that way.
void tagFrame(AVFrame &frame, const Colour &colour);

// What the output is tagged with, after input 0 of colour `input0`:
// BT.601 or BT.709, the range as it is. RGB pictures give BT.709 limited.
Colour outputColour(const Colour &input0);

// libswscale's coefficient table for a matrix (SWS_CS_*).
int swsColourSpace(AVColorSpace matrix);

#endif
