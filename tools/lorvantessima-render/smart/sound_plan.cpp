#include "smart/sound_plan.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <optional>

#include "output/sound_encoder.h"
#include "support/render_error.h"
#include "support/warning.h"

namespace {

// Samples: a clip start beyond this (eight months at 48 kHz) is not copied.
constexpr int64_t kFarthest = int64_t(1) << 40;

// The output's sound as `container`'s encoder makes it, where its packets
// are of a kind smart/sound_packets copies.
std::optional<SoundFrames> outputFrames(const ContainerProfile &container)
{
    if (!container.audio)
        return std::nullopt;
    const AVCodec *codec = avcodec_find_encoder_by_name(container.audio);
    if (!codec || (codec->id != AV_CODEC_ID_AAC && codec->id != AV_CODEC_ID_OPUS))
        return std::nullopt;
    const SoundEncoder encoder(*codec, true, container.audio, [](AVPacket &) {});
    SoundFrames frames{codec->id, encoder.frameSize(), encoder.delay()};
    if (codec->id == AV_CODEC_ID_OPUS) {
        // An Opus frame's band energies and pitch filter are predicted
        // from the frames before it. libopus settles on a sound over a few
        // frames: given four of the copied sound before its stretch, it
        // codes the first as the clip's own encoder did. A decoder comes
        // to a clip's packets with the state of the encoded frames before
        // them: after four of the clip's sound alone, and at whichever of
        // the next eight packets it plays them as the clip's own.
        frames.preRoll = 4;
        frames.settle = 4;
        frames.joinChoices = 8;
    }
    return frames;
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
    static_assert(AudioMix::kRate == 48000, "the copied frames are AAC's and Opus's at 48 kHz");
    if (clips.empty())
        return nullptr;
    const std::optional<SoundFrames> frames = outputFrames(container);
    if (!frames)
        return nullptr;
    const int64_t frame = frames->frame, preRoll = frames->preRoll, choices = frames->joinChoices;
    auto splice = std::make_unique<SoundSplice>();
    splice->frames = *frames;
    splice->delays.assign(clips.size(), 0);
    // Where the encoded stretch after the last copied one starts, and a
    // point of the output's frame grid: clip 0's where its packets are
    // copied, the encoder's own (its first packet heard from minus its
    // delay) where they are not.
    int64_t encodedFrom = 0, grid = -frames->encoderDelay;
    bool endsCopied = false;  // the last clip's packets end the output
    bool warnedVorbis = false;
    auto copyStretch = [&](const SoundClip &clip, const SoundPackets &sound, int64_t from, int64_t to,
                           int64_t position) {
        const int64_t first = position + from * frame;
        if (first > encodedFrom)
            splice->stretches.push_back(encodedStretch(encodedFrom, first));
        // The clip's last packet ends where its decoder ends its sound.
        const int64_t end = to == sound.count ? position + (sound.end - sound.first) : position + to * frame;
        SoundStretch copied{first, std::min(total, end), clip.file, sound.stream, from};
        splice->stretches.push_back(std::move(copied));
        encodedFrom = grid = splice->stretches.back().to;
    };
    for (size_t k = 0; k < clips.size(); ++k) {
        const SoundClip &clip = clips[k];
        if (!clip.file)
            continue;
        AVCodecID codec = AV_CODEC_ID_NONE;
        const std::optional<SoundPackets> sound =
            std::fabs(clip.videoStart) * AudioMix::kRate < static_cast<double>(kFarthest)
                ? copyableSound(*clip.file, *frames, AudioMix::kRate, codec)
                : std::nullopt;
        if (codec == AV_CODEC_ID_VORBIS && !warnedVorbis) {
            // Vorbis's codebooks are in its stream's header, each encoder's
            // its own: no encoder can be given a clip's, so no encoded
            // crossfade could share a stream with the clip's packets.
            warning(clip.file->name(), "--smart encodes its Vorbis sound: an encoded crossfade cannot share a "
                                       "stream with Vorbis packets made with other codebooks");
            warnedVorbis = true;
        }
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
            const int64_t holdsStart = position <= 0 ? -position / frame : -1;
            const int64_t lastStart = clip.fadeOutStart - frame - position;
            if (last || holdsStart < 0 || lastStart < 0)
                continue;
            const int64_t to = std::min(lastStart / frame, sound->count - 1);
            if (to > holdsStart && position + to * frame >= preRoll * frame)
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
        const int64_t delay = modulo(grid - unshifted, frame);
        const int64_t position = unshifted + delay;
        const int64_t earliest = std::max(clip.fadeInEnd + frames->settle * frame, encodedFrom + frame);
        const int64_t from = std::max<int64_t>(1, (earliest - position + frame - 1) / frame);
        // The last clip's sound that ends before the output is copied to a
        // frame before its end as a middle clip's to its crossfade, the
        // rest encoded with the silence after it: the sound lasts the
        // output.
        const bool toTheEnd = last && position + (sound->end - sound->first) >= total;
        int64_t to = sound->count;
        if (toTheEnd) {
            if (from + choices >= sound->count || position + (from + choices + preRoll) * frame > total)
                continue;
        } else {
            const int64_t until = last ? position + (sound->end - sound->first) : clip.fadeOutStart;
            const int64_t lastStart = until - frame - position;
            if (lastStart < 0)
                continue;
            to = std::min(lastStart / frame, sound->count - 1);
            if (to - from < 2 * preRoll + choices)
                continue;
        }
        splice->delays[k] = delay;
        copyStretch(clip, *sound, from, to, position);
        endsCopied = toTheEnd;
    }
    if (splice->stretches.empty())
        return nullptr;
    if (!endsCopied && encodedFrom < total)
        splice->stretches.push_back(encodedStretch(encodedFrom, total));
    return splice;
}
