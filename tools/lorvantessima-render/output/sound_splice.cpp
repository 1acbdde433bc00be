#include "output/sound_splice.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
}

#include <cmath>
#include <cstring>
#include <optional>

#include "support/render_error.h"

SoundPacketReader::SoundPacketReader(const InputFile &file, int stream)
    : name_(file.name()), format_(file.read()), stream_(stream)
{
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (static_cast<int>(i) != stream_)
            format_->streams[i]->discard = AVDISCARD_ALL;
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

namespace {

// Samples: a packet time, count or clip start beyond this (eight months
// at 48 kHz) is not copied.
constexpr int64_t kFarthest = int64_t(1) << 40;

// What a clip's sound packets say of it.
struct SoundPackets {
    int stream = -1;
    int64_t first = 0;  // the first packet's time, in samples
    int64_t heard = 0;  // the first sample a decoder gives (after its start-up samples)
    int64_t count = 0;
};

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

// The packets of the sound the mix takes from `file` (the stream a player
// picks), if they can be copied: AAC-LC at `rate` in stereo, stamped a tick
// a sample, one frame after another without a gap.
std::optional<SoundPackets> copyableSound(const InputFile &file, int rate)
{
    InputReader format = file.read();
    const int video = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
    if (stream < 0)
        return std::nullopt;
    const AVStream &sound = *format->streams[stream];
    if (!isAacLcStereo(*sound.codecpar, rate) || sound.time_base.num != 1 || sound.time_base.den != rate)
        return std::nullopt;
    format = InputReader();

    SoundPackets packets;
    packets.stream = stream;
    SoundPacketReader reader(file, stream);
    PacketPtr packet(av_packet_alloc());
    if (!packet)
        throw RenderError(file.name(), "out of memory");
    while (reader.next(*packet)) {
        // Times far beyond any output's are not copied (nor can the
        // arithmetic on them overflow).
        if (packet->pts == AV_NOPTS_VALUE || packet->dts != packet->pts || std::llabs(packet->pts) > kFarthest ||
            packets.count >= kFarthest / kAacFrame)
            return std::nullopt;
        if (packets.count == 0) {
            packets.first = packets.heard = packet->pts;
            size_t size = 0;
            if (const uint8_t *skip = av_packet_get_side_data(packet.get(), AV_PKT_DATA_SKIP_SAMPLES, &size);
                skip && size >= 4)
                packets.heard += AV_RL32(skip);
        } else if (packet->pts != packets.first + packets.count * kAacFrame) {
            return std::nullopt;
        }
        ++packets.count;
    }
    if (reader.failed() || packets.count == 0)
        return std::nullopt;
    return packets;
}

// What moves a clip's packet times onto its sound's own timeline (sample 0
// at its first video frame), placed as its decoded sound is placed
// (input/audio_source): by the first sample a decoder gives.
int64_t clipShift(const SoundPackets &packets, double videoStart, int rate)
{
    const double offset = static_cast<double>(packets.heard) / rate - videoStart;
    return std::llround(offset * rate) - packets.heard;
}

// `a` modulo `m`, from 0 to m - 1.
int64_t modulo(int64_t a, int64_t m)
{
    return ((a % m) + m) % m;
}

}  // namespace

std::unique_ptr<SoundSplice> planSoundSplice(const SoundClip &clip0, const SoundClip &clip1, const AudioMix &mix,
                                             const ContainerProfile &container)
{
    static_assert(AudioMix::kRate == 48000, "the copied frames are AAC's at 48 kHz");
    if (!container.audio || std::strcmp(container.audio, "aac") != 0)
        return nullptr;
    const std::optional<SoundPackets> sound0 = copyableSound(*clip0.file, AudioMix::kRate);
    const std::optional<SoundPackets> sound1 = sound0 ? copyableSound(*clip1.file, AudioMix::kRate) : std::nullopt;
    if (!sound0 || !sound1)
        return nullptr;
    for (double start : {clip0.videoStart, clip1.videoStart})
        if (!(std::fabs(start) * AudioMix::kRate < static_cast<double>(kFarthest)))
            return nullptr;
    auto splice = std::make_unique<SoundSplice>();
    splice->file0 = clip0.file;
    splice->file1 = clip1.file;
    splice->stream0 = sound0->stream;
    splice->stream1 = sound1->stream;
    const int64_t fadeStart = mix.fadeStart(), fadeEnd = mix.fadeEnd(), total = mix.totalSamples();

    // Clip 0: from the packet before the one that holds the output's first
    // sample (a decoder's start-up frame; none when that is the clip's
    // first, which its own decoder takes without one) to the last that
    // starts a frame before the crossfade and two after the output's
    // start, so that the encoder has two frames of clip 0 before the
    // stretch. Sound that starts after the picture is not copied.
    splice->shift0 = clipShift(*sound0, clip0.videoStart, AudioMix::kRate);
    const int64_t position0 = sound0->first + splice->shift0;  // of clip 0's first packet
    const int64_t holdsStart = position0 <= 0 ? -position0 / kAacFrame : -1;
    const int64_t lastStart = fadeStart - kAacFrame - position0;
    if (holdsStart >= 0 && lastStart >= 0) {
        const int64_t to = std::min(lastStart / kAacFrame, sound0->count - 1);
        if (to > holdsStart && position0 + to * kAacFrame >= 2 * kAacFrame) {
            splice->from0 = std::max<int64_t>(holdsStart - 1, 0);
            splice->to0 = to;
            splice->first0 = position0 + splice->from0 * kAacFrame;
            splice->encodedFrom = position0 + to * kAacFrame;
        }
    }

    // Clip 1: delayed onto the encoded stretch's grid, from the first
    // packet after the crossfade (but its first, which a decoder's start-up
    // takes) that leaves two frames of it for the encoder before the end.
    const int64_t shift = clipShift(*sound1, clip1.videoStart, AudioMix::kRate);
    const int64_t unshifted = fadeStart + shift + sound1->first;  // clip 1's first packet, not delayed
    const int64_t delay = modulo(splice->encodedFrom - unshifted, kAacFrame);
    const int64_t position1 = unshifted + delay;
    const int64_t earliest = std::max(fadeEnd, splice->encodedFrom + kAacFrame);
    const int64_t from1 = std::max<int64_t>(1, (earliest - position1 + kAacFrame - 1) / kAacFrame);
    const int64_t first1 = position1 + from1 * kAacFrame;
    if (from1 < sound1->count && first1 + 2 * kAacFrame <= total) {
        splice->copies1 = true;
        splice->from1 = from1;
        splice->to1 = sound1->count;
        splice->first1 = first1;
        splice->shift1 = fadeStart + shift + delay;
        splice->delay1 = delay;
        splice->encodedTo = first1;
    } else {
        splice->encodedTo = total;
    }
    if (!splice->copies0() && !splice->copies1)
        return nullptr;
    return splice;
}
