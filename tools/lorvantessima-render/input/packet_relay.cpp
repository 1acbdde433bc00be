#include "input/packet_relay.h"

extern "C" {
#include <libavcodec/packet.h>
}

PacketMark PacketMarks::next(const AVPacket &packet)
{
    // A parser that cuts one of the container's packets into several (an
    // MPEG-TS packet of AAC frames) leaves the ones after the first without
    // a position: they follow it.
    if (packet.pos < 0)
        return last_ = last_.known() ? PacketMark{last_.position, last_.same + 1} : PacketMark{};
    last_ = PacketMark{packet.pos, packet.pos == last_.position ? last_.same + 1 : 0};
    return last_;
}

PacketRelay::~PacketRelay()
{
    clear();
}

bool PacketRelay::startGiving()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (giving_)
        return false;
    giving_ = true;
    clear();
    return true;
}

void PacketRelay::stopGiving()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // What it gave stays for the taker, which the encoder holds back
    // seconds behind the video that has ended.
    giving_ = false;
}

void PacketRelay::stopTaking()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!giving_)
        clear();
}

void PacketRelay::restart()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    clear();
}

void PacketRelay::ended()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto &[stream, queue] : queues_)
        queue.ended = queue.from.known();
}

void PacketRelay::give(const AVPacket &packet, PacketMark mark)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    Queue &queue = queues_[packet.stream_index];
    if (!mark.known() || (queue.last.known() && !(queue.last < mark))) {
        // A place that cannot be told, or out of order: what is kept no
        // longer runs on.
        while (!queue.entries.empty())
            drop(queue);
        queue.from = queue.last = PacketMark{};
        return;
    }
    AVPacket *kept = av_packet_clone(&packet);
    if (!kept) {  // a gap: the taker reads from before it itself
        while (!queue.entries.empty())
            drop(queue);
        queue.from = queue.last = PacketMark{};
        return;
    }
    if (!queue.from.known())
        queue.from = mark;
    queue.last = mark;
    queue.entries.push_back(Entry{kept, mark});
    queue.bytes += static_cast<size_t>(packet.size);
    while (queue.bytes > kMostBytes && queue.entries.size() > 1) {
        drop(queue);
        queue.from = queue.entries.front().mark;
    }
}

PacketRelay::Taken PacketRelay::take(int stream, PacketMark after, AVPacket &into, PacketMark &mark)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    auto found = queues_.find(stream);
    if (found == queues_.end() || !after.known())
        return Taken::Nothing;
    Queue &queue = found->second;
    // Only where the taker's last packet lies in what runs on without a gap.
    if (!queue.from.known() || after < queue.from)
        return Taken::Nothing;
    while (!queue.entries.empty() && !(after < queue.entries.front().mark))
        drop(queue);
    if (queue.entries.empty())
        return queue.ended ? Taken::End : Taken::Nothing;
    Entry next = queue.entries.front();
    queue.entries.pop_front();
    queue.bytes -= static_cast<size_t>(next.packet->size);
    av_packet_move_ref(&into, next.packet);
    av_packet_free(&next.packet);
    mark = next.mark;
    return Taken::Packet;
}

void PacketRelay::drop(Queue &queue)
{
    Entry &oldest = queue.entries.front();
    queue.bytes -= static_cast<size_t>(oldest.packet->size);
    av_packet_free(&oldest.packet);
    queue.entries.pop_front();
}

void PacketRelay::clear()
{
    for (auto &[stream, queue] : queues_) {
        while (!queue.entries.empty())
            drop(queue);
        queue.from = queue.last = PacketMark{};
        queue.ended = false;
    }
}
