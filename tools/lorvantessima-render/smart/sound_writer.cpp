#include "smart/sound_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>

#include "support/render_error.h"

SoundSpliceWriter::SoundSpliceWriter(AVFormatContext &format, const AVCodec &codec, AudioMix &mix, const SoundSplice &splice,
                           const std::string &path)
    : format_(format), codec_(codec), mix_(mix), splice_(splice), path_(path)
{
    nextEncoder();
    if (encoder_->frameSize() != kAacFrame)
        throw RenderError(path_, "cannot copy the clips' sound: the encoder's frames are not AAC's");
    stream_ = avformat_new_stream(&format, nullptr);
    packet_.reset(av_packet_alloc());
    if (!stream_ || !packet_)
        throw RenderError(path_, "out of memory");
    encoder_->describe(*stream_);
}

// The encoder for the next encoded stretch, all alike.
void SoundSpliceWriter::nextEncoder()
{
    encoder_ = std::make_unique<SoundEncoder>(codec_, format_.oformat->flags & AVFMT_GLOBALHEADER, path_,
                                              [this](AVPacket &packet) { encoded(packet); });
}

void SoundSpliceWriter::write(AVPacket &packet)
{
    av_packet_rescale_ts(&packet, AVRational{1, AudioMix::kRate}, stream_->time_base);
    packet.stream_index = stream_->index;
    const int r = av_interleaved_write_frame(&format_, &packet);
    if (r < 0)
        throw RenderError(path_, "cannot write: " + ffmpegReason(r));
}

// An encoded packet, kept when it is the stretch's: its time is where its
// frame is heard. Those of the frames given beside a copied stretch are
// dropped.
void SoundSpliceWriter::encoded(AVPacket &packet)
{
    const SoundStretch &stretch = splice_.stretches[stretch_];
    const bool before = stretch_ > 0 && packet.pts < stretch.from;
    if (before || (stretch_ + 1 < splice_.stretches.size() && packet.pts >= stretch.to))
        return;
    write(packet);
}

void SoundSpliceWriter::nextStretch()
{
    reader_.reset();
    ++stretch_;
    fed_ = false;
}

// The stretch's next packet, its time moved onto the output's, its bytes
// as they are.
bool SoundSpliceWriter::copyNext(const SoundStretch &stretch, int64_t until)
{
    if (!reader_) {
        reader_ = std::make_unique<SoundPacketReader>(*stretch.file, stretch.stream);
        next_ = stretch.from;
        index_ = stretch.packet;
    }
    if (next_ >= stretch.to) {
        nextStretch();
        return true;
    }
    if (next_ + kAacFrame > until)
        return false;
    // The reader is at the packet before index_ or earlier: the packets
    // before the copied ones are passed over.
    for (;;) {
        if (!reader_->next(*packet_))
            throw RenderError(path_, "cannot copy the clips' sound: a clip's sound ended early");
        if (packet_->pts + stretch.shift >= next_)
            break;
    }
    // Side data (start-up samples to skip, padding to drop) told of the
    // clip's own ends; the output's are in its times.
    av_packet_free_side_data(packet_.get());
    packet_->pts = packet_->dts = next_;
    write(*packet_);
    next_ += kAacFrame;
    ++index_;
    return true;
}

bool SoundSpliceWriter::encodeNext(const SoundStretch &stretch, int64_t until)
{
    const bool copiedBefore = stretch_ > 0, copiedAfter = stretch_ + 1 < splice_.stretches.size();
    if (!fed_) {
        // The copied stretch's last frames before this one, to be encoded
        // and dropped; the plan leaves room for them after the stretch
        // before.
        const int64_t start = copiedBefore ? stretch.from - kPreRollFrames * kAacFrame : 0;
        if (start < mix_.position())
            throw RenderError(path_, "cannot copy the clips' sound: its encoded stretches overlap");
        if (!encoder_)
            nextEncoder();
        mix_.skip(start - mix_.position());
        feedEnd_ = copiedAfter ? stretch.to + kPreRollFrames * kAacFrame : mix_.totalSamples();
        fed_ = true;
    }
    if (mix_.position() >= feedEnd_) {
        encoder_->flush();
        encoder_.reset();
        nextStretch();
        return true;
    }
    // Whole frames only, but for the very last one.
    const int64_t left = feedEnd_ - mix_.position();
    if (left >= kAacFrame && until - mix_.position() < kAacFrame)
        return false;
    encoder_->encodeFrom(mix_, static_cast<int>(std::min<int64_t>(kAacFrame, left)));
    return true;
}

bool SoundSpliceWriter::writeNext(int64_t until)
{
    if (stretch_ >= splice_.stretches.size())
        return false;
    const SoundStretch &stretch = splice_.stretches[stretch_];
    return stretch.copied() ? copyNext(stretch, until) : encodeNext(stretch, until);
}

void SoundSpliceWriter::writeUntil(double seconds)
{
    const int64_t until = std::min(mix_.totalSamples(), static_cast<int64_t>(std::llround(seconds * AudioMix::kRate)));
    while (writeNext(until)) {
    }
}

void SoundSpliceWriter::finish()
{
    while (writeNext(INT64_MAX)) {
    }
}
