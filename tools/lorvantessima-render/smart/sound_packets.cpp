#include "smart/sound_packets.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mathematics.h>
}

#include <cstdlib>
#include <cstring>

#include "support/render_error.h"

SoundPacketReader::SoundPacketReader(const InputFile &file, int stream)
    : name_(file.name()), format_(file.readSparse()), stream_(stream)
{
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (static_cast<int>(i) != stream_)
            format_->streams[i]->discard = AVDISCARD_ALL;
    format_.readOnly(stream_);
}

bool SoundPacketReader::next(AVPacket &packet)
{
    for (;;) {
        av_packet_unref(&packet);
        const int r = av_read_frame(format_.get(), &packet);
        if (r == AVERROR(ENOMEM))
            throw RenderError(name_, "out of memory");
        if (r < 0) {
            failed_ = r != AVERROR_EOF;
            return false;
        }
        if (packet.stream_index == stream_)
            return true;
    }
}

int opusPacketSamples(const uint8_t *data, int size)
{
    if (size < 1)
        return 0;
    // RFC 6716, 3.1: the configuration picks the mode and the length of
    // each frame, the last two bits how many frames the packet holds.
    const unsigned config = data[0] >> 3;
    static const int kSilk[4] = {480, 960, 1920, 2880};
    const int perFrame = config < 12   ? kSilk[config & 3]
                         : config < 16 ? ((config & 1) ? 960 : 480)
                                       : 120 << (config & 3);
    int frames = 1;
    switch (data[0] & 3) {
    case 0:
        frames = 1;
        break;
    case 1:
    case 2:
        frames = 2;
        break;
    default:
        if (size < 2)
            return 0;
        frames = data[1] & 63;
    }
    return frames * perFrame;
}

namespace {

// Samples: a packet time, count or clip start beyond this (eight months
// at 48 kHz) is not copied.
constexpr int64_t kFarthest = int64_t(1) << 40;

// True for an AudioSpecificConfig of AAC-LC at `rate` in stereo with
// frames of 1024 samples.
bool isAacLcStereo(const AVCodecParameters &par, int rate)
{
    if (par.codec_id != AV_CODEC_ID_AAC || par.sample_rate != rate || par.ch_layout.nb_channels != 2 ||
        par.extradata_size < 2)
        return false;
    const unsigned bits = AV_RB16(par.extradata);
    const unsigned objectType = bits >> 11, rateIndex = (bits >> 7) & 15, channels = (bits >> 3) & 15;
    const bool shortFrames = (bits >> 2) & 1;
    constexpr unsigned kLowComplexity = 2, kRate48000 = 3, kStereo = 2;
    return objectType == kLowComplexity && rateIndex == kRate48000 && rate == 48000 && channels == kStereo &&
           !shortFrames;
}

// An identification header of Opus in stereo, its two channels as they
// are (mapping family 0), played at the level it was coded at: its
// pre-skip, or -1 where it is not that.
int opusStereoPreSkip(const AVCodecParameters &par)
{
    constexpr int kHeadSize = 19;
    if (par.codec_id != AV_CODEC_ID_OPUS || par.ch_layout.nb_channels != 2 || par.extradata_size < kHeadSize ||
        std::memcmp(par.extradata, "OpusHead", 8) != 0)
        return -1;
    const uint8_t *head = par.extradata;
    const int channels = head[9], gain = static_cast<int16_t>(AV_RL16(head + 16)), family = head[18];
    if (channels != 2 || gain != 0 || family != 0)
        return -1;
    return AV_RL16(head + 10);
}

// The samples a decoder drops from the start of the stream before the
// first it gives: the packet's own say, else the codec's.
int64_t startSkip(const AVPacket &packet, int64_t codecSkip)
{
    size_t size = 0;
    if (const uint8_t *skip = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &size); skip && size >= 4)
        return AV_RL32(skip);
    return codecSkip;
}

// The samples a decoder drops from the end of the packet.
int64_t endSkip(const AVPacket &packet)
{
    size_t size = 0;
    if (const uint8_t *skip = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &size); skip && size >= 8)
        return AV_RL32(skip + 4);
    return 0;
}

}  // namespace

std::optional<SoundPackets> copyableSound(const InputFile &file, const SoundFrames &frames, int rate,
                                          AVCodecID &codec)
{
    InputReader format = file.read();
    const int video = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
    if (stream < 0)
        return std::nullopt;
    const AVStream &sound = *format->streams[stream];
    codec = sound.codecpar->codec_id;
    if (codec != frames.codec)
        return std::nullopt;
    const AVRational timeBase = sound.time_base, sampleTime{1, rate};
    // AAC is copied where it is stamped to the sample; Opus (stamped to the
    // millisecond in WebM) where each packet lies within a tick of where
    // the frames before it end.
    int64_t codecSkip = 0;
    if (codec == AV_CODEC_ID_AAC) {
        if (!isAacLcStereo(*sound.codecpar, rate) || timeBase.num != 1 || timeBase.den != rate)
            return std::nullopt;
    } else if (codec == AV_CODEC_ID_OPUS) {
        codecSkip = opusStereoPreSkip(*sound.codecpar);
        if (codecSkip < 0 || rate != 48000 || timeBase.num <= 0 || timeBase.den <= 0)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    const bool stampedToTheSample = timeBase.num == 1 && timeBase.den == rate;
    format = InputReader();

    SoundPackets packets;
    packets.stream = stream;
    SoundPacketReader reader(file, stream);
    PacketPtr packet(av_packet_alloc());
    if (!packet)
        throw RenderError(file.name(), "out of memory");
    int64_t lastEndSkip = 0;
    while (reader.next(*packet)) {
        // Times far beyond any output's are not copied (nor can the
        // arithmetic on them overflow).
        if (packet->pts == AV_NOPTS_VALUE || (packet->dts != packet->pts && packet->dts != AV_NOPTS_VALUE) ||
            std::llabs(packet->pts) > kFarthest || packets.count >= kFarthest / frames.frame)
            return std::nullopt;
        if (codec == AV_CODEC_ID_OPUS && opusPacketSamples(packet->data, packet->size) != frames.frame)
            return std::nullopt;
        if (packets.count == 0) {
            // The first sample a decoder gives is stamped the packet's time
            // and the samples it drops, in the stream's ticks: so the sound
            // is placed when it is decoded, and the packets from there.
            const int64_t skip = startSkip(*packet, codecSkip);
            const int64_t heardTicks = packet->pts + av_rescale_q(skip, sampleTime, timeBase);
            if (std::llabs(heardTicks) > kFarthest)
                return std::nullopt;
            packets.heard = av_rescale_q(heardTicks, timeBase, sampleTime);
            packets.first = packets.heard - skip;
        } else {
            const int64_t expected = packets.first + packets.count * frames.frame;
            const int64_t off = packet->pts - av_rescale_q(expected, sampleTime, timeBase);
            if (stampedToTheSample ? off != 0 : std::llabs(off) > 1)
                return std::nullopt;
        }
        lastEndSkip = std::min<int64_t>(endSkip(*packet), frames.frame);
        ++packets.count;
    }
    if (reader.failed() || packets.count == 0)
        return std::nullopt;
    packets.end = packets.first + packets.count * frames.frame - lastEndSkip;
    return packets;
}
