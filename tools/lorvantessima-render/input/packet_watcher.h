// What else learns from a clip's video packets in the one pass that reads
// them when the clip is opened (--smart's scan of closed groups and
// parameter sets), so that no later stage reads them again for it.
#ifndef LORVANTESSIMA_RENDER_PACKET_WATCHER_H
#define LORVANTESSIMA_RENDER_PACKET_WATCHER_H

#include <functional>
#include <memory>

#include "input/input_file.h"

struct AVPacket;
struct AVStream;

class PacketWatcher {
public:
    virtual ~PacketWatcher() = default;
    // Each packet of the video stream, in the order the file holds them.
    virtual void see(const AVPacket &packet) = 0;
    // Before the first: what of the packets' bytes it never looks into may
    // be left unread by the scan's `reader` (InputReader::readHeadsOnly).
    // True where some is.
    virtual bool prepare(InputReader &reader)
    {
        (void)reader;
        return false;
    }
};

// A watcher for a clip's video stream `video`, or null for none.
using PacketWatchers = std::function<std::shared_ptr<PacketWatcher>(const AVStream &video)>;

#endif
