// Where FFmpeg reads an input from. A file is read by its name, as often
// as it is opened; a pipe (a FIFO, standard input as "-") can be read only
// once, so its bytes are read into an unlinked temporary file first, which
// then reads like any other.
#ifndef LORVANTESSIMA_RENDER_INPUT_SOURCE_H
#define LORVANTESSIMA_RENDER_INPUT_SOURCE_H

#include <string>

struct AVFormatContext;

// The URL FFmpeg opens for the input named `file`. Throws RenderError
// naming it when a pipe cannot be read, and stops (std::runtime_error)
// on an interruption while it waits for one.
std::string inputUrl(const std::string &file);

// A format context for reading, with the interrupt callback that ends a
// blocked read once SIGINT or SIGTERM has come; null when out of memory.
AVFormatContext *newInputContext();

#endif
