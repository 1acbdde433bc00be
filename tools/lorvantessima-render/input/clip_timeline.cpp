#include "input/clip_timeline.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "support/ffmpeg_ptr.h"
#include "support/render_error.h"

namespace {

// A clip may run this much past the duration its container states before
// its timestamps are taken for damaged: far beyond the rounding of any
// container, short of anything a viewer would call the same clip.
double allowedOverrun(double statedSeconds)
{
    return std::max(1.0, statedSeconds * 0.25);
}

double secondsIn(int64_t ticks, AVRational timeBase)
{
    return static_cast<double>(ticks) * timeBase.num / timeBase.den;
}

std::string secondsText(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3g s", s);
    return text;
}

}  // namespace

// The shortest of the two: a damaged time base stretches the one and not
// the other.
std::optional<double> statedSeconds(const AVFormatContext &format, const AVStream &stream)
{
    std::optional<double> stated;
    if (stream.duration > 0 && stream.duration != AV_NOPTS_VALUE)
        stated = secondsIn(stream.duration, stream.time_base);
    if (format.duration > 0 && format.duration != AV_NOPTS_VALUE &&
        av_fmt_ctx_get_duration_estimation_method(&format) != AVFMT_DURATION_FROM_BITRATE) {
        const double movie = static_cast<double>(format.duration) / AV_TIME_BASE;
        stated = std::min(stated.value_or(movie), movie);
    }
    return stated;
}

ExtentTally::ExtentTally(const AVStream &stream) : stream_(stream.index)
{
    for (AVRational rate : {stream.avg_frame_rate, stream.r_frame_rate})
        if (guessedDuration_ <= 0 && rate.num > 0 && rate.den > 0)
            guessedDuration_ = av_rescale_q(1, av_inv_q(rate), stream.time_base);
    extent_.start = std::numeric_limits<int64_t>::max();
    extent_.end = std::numeric_limits<int64_t>::min();
}

bool ExtentTally::add(const AVPacket &packet)
{
    // Pre-roll before an edit list's start is decoded but never shown.
    if (packet.stream_index != stream_ || (packet.flags & AV_PKT_FLAG_DISCARD))
        return true;
    // A raw stream's packets carry no times: each follows the last.
    int64_t ts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    const bool timed = ts != AV_NOPTS_VALUE;
    if (!timed)
        ts = extent_.frames == 0 ? 0 : extent_.end;
    ++extent_.frames;
    const int64_t duration = packet.duration > 0 ? packet.duration : guessedDuration_;
    extent_.start = std::min(extent_.start, ts);
    extent_.end = std::max(extent_.end, ts + duration);
    return timed;
}

ClipExtent ExtentTally::extent() const
{
    return extent_;
}

void checkSpan(const AVFormatContext &format, const AVStream &stream, const ClipExtent &extent,
               const std::string &file)
{
    if (extent.start >= extent.end)
        return;
    const std::optional<double> stated = statedSeconds(format, stream);
    const double spanned = secondsIn(extent.end - extent.start, stream.time_base);
    if (stated && spanned > *stated + allowedOverrun(*stated))
        throw RenderError(file, "has frame times spread over " + secondsText(spanned) +
                                    " in a clip of " + secondsText(*stated) +
                                    ": a timestamp is damaged");
}

ClipExtent scanClip(AVFormatContext &format, int streamIndex, const std::string &file, PacketWatcher *watcher)
{
    const AVStream &stream = *format.streams[streamIndex];
    ExtentTally tally(stream);
    const PacketPtr packet(av_packet_alloc());
    if (!packet)
        throw RenderError(file, "out of memory");
    while (av_read_frame(&format, packet.get()) >= 0) {
        if (watcher && packet->stream_index == streamIndex)
            watcher->see(*packet);
        tally.add(*packet);
        av_packet_unref(packet.get());
    }
    const ClipExtent extent = tally.extent();
    checkSpan(format, stream, extent, file);
    return extent;
}

std::optional<FrameRate> clipFrameRate(const AVStream &stream)
{
    // The average over the clip is what it plays at. A phone's clip of
    // varying frame times averages a little off its rate: within 1% of the
    // standard rate its frames keep (the base rate), or else of any
    // standard rate, it is taken for that one, as editors take it. The base
    // rate alone, a guess from the first frames, serves containers without
    // an average.
    const AVRational average = stream.avg_frame_rate, base = stream.r_frame_rate;
    const std::optional<FrameRate> baseRate = standardRateNear(base.num, base.den, 0.0005);
    if (baseRate && average.num > 0 && average.den > 0 &&
        std::fabs(av_q2d(average) / baseRate->perSecond() - 1) <= 0.01)
        return baseRate;
    if (std::optional<FrameRate> near = standardRateNear(average.num, average.den, 0.01))
        return near;
    if (baseRate)
        return baseRate;
    for (AVRational rate : {average, base})
        if (std::optional<FrameRate> stated = statedFrameRate(rate.num, rate.den))
            return stated;
    return std::nullopt;
}
