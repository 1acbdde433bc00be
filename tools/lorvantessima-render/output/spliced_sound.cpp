#include "output/spliced_sound.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>

#include "support/render_error.h"

namespace {

// Frames of sound the encoder is given beyond each end of its stretch:
// their packets are dropped, the encoder's start-up delay with them, and
// those next to a join encode the sound its neighbour's do.
constexpr int kPreRollFrames = 2;

}  // namespace

SplicedSound::SplicedSound(AVFormatContext &format, const AVCodec &codec, AudioMix &mix, const SoundSplice &splice,
                           const std::string &path)
    : format_(format), mix_(mix), splice_(splice), path_(path),
      encoder_(codec, format.oformat->flags & AVFMT_GLOBALHEADER, path, [this](AVPacket &packet) { encoded(packet); })
{
    if (encoder_.frameSize() != kAacFrame)
        throw RenderError(path_, "cannot copy the clips' sound: the encoder's frames are not AAC's");
    stream_ = avformat_new_stream(&format, nullptr);
    packet_.reset(av_packet_alloc());
    if (!stream_ || !packet_)
        throw RenderError(path_, "out of memory");
    encoder_.describe(*stream_);
    feedEnd_ = splice_.copies1 ? splice_.encodedTo + kPreRollFrames * kAacFrame : mix_.totalSamples();
    if (splice_.copies0()) {
        reader0_ = std::make_unique<SoundPacketReader>(*splice_.file0, splice_.stream0);
        next_ = splice_.first0;
        index_ = splice_.from0;
    } else {
        stage_ = Stage::Encoded;
    }
}

void SplicedSound::write(AVPacket &packet)
{
    av_packet_rescale_ts(&packet, AVRational{1, AudioMix::kRate}, stream_->time_base);
    packet.stream_index = stream_->index;
    const int r = av_interleaved_write_frame(&format_, &packet);
    if (r < 0)
        throw RenderError(path_, "cannot write: " + ffmpegReason(r));
}

// An encoded packet, kept when it is the stretch's: its time is where its
// frame is heard.
void SplicedSound::encoded(AVPacket &packet)
{
    const bool before = splice_.copies0() && packet.pts < splice_.encodedFrom;
    if (before || (splice_.copies1 && packet.pts >= splice_.encodedTo))
        return;
    write(packet);
}

// Packet index_ of a clip, its time moved by `shift`, its bytes as they are.
void SplicedSound::copy(SoundPacketReader &reader, int64_t shift)
{
    // The reader is at the packet before index_ or earlier: the packets
    // before the copied ones are passed over.
    while (reader.next(*packet_)) {
        if (packet_->pts + shift < next_)
            continue;
        // Side data (start-up samples to skip, padding to drop) told of
        // the clip's own ends; the output's start is in its times.
        av_packet_free_side_data(packet_.get());
        packet_->pts = packet_->dts = next_;
        write(*packet_);
        return;
    }
    throw RenderError(path_, "cannot copy the clips' sound: a clip's sound ended early");
}

bool SplicedSound::writeNext(int64_t until)
{
    switch (stage_) {
    case Stage::Clip0:
        if (index_ == splice_.to0) {
            stage_ = Stage::Encoded;
            return true;
        }
        if (next_ + kAacFrame > until)
            return false;
        copy(*reader0_, splice_.shift0);
        next_ += kAacFrame;
        ++index_;
        return true;
    case Stage::Encoded: {
        if (!fed_) {
            // Clip 0's last frames before the stretch, to be encoded and dropped.
            const int64_t start = splice_.copies0() ? splice_.encodedFrom - kPreRollFrames * kAacFrame : 0;
            mix_.skip(start - mix_.position());
            fed_ = true;
        }
        if (mix_.position() >= feedEnd_) {
            encoder_.flush();
            stage_ = splice_.copies1 ? Stage::Clip1 : Stage::Done;
            if (splice_.copies1) {
                reader1_ = std::make_unique<SoundPacketReader>(*splice_.file1, splice_.stream1);
                next_ = splice_.first1;
                index_ = splice_.from1;
            }
            return true;
        }
        // Whole frames only, but for the very last one.
        const int64_t left = feedEnd_ - mix_.position();
        if (left >= kAacFrame && until - mix_.position() < kAacFrame)
            return false;
        encoder_.encodeFrom(mix_, static_cast<int>(std::min<int64_t>(kAacFrame, left)));
        return true;
    }
    case Stage::Clip1:
        if (next_ >= mix_.totalSamples() || index_ == splice_.to1) {
            stage_ = Stage::Done;
            return true;
        }
        if (next_ + kAacFrame > until)
            return false;
        copy(*reader1_, splice_.shift1);
        next_ += kAacFrame;
        ++index_;
        return true;
    case Stage::Done:
        return false;
    }
    return false;
}

void SplicedSound::writeUntil(double seconds)
{
    const int64_t until = std::min(mix_.totalSamples(), static_cast<int64_t>(std::llround(seconds * AudioMix::kRate)));
    while (writeNext(until)) {
    }
}

void SplicedSound::finish()
{
    while (writeNext(INT64_MAX)) {
    }
}
