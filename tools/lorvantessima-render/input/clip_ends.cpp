#include "input/clip_ends.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>

#include "input/read_window.h"
#include "support/ffmpeg_ptr.h"
#include "support/render_error.h"

namespace {

// The head: the first frames' times, and little enough for the decoder to
// find in the window when it starts.
constexpr int64_t kHeadBytes = int64_t(256) << 10;
// The tail reaches back from its end twice as many frames as the decoder
// holds back for reordering and two more, so that every packet before it
// ends before the tail does: a packet is shown at most as many frames
// after the one decoded with it as the decoder holds back.
int64_t tailFrames(const AVStream &stream)
{
    return 2 * (std::max(0, stream.codecpar->video_delay) + 1) + 2;
}

// MPEG-TS is read from this far before its end at first, twice as far
// each time the tail is too short.
constexpr int64_t kTailBytes = int64_t(256) << 10;

bool seeksToTail(const AVFormatContext &format)
{
    const std::string name = format.iformat->name;
    return name == "matroska,webm" || name == "mpegts";
}

// MPEG-TS is found again from any byte (its own duration estimate reads
// its tail so); Matroska from a key frame its index names.
bool seeksByBytes(const AVFormatContext &format)
{
    return std::string(format.iformat->name) == "mpegts";
}

// A frame's ticks in `stream`'s time base, at the rate it states.
int64_t frameTicks(const AVStream &stream)
{
    for (AVRational rate : {stream.avg_frame_rate, stream.r_frame_rate})
        if (rate.num > 0 && rate.den > 0)
            return std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), stream.time_base));
    return 0;
}

// The rest of the packets into `tally`, and the whole extent checked.
ClipExtent readRest(AVFormatContext &format, const AVStream &stream, ExtentTally &tally, AVPacket &packet,
                    const std::string &file)
{
    while (av_read_frame(&format, &packet) >= 0) {
        tally.add(packet);
        av_packet_unref(&packet);
    }
    const ClipExtent extent = tally.extent();
    checkSpan(format, stream, extent, file);
    return extent;
}

// The packets of `stream` from where a seek landed to the end, those
// before byte `from` left out (a packet begun before the seek): nothing
// when one carries no time, or when they reach less than `span` back from
// their end.
std::optional<ClipExtent> readTail(AVFormatContext &format, const AVStream &stream, int64_t from, int64_t span,
                                   AVPacket &packet)
{
    ExtentTally tail(stream);
    std::optional<int64_t> first;  // the tail's first decode time
    bool untimed = false;
    while (av_read_frame(&format, &packet) >= 0) {
        const bool ours = packet.stream_index == stream.index && !(packet.flags & AV_PKT_FLAG_DISCARD);
        if (ours && packet.pos >= 0 && packet.pos < from) {
            av_packet_unref(&packet);
            continue;
        }
        if (ours && !first)
            first = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
        untimed = untimed || !tail.add(packet);
        av_packet_unref(&packet);
    }
    const ClipExtent extent = tail.extent();
    if (untimed || !first || *first == AV_NOPTS_VALUE || extent.frames == 0 || extent.end - *first < span)
        return std::nullopt;
    return extent;
}

}  // namespace

bool readsEndsOnly(const AVFormatContext &format, int64_t fileSize)
{
    return fileSize > ReadWindow::kWholeFileBytes && seeksToTail(format) && format.pb && (format.pb->seekable & AVIO_SEEKABLE_NORMAL);
}

std::optional<ClipExtent> scanClipEnds(AVFormatContext &format, int streamIndex, const std::string &file,
                                       int64_t fileSize)
{
    if (!readsEndsOnly(format, fileSize))
        return scanClip(format, streamIndex, file);
    const AVStream &stream = *format.streams[streamIndex];
    const PacketPtr packet(av_packet_alloc());
    if (!packet)
        throw RenderError(file, "out of memory");

    ExtentTally head(stream);
    bool headRead = false;
    while (av_read_frame(&format, packet.get()) >= 0) {
        const bool timed = head.add(*packet);
        av_packet_unref(packet.get());
        if (!timed)  // a raw stream's packets follow one another: counted, every one
            return readRest(format, stream, head, *packet, file);
        if (head.frames() >= 2 && avio_tell(format.pb) >= kHeadBytes) {
            headRead = true;
            break;
        }
    }
    if (!headRead) {  // the head was the whole clip
        const ClipExtent extent = head.extent();
        checkSpan(format, stream, extent, file);
        return extent;
    }
    const ClipExtent first = head.extent();
    const int64_t headEnd = avio_tell(format.pb);
    const int64_t tailSpan = tailFrames(stream) * frameTicks(stream);
    const std::optional<double> stated = statedSeconds(format, stream);
    if (tailSpan <= 0)
        return readRest(format, stream, head, *packet, file);
    std::optional<ClipExtent> tail;
    if (seeksByBytes(format)) {
        for (int64_t back = kTailBytes; !tail; back *= 2) {
            const int64_t from = fileSize - back;
            if (from <= headEnd)  // no tail long enough apart from the head: read whole
                return std::nullopt;
            if (av_seek_frame(&format, -1, from, AVSEEK_FLAG_BYTE) < 0)
                return std::nullopt;
            tail = readTail(format, stream, from, tailSpan, *packet);
        }
    } else {
        if (!stated)  // without a duration the tail cannot be found
            return readRest(format, stream, head, *packet, file);
        const int64_t target =
            first.start + av_rescale_q(std::llround(*stated * AV_TIME_BASE), AV_TIME_BASE_Q, stream.time_base) -
            tailSpan;
        if (target <= first.end + tailSpan)
            return readRest(format, stream, head, *packet, file);
        if (av_seek_frame(&format, streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0)
            return std::nullopt;
        // A duration stated too long, a seek that landed late: the tail is
        // too short, and the end may lie among the packets not read.
        tail = readTail(format, stream, 0, tailSpan, *packet);
        if (!tail)
            return std::nullopt;
    }
    const ClipExtent &last = *tail;
    ClipExtent extent;
    extent.frames = first.frames + last.frames;
    extent.start = std::min(first.start, last.start);
    extent.end = std::max(first.end, last.end);
    extent.endsOnly = true;
    checkSpan(format, stream, extent, file);
    return extent;
}

ClipExtent scanEnds(InputReader &reader, int stream, const InputFile &file)
{
    const int64_t size = reader->pb ? avio_size(reader->pb) : 0;
    reader.keepWhatItReads(readsEndsOnly(*reader, size));
    if (std::optional<ClipExtent> extent = scanClipEnds(*reader, stream, file.name(), size))
        return *extent;
    InputReader whole = file.read();
    return scanClip(*whole, stream, file.name());
}
