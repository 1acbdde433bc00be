// Pictures to PNG files' bytes, through FFmpeg's PNG encoder: RGBA, 8 bits
// a channel, exactly the picture's bytes.
#ifndef LORVANTESSIMA_RENDER_PNG_ENCODER_H
#define LORVANTESSIMA_RENDER_PNG_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/rgba_picture.h"

// `file` names the output in messages. Safe to call from several threads.
std::vector<uint8_t> encodePng(const Picture &picture, const std::string &file);
// The same bytes handed to `write` straight from the encoder, not copied
// first: for a contact sheet, whose PNG may be as large as its pixels.
void encodePng(const Picture &picture, const std::string &file,
               const std::function<void(const uint8_t *, size_t)> &write);

#endif
