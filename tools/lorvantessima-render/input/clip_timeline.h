// What a clip's container says about its video, read from the packets
// alone (nothing is decoded).
#ifndef LORVANTESSIMA_RENDER_CLIP_TIMELINE_H
#define LORVANTESSIMA_RENDER_CLIP_TIMELINE_H

#include <cstdint>
#include <optional>
#include <string>

#include "input/packet_watcher.h"
#include "timeline/frame_rate.h"

struct AVFormatContext;
struct AVStream;

struct ClipExtent {
    int64_t frames = 0;  // packets players show: pre-roll that an edit list cuts is not counted
    int64_t start = 0;   // the earliest of their times, in the stream's time base
    int64_t end = 0;     // where the last of them ends
};

// Reads every packet of `stream`, each shown to `watcher` too where one is
// given. Throws RenderError naming `file` when a timestamp lies far outside
// the duration the container states: a damaged timestamp would otherwise
// stretch the clip to hours.
ClipExtent scanClip(AVFormatContext &format, int stream, const std::string &file, PacketWatcher *watcher = nullptr);

// The clip's frame rate as players state it, or nothing when the container
// leaves it open.
std::optional<FrameRate> clipFrameRate(const AVStream &stream);

#endif
