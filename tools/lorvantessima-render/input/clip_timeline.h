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
struct AVPacket;
struct AVStream;

struct ClipExtent {
    // Packets players show: pre-roll that an edit list cuts is not
    // counted. Where only the clip's ends were read, those counted there.
    int64_t frames = 0;
    int64_t start = 0;   // the earliest of their times, in the stream's time base
    int64_t end = 0;     // where the last of them ends
    // Only the clip's head and tail were read: the packets between are
    // checked for damaged times as the decoder reads them (SpanGuard).
    bool endsOnly = false;
};

// The extent of the packets of one stream, fed one at a time.
class ExtentTally {
public:
    explicit ExtentTally(const AVStream &stream);
    // A packet of any stream; those of others are passed over. False for
    // one of the stream's that carries no time (a raw stream's: it is
    // taken to follow the last).
    bool add(const AVPacket &packet);
    // Packets of the stream counted so far.
    int64_t frames() const { return extent_.frames; }
    // What was added, start and end unset (start >= end) when nothing was.
    ClipExtent extent() const;

private:
    int stream_;
    int64_t guessedDuration_ = 0;  // for packets that carry none
    ClipExtent extent_;
};

// Reads every packet of `stream`, each shown to `watcher` too where one is
// given. Throws RenderError naming `file` when a timestamp lies far outside
// the duration the container states: a damaged timestamp would otherwise
// stretch the clip to hours.
ClipExtent scanClip(AVFormatContext &format, int stream, const std::string &file, PacketWatcher *watcher = nullptr);

// The video's length as the file states it, in seconds: the shortest of
// the track's duration and the movie's, leaving out a movie duration
// guessed from the bit rate; nothing when it states none.
std::optional<double> statedSeconds(const AVFormatContext &format, const AVStream &stream);

// Throws RenderError naming `file` when `extent` spans far beyond the
// duration `format` states for `stream`.
void checkSpan(const AVFormatContext &format, const AVStream &stream, const ClipExtent &extent,
               const std::string &file);

// The clip's frame rate as players state it, or nothing when the container
// leaves it open.
std::optional<FrameRate> clipFrameRate(const AVStream &stream);

#endif
