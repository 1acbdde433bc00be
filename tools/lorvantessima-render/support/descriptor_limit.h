// The open files a render may hold. An edit holds each input's file open
// from its check before any work to its turn, so a timelapse of 1500
// photos needs 1500 descriptors: more than the usual soft limit of 1024,
// which a process may raise up to its hard limit itself.
#ifndef LORVANTESSIMA_RENDER_DESCRIPTOR_LIMIT_H
#define LORVANTESSIMA_RENDER_DESCRIPTOR_LIMIT_H

#include <cstdint>
#include <cstddef>

// Descriptors a render takes besides its inputs' files: standard streams,
// the output and its temporary files, the filter library, the music, and
// what FFmpeg and the encoders open of their own.
constexpr size_t kDescriptorsBeyondInputs = 32;

// Raises the soft limit on open files to the hard one; where it cannot
// be raised it is left as it is.
void raiseDescriptorLimit();

// Throws RenderError, naming the limit (not a file), when the descriptors
// open now, `inputs` files held open at once and kDescriptorsBeyondInputs
// more pass the soft limit.
void checkDescriptorLimit(size_t inputs);

#endif
