/*
 * Measures how differently a clip's Opus packets play after the output's packets than after the
 * clip's own, and picks the join where that matters least. Each comparison decodes the same copied
 * packets twice, in two new decoders warmed up on different lead-ins, and relates the difference
 * to the level of the clip's own sound.
 */
#include "smart/sound_join.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <string>

#include "support/ffmpeg_ptr.h"
#include "support/render_error.h"

namespace {

// Opus decoded from a cold start (no header: two channels, nothing
// skipped), its samples kept from those of the packets `keepFrom` on.
class OpusPlayer {
public:
    explicit OpusPlayer(const std::string &path) : path_(path)
    {
        const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_OPUS);
        if (!codec)
            throw RenderError(path_, "cannot copy the clips' sound: FFmpeg has no Opus decoder");
        decoder_.reset(avcodec_alloc_context3(codec));
        frame_.reset(av_frame_alloc());
        packet_.reset(av_packet_alloc());
        if (!decoder_ || !frame_ || !packet_)
            throw RenderError(path_, "out of memory");
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        // With no header given as extradata, the rate and channel layout have to be set before the
        // decoder is opened.
        decoder_->sample_rate = 48000;
        decoder_->request_sample_fmt = AV_SAMPLE_FMT_FLTP;
        if (av_channel_layout_copy(&decoder_->ch_layout, &stereo) < 0 ||
            avcodec_open2(decoder_.get(), codec, nullptr) < 0)
            throw RenderError(path_, "cannot copy the clips' sound: the Opus decoder cannot be opened");
    }

    // With `keep` false the packet is still decoded, for its effect on the decoder's state, but
    // its samples are dropped.
    void play(const PacketBytes &bytes, bool keep)
    {
        if (av_new_packet(packet_.get(), static_cast<int>(bytes.size())) < 0)
            throw RenderError(path_, "out of memory");
        std::copy(bytes.begin(), bytes.end(), packet_->data);
        const int r = avcodec_send_packet(decoder_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (r < 0)
            return;  // a packet the decoder refuses plays as nothing, both ways alike
        while (avcodec_receive_frame(decoder_.get(), frame_.get()) >= 0) {
            if (keep && frame_->format == AV_SAMPLE_FMT_FLTP)
                for (int c = 0; c < std::min(frame_->ch_layout.nb_channels, 2); ++c) {
                    // Planar samples: each frame adds its first channel's run, then its second's.
                    // Both decodings are laid out alike, so equal indexes still match.
                    const float *s = reinterpret_cast<const float *>(frame_->extended_data[c]);
                    samples_.insert(samples_.end(), s, s + frame_->nb_samples);
                }
            av_frame_unref(frame_.get());
        }
    }

    const std::vector<float> &samples() const { return samples_; }

private:
    std::string path_;
    CodecContextPtr decoder_;
    FramePtr frame_;
    PacketPtr packet_;
    std::vector<float> samples_;
};

std::vector<float> played(const std::vector<PacketBytes> &before, const std::vector<PacketBytes> &copied,
                          const std::string &path)
{
    // A new decoder for each run, so that nothing carries over from one lead-in to the other.
    OpusPlayer player(path);
    for (const PacketBytes &packet : before)
        player.play(packet, false);
    for (const PacketBytes &packet : copied)
        player.play(packet, true);
    return player.samples();
}

}  // namespace

double joinMismatch(const std::vector<PacketBytes> &before, const std::vector<PacketBytes> &own,
                    const std::vector<PacketBytes> &copied, const std::string &path)
{
    const std::vector<float> joined = played(before, copied, path), alone = played(own, copied, path);
    double difference = 0, level = 0;
    for (size_t i = 0; i < std::min(joined.size(), alone.size()); ++i) {
        // If the clip's own samples are 0.3 and 0.4 and the joined ones 0.3 and 0.1, difference is
        // 0.09 and level 0.25, which gives 0.6.
        difference += double(joined[i] - alone[i]) * (joined[i] - alone[i]);
        level += double(alone[i]) * alone[i];
    }
    // Runs of different lengths cannot be matched sample for sample, so they count as the worst
    // mismatch.
    if (joined.size() != alone.size())
        return HUGE_VAL;
    // Against silence there is no level to divide by: any difference is then infinite, and none is
    // 0.
    return level > 0 ? std::sqrt(difference / level) : (difference > 0 ? HUGE_VAL : 0);
}

// Mismatches of 0.5, 0.2 and 0.3 give place 1, whether `enough` is 0.1 (the least) or 0.25 (the
// first within it, the third never decoded). Ties keep the earlier place. The result is 0 if every
// mismatch is infinite, and also if `choices` is empty, so a caller must not index an empty list
// with it.
size_t bestJoin(const std::vector<JoinChoice> &choices, double enough, const std::string &path)
{
    size_t best = 0;
    double least = HUGE_VAL;
    for (size_t k = 0; k < choices.size(); ++k) {
        const double mismatch = joinMismatch(choices[k].before, choices[k].own, choices[k].copied, path);
        if (mismatch <= enough)
            return k;
        if (mismatch < least) {
            least = mismatch;
            best = k;
        }
    }
    return best;
}
