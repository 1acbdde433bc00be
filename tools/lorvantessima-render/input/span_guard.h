// The far-out timestamp check of a clip whose scan read only its ends
// (input/clip_ends.h), made on the packets between as the decoder reads
// them: a damaged time there stops the render as the scan would have
// stopped it, rather than stretch the clip to hours.
#ifndef LORVANTESSIMA_RENDER_SPAN_GUARD_H
#define LORVANTESSIMA_RENDER_SPAN_GUARD_H

#include <string>

#include "input/clip_timeline.h"
#include "input/packet_watcher.h"

class SpanGuard final : public PacketWatcher {
public:
    // `format` and its `stream` outlive the guard; `extent` is what the
    // scan of the clip's ends found.
    SpanGuard(const AVFormatContext &format, const AVStream &stream, const ClipExtent &extent, std::string file);
    // Throws RenderError naming the file as checkSpan does.
    void see(const AVPacket &packet) override;

private:
    const AVFormatContext &format_;
    const AVStream &stream_;
    ClipExtent seen_;
    std::string file_;
};

#endif
