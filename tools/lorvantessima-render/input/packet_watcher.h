// What else learns from a clip's video packets in the one pass that reads
// them when the clip is opened (--smart's scan of closed groups and
// parameter sets), so that no later stage reads them again for it.
#ifndef LORVANTESSIMA_RENDER_PACKET_WATCHER_H
#define LORVANTESSIMA_RENDER_PACKET_WATCHER_H

#include <functional>
#include <memory>

struct AVPacket;
struct AVStream;

class PacketWatcher {
public:
    virtual ~PacketWatcher() = default;
    // Each packet of the video stream, in the order the file holds them.
    virtual void see(const AVPacket &packet) = 0;
};

// A watcher for a clip's video stream `video`, or null for none.
using PacketWatchers = std::function<std::shared_ptr<PacketWatcher>(const AVStream &video)>;

#endif
