// The packets of a file's sound that the reader of its video passes by,
// handed to the reader of the sound: where the sound's own reader cannot
// leave the video's bytes unread (Matroska, MPEG-TS), it would read the
// file again wherever it falls further behind the video than the readers'
// window reaches (an encoder's look-ahead holds the sound back by seconds).
// The sound's reader takes a packet from here only where the packets here
// run on without a gap from the last one it has, and reads the file itself
// elsewhere: it gets every packet as its own reading would give it.
#ifndef LORVANTESSIMA_RENDER_PACKET_RELAY_H
#define LORVANTESSIMA_RENDER_PACKET_RELAY_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

struct AVPacket;

// A packet's place in its stream: where it starts in the file, and how
// many packets before it start there too (a block of several frames, a
// packet a parser cut in several).
struct PacketMark {
    int64_t position = -1;
    int same = 0;
    bool operator<(const PacketMark &o) const
    {
        return position < o.position || (position == o.position && same < o.same);
    }
    bool known() const { return position >= 0; }
};

// Counts the marks of one stream's packets as they come, in file order.
class PacketMarks {
public:
    PacketMark next(const AVPacket &packet);
    void restart() { last_ = PacketMark{}; }

private:
    PacketMark last_;
};

class PacketRelay {
public:
    // What is kept for a stream at most, in packets' bytes: a minute of
    // AAC, five seconds of 16-bit stereo PCM. Beyond it the oldest go.
    static constexpr size_t kMostBytes = size_t(1) << 20;

    PacketRelay() = default;
    PacketRelay(const PacketRelay &) = delete;
    PacketRelay &operator=(const PacketRelay &) = delete;
    ~PacketRelay();

    // One reader at a time gives: true when it is the one. What it gives
    // is kept whether or not a taker has come yet (the sound of an edit's
    // clip opens as the mix reaches it, seconds after its video) and after
    // it stops, until it seeks, another starts or a taker stops with no
    // giver left.
    bool startGiving();
    void stopGiving();
    void stopTaking();
    // The giver's packet, of any stream, and its place in its stream.
    void give(const AVPacket &packet, PacketMark mark);
    // The giver seeks: what it gave no longer runs on to what it gives next.
    void restart();
    // The giver has read to the file's end.
    void ended();

    enum class Taken { Packet, End, Nothing };
    // The packet of `stream` after the one at `after` into `into` and its
    // place into `mark`; End where the giver read to the end and none comes
    // after it; Nothing where what is kept does not run on from it.
    Taken take(int stream, PacketMark after, AVPacket &into, PacketMark &mark);

private:
    struct Entry {
        AVPacket *packet;
        PacketMark mark;
    };
    struct Queue {
        std::deque<Entry> entries;
        size_t bytes = 0;
        // Every packet from this place on is kept or was taken; unknown
        // before the first since the giver started.
        PacketMark from;
        PacketMark last;  // the last given
        bool ended = false;
    };
    void clear();
    static void drop(Queue &queue);  // the oldest

    std::mutex mutex_;
    std::map<int, Queue> queues_;
    bool giving_ = false;
};

#endif
