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
    send(packet);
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

void SoundSpliceWriter::readyCopy(const SoundStretch &stretch)
{
    if (reader_)
        return;
    reader_ = std::make_unique<SoundPacketReader>(*stretch.file, stretch.stream);
    next_ = stretch.from;
    index_ = stretch.packet;
}

// The stretch's next packet, its time moved onto the output's, its bytes
// as they are.
void SoundSpliceWriter::copyNext(const SoundStretch &stretch)
{
    if (next_ >= stretch.to) {
        nextStretch();
        return;
    }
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
}

void SoundSpliceWriter::readyEncoding(const SoundStretch &stretch)
{
    if (fed_)
        return;
    const bool copiedBefore = stretch_ > 0, copiedAfter = stretch_ + 1 < splice_.stretches.size();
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

void SoundSpliceWriter::encodeNext()
{
    if (mix_.position() >= feedEnd_) {
        encoder_->flush();
        encoder_.reset();
        nextStretch();
        return;
    }
    const int64_t left = feedEnd_ - mix_.position();
    encoder_->encodeFrom(mix_, static_cast<int>(std::min<int64_t>(kAacFrame, left)));
}

bool SoundSpliceWriter::next(int64_t &waitsFor)
{
    if (stretch_ >= splice_.stretches.size())
        return false;
    const SoundStretch &stretch = splice_.stretches[stretch_];
    if (stretch.copied()) {
        readyCopy(stretch);
        // A packet waits for the pictures to reach its end.
        waitsFor = next_ >= stretch.to ? kAnyTime : next_ + kAacFrame;
    } else {
        readyEncoding(stretch);
        // Whole frames wait for the pictures to reach their end; the very
        // last, shorter one and the encoder's last packets do not.
        const int64_t left = feedEnd_ - mix_.position();
        waitsFor = left >= kAacFrame ? mix_.position() + kAacFrame : kAnyTime;
    }
    return true;
}

void SoundSpliceWriter::take()
{
    const SoundStretch &stretch = splice_.stretches[stretch_];
    if (stretch.copied())
        copyNext(stretch);
    else
        encodeNext();
}
