// A clip's extent from its head and its tail alone, as players estimate a
// duration: a scan of every packet before the render runs ahead of the
// decoder, and reads again whatever the readers' window (input/read_window.h)
// no longer holds when the decoder gets there.
#ifndef LORVANTESSIMA_RENDER_CLIP_ENDS_H
#define LORVANTESSIMA_RENDER_CLIP_ENDS_H

#include <cstdint>
#include <optional>
#include <string>

#include "input/clip_timeline.h"
#include "input/input_file.h"

// The extent of `stream` of `format`, read from its first packet on, for a
// clip whose container seeks near its end by its index or its times
// (Matroska, MPEG-TS) and that is larger than its readers' window keeps
// for the decoder (`fileSize` bytes): its head and its tail, the result
// endsOnly. Any other clip is read whole, as scanClip. Nothing where the
// seek to the tail failed: the clip is to be scanned whole by a reader
// from its start. Throws as scanClip does.
// Whether scanClipEnds reads only the ends of such a clip.
bool readsEndsOnly(const AVFormatContext &format, int64_t fileSize);

std::optional<ClipExtent> scanClipEnds(AVFormatContext &format, int stream, const std::string &file,
                                       int64_t fileSize);

// The extent of `stream` as `reader`, new, of `file` reads it: by its ends
// as scanClipEnds reads them, those kept for the decoder, which reads the
// tail only at the clip's end; whole through another reader where the seek
// to its tail failed.
ClipExtent scanEnds(InputReader &reader, int stream, const InputFile &file);

#endif
