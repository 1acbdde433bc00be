/*
 * Widens a clip's known time span by each packet that falls outside it, and has checkSpan judge
 * the widened span.
 */
#include "input/span_guard.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <utility>

SpanGuard::SpanGuard(const AVFormatContext &format, const AVStream &stream, const ClipExtent &extent,
                     std::string file)
    : format_(format), stream_(stream), seen_(extent), file_(std::move(file))
{
}

void SpanGuard::see(const AVPacket &packet)
{
    if (packet.stream_index != stream_.index || (packet.flags & AV_PKT_FLAG_DISCARD))
        return;
    // The decoding time stands in for a missing presentation time; with neither, the packet says
    // nothing about the span.
    const int64_t ts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if (ts == AV_NOPTS_VALUE)
        return;
    // An unknown duration counts as 0, so the packet ends where it starts.
    const int64_t end = ts + (packet.duration > 0 ? packet.duration : 0);
    if (ts >= seen_.start && end <= seen_.end)
        return;  // within what is known: nothing to check again
    seen_.start = std::min(seen_.start, ts);
    seen_.end = std::max(seen_.end, end);
    checkSpan(format_, stream_, seen_, file_);
}
