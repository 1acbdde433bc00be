#include "smart/sound_plan.h"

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

SoundStretch encodedStretch(int64_t from, int64_t to)
{
    SoundStretch stretch;
    stretch.from = from;
    stretch.to = to;
    return stretch;
}

}  // namespace

std::unique_ptr<SoundSplice> planSoundSplice(const std::vector<SoundClip> &clips, int64_t total,
                                             const ContainerProfile &container, CopiedClips every)
{
    static_assert(AudioMix::kRate == 48000, "the copied frames are AAC's at 48 kHz");
    if (!container.audio || std::strcmp(container.audio, "aac") != 0 || clips.empty())
        return nullptr;
    auto splice = std::make_unique<SoundSplice>();
    splice->delays.assign(clips.size(), 0);
    // Where the encoded stretch after the last copied one starts: on the
    // output's frame grid, which is clip 0's where its packets are copied
    // and the encoder's own from 0 where they are not.
    int64_t encodedFrom = 0;
    bool endsCopied = false;  // the last clip's packets end the output
    auto copyStretch = [&](const SoundClip &clip, const SoundPackets &sound, int64_t from, int64_t to,
                           int64_t position) {
        const int64_t first = position + from * kAacFrame;
        if (first > encodedFrom)
            splice->stretches.push_back(encodedStretch(encodedFrom, first));
        SoundStretch copied{first, std::min(total, position + to * kAacFrame), clip.file, sound.stream, from,
                            position - sound.first};
        splice->stretches.push_back(std::move(copied));
        encodedFrom = splice->stretches.back().to;
    };
    for (size_t k = 0; k < clips.size(); ++k) {
        const SoundClip &clip = clips[k];
        if (!clip.file)
            continue;
        const std::optional<SoundPackets> sound =
            std::fabs(clip.videoStart) * AudioMix::kRate < static_cast<double>(kFarthest)
                ? copyableSound(*clip.file, AudioMix::kRate)
                : std::nullopt;
        if (!sound && every == CopiedClips::EveryOne)
            return nullptr;
        if (!sound)
            continue;
        const bool last = k + 1 == clips.size();
        const int64_t shift = clipShift(*sound, clip.videoStart, AudioMix::kRate);
        if (k == 0) {
            // From the packet before the one that holds the output's first
            // sample (a decoder's start-up frame; none when that is the
            // clip's first, which its own decoder takes without one) to the
            // last that starts a frame before the crossfade and two after
            // the output's start, so that the encoder has two frames of the
            // clip before the stretch. Sound that starts after the picture
            // is not copied.
            const int64_t position = sound->first + shift;  // of the clip's first packet
            const int64_t holdsStart = position <= 0 ? -position / kAacFrame : -1;
            const int64_t lastStart = clip.fadeOutStart - kAacFrame - position;
            if (last || holdsStart < 0 || lastStart < 0)
                continue;
            const int64_t to = std::min(lastStart / kAacFrame, sound->count - 1);
            if (to > holdsStart && position + to * kAacFrame >= kPreRollFrames * kAacFrame)
                copyStretch(clip, *sound, std::max<int64_t>(holdsStart - 1, 0), to, position);
            continue;
        }
        // A later clip: delayed onto the output's grid, from the first
        // packet after the crossfade into it (but its first, which a
        // decoder's start-up takes) that leaves a frame encoded before it
        // and two of it for the encoder before the end; to the last that
        // starts a frame before the crossfade out of it and leaves two
        // frames for each encoder beside it.
        const int64_t unshifted = clip.start + shift + sound->first;  // its first packet, not delayed
        const int64_t delay = modulo(encodedFrom - unshifted, kAacFrame);
        const int64_t position = unshifted + delay;
        const int64_t earliest = std::max(clip.fadeInEnd, encodedFrom + kAacFrame);
        const int64_t from = std::max<int64_t>(1, (earliest - position + kAacFrame - 1) / kAacFrame);
        int64_t to = sound->count;
        if (last) {
            if (from >= sound->count || position + (from + kPreRollFrames) * kAacFrame > total)
                continue;
        } else {
            const int64_t lastStart = clip.fadeOutStart - kAacFrame - position;
            if (lastStart < 0)
                continue;
            to = std::min(lastStart / kAacFrame, sound->count - 1);
            if (to - from < 2 * kPreRollFrames)
                continue;
        }
        splice->delays[k] = delay;
        copyStretch(clip, *sound, from, to, position);
        endsCopied = last;
    }
    if (splice->stretches.empty())
        return nullptr;
    if (!endsCopied && encodedFrom < total)
        splice->stretches.push_back(encodedStretch(encodedFrom, total));
    return splice;
}
