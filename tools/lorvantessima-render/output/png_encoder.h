// Pictures to PNG files' bytes, through FFmpeg's PNG encoder: RGBA, 8 bits
// a channel, exactly the picture's bytes.
#ifndef LORVANTESSIMA_RENDER_PNG_ENCODER_H
#define LORVANTESSIMA_RENDER_PNG_ENCODER_H

#include <string>
#include <vector>

#include "support/rgba_picture.h"

// `file` names the output in messages. Safe to call from several threads.
std::vector<uint8_t> encodePng(const Picture &picture, const std::string &file);

#endif
