#include "smart/sound_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
}

#include <algorithm>
#include <cmath>

#include "support/render_error.h"

SoundSpliceWriter::SoundSpliceWriter(AVFormatContext &format, const AVCodec &codec, AudioMix &mix, const SoundSplice &splice,
                           const std::string &path)
    : format_(format), codec_(codec), mix_(mix), splice_(splice), path_(path)
{
    nextEncoder();
    if (encoder_->frameSize() != splice_.frames.frame || encoder_->delay() != splice_.frames.encoderDelay)
        throw RenderError(path_, "cannot copy the clips' sound: the encoder's frames are not the planned ones");
    stream_ = avformat_new_stream(&format, nullptr);
    packet_.reset(av_packet_alloc());
    if (!stream_ || !packet_)
        throw RenderError(path_, "out of memory");
    encoder_->describe(*stream_);
    if (splice_.frames.codec == AV_CODEC_ID_OPUS && splice_.stretches.front().copied())
        startWithCopiedOpus(splice_.stretches.front().from);
}

// Opus's decoder drops the pre-skip its stream's header names from the
// stream's start, whoever encoded the packets: where the first are a
// clip's, it is as many samples as they start before the output.
void SoundSpliceWriter::startWithCopiedOpus(int64_t firstPacket)
{
    AVCodecParameters &par = *stream_->codecpar;
    constexpr int kPreSkipAt = 10;
    if (firstPacket > 0 || -firstPacket > UINT16_MAX || par.extradata_size < kPreSkipAt + 2)
        throw RenderError(path_, "cannot copy the clips' sound: its first packet is not where Opus can start");
    par.initial_padding = static_cast<int>(-firstPacket);
    AV_WL16(par.extradata + kPreSkipAt, static_cast<unsigned>(-firstPacket));
}

// The encoder for the next encoded stretch, all alike.
void SoundSpliceWriter::nextEncoder()
{
    encoder_ = std::make_unique<SoundEncoder>(codec_, format_.oformat->flags & AVFMT_GLOBALHEADER, path_,
                                              [this](AVPacket &packet) { encoded(packet); });
}

void SoundSpliceWriter::write(AVPacket &packet)
{
    if (splice_.frames.joinChoices > 0) {
        written_.emplace_back(packet.data, packet.data + packet.size);
        if (written_.size() > kJoinLeadIn)
            written_.pop_front();
    }
    av_packet_rescale_ts(&packet, AVRational{1, AudioMix::kRate}, stream_->time_base);
    packet.stream_index = stream_->index;
    send(packet);
}

// An encoded packet, kept when it is the stretch's: its time is where its
// frame is heard. Those of the frames given beside a copied stretch are
// dropped, but those after it that the join may move on over.
void SoundSpliceWriter::encoded(AVPacket &packet)
{
    const SoundStretch &stretch = splice_.stretches[stretch_];
    if (stretch_ > 0 && packet.pts < stretch.from)
        return;
    if (stretch_ + 1 < splice_.stretches.size() && packet.pts >= stretch.to) {
        if (packet.pts < stretch.to + int64_t(splice_.frames.joinChoices) * splice_.frames.frame) {
            held_.emplace_back(av_packet_clone(&packet));
            if (!held_.back())
                throw RenderError(path_, "out of memory");
        }
        return;
    }
    write(packet);
}

// The join into `copied` at the first of its packets from its planned
// first on that the output's decoder plays as the clip's own does: the
// held packets before it written, the rest dropped.
void SoundSpliceWriter::chooseJoin(const SoundStretch &copied)
{
    const int64_t first = std::max<int64_t>(0, copied.packet - int64_t(kJoinLeadIn));
    const int64_t end = copied.packet + int64_t(held_.size()) + int64_t(kJoinCompared);
    std::vector<PacketBytes> clip;
    SoundPacketReader reader(*copied.file, copied.stream);
    PacketPtr packet(av_packet_alloc());
    if (!packet)
        throw RenderError(path_, "out of memory");
    for (int64_t i = 0; i < end && reader.next(*packet); ++i)
        if (i >= first)
            clip.emplace_back(packet->data, packet->data + packet->size);
    std::vector<JoinChoice> choices;
    std::vector<PacketBytes> output(written_.begin(), written_.end());
    for (size_t later = 0; later <= held_.size(); ++later) {
        const int64_t at = copied.packet + int64_t(later) - first;  // in `clip`
        if (at + int64_t(kJoinCompared) > int64_t(clip.size()))
            break;
        JoinChoice choice;
        choice.before.assign(output.end() - int64_t(std::min(output.size(), kJoinLeadIn)), output.end());
        choice.own.assign(clip.begin() + std::max<int64_t>(0, at - int64_t(kJoinLeadIn)), clip.begin() + at);
        choice.copied.assign(clip.begin() + at, clip.begin() + at + int64_t(kJoinCompared));
        choices.push_back(std::move(choice));
        if (later < held_.size())
            output.emplace_back(held_[later]->data, held_[later]->data + held_[later]->size);
    }
    // Within 1% the join is as the encoder's own noise.
    const size_t later = choices.empty() ? 0 : bestJoin(choices, 0.01, path_);
    for (size_t k = 0; k < later; ++k)
        write(*held_[k]);
    held_.clear();
    joinExtra_ = static_cast<int64_t>(later);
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
    next_ = stretch.from + joinExtra_ * splice_.frames.frame;
    index_ = stretch.packet + joinExtra_;
    read_ = 0;
    joinExtra_ = 0;
}

// The stretch's next packet, its time moved onto the output's, its bytes
// as they are.
void SoundSpliceWriter::copyNext(const SoundStretch &stretch)
{
    if (next_ >= stretch.to) {
        nextStretch();
        return;
    }
    const int frame = splice_.frames.frame;
    // The packets before the copied ones are passed over, counted (the
    // plan found them one frame after another; their times may be
    // rounded to the container's ticks).
    do {
        if (!reader_->next(*packet_))
            throw RenderError(path_, "cannot copy the clips' sound: a clip's sound ended early");
    } while (read_++ < index_);
    // Side data (start-up samples to skip, padding to drop) told of the
    // clip's own ends; the output's are in its times, but where Opus's
    // last packet runs past the output's end: its decoder drops the rest.
    av_packet_free_side_data(packet_.get());
    const int64_t past = next_ + frame - stretch.to;
    const bool pastTheEnd = past > 0 && stretch_ + 1 == splice_.stretches.size();
    if (splice_.frames.codec == AV_CODEC_ID_OPUS && pastTheEnd) {
        uint8_t *skip = av_packet_new_side_data(packet_.get(), AV_PKT_DATA_SKIP_SAMPLES, 10);
        if (!skip)
            throw RenderError(path_, "out of memory");
        AV_WL32(skip + 4, static_cast<uint32_t>(past));
    }
    packet_->pts = packet_->dts = next_;
    // Elsewhere the last packet lasts to the output's end, where the
    // container's track then ends, as a render in full's does.
    packet_->duration = splice_.frames.codec != AV_CODEC_ID_OPUS && pastTheEnd ? frame - past : frame;
    write(*packet_);
    next_ += frame;
    ++index_;
}

void SoundSpliceWriter::readyEncoding(const SoundStretch &stretch)
{
    if (fed_)
        return;
    const bool copiedBefore = stretch_ > 0, copiedAfter = stretch_ + 1 < splice_.stretches.size();
    const int frame = splice_.frames.frame;
    // The copied stretch's last frames before this one, to be encoded and
    // dropped; the plan leaves room for them after the stretch before. The
    // encoder's packets come its delay earlier than the sound it is fed:
    // fed from past the grid by the delay's part of a frame, they fall on
    // the grid.
    const int64_t start =
        copiedBefore ? stretch.from - splice_.frames.preRoll * frame + splice_.frames.encoderDelay % frame : 0;
    if (start < mix_.position())
        throw RenderError(path_, "cannot copy the clips' sound: its encoded stretches overlap");
    if (!encoder_)
        nextEncoder();
    mix_.skip(start - mix_.position());
    feedEnd_ = copiedAfter ? stretch.to + (splice_.frames.preRoll + splice_.frames.joinChoices) * frame
                           : mix_.totalSamples();
    fed_ = true;
}

void SoundSpliceWriter::encodeNext()
{
    const bool copiedAfter = stretch_ + 1 < splice_.stretches.size();
    if (mix_.position() >= feedEnd_) {
        encoder_->flush();
        encoder_.reset();
        if (copiedAfter && splice_.frames.joinChoices > 0)
            chooseJoin(splice_.stretches[stretch_ + 1]);
        nextStretch();
        return;
    }
    const int64_t left = feedEnd_ - mix_.position();
    encoder_->encodeFrom(mix_, static_cast<int>(std::min<int64_t>(splice_.frames.frame, left)));
}

bool SoundSpliceWriter::next(int64_t &waitsFor)
{
    if (stretch_ >= splice_.stretches.size())
        return false;
    const SoundStretch &stretch = splice_.stretches[stretch_];
    const int frame = splice_.frames.frame;
    if (stretch.copied()) {
        readyCopy(stretch);
        // A packet waits for the pictures to reach its end.
        waitsFor = next_ >= stretch.to ? kAnyTime : next_ + frame;
    } else {
        readyEncoding(stretch);
        // Whole frames wait for the pictures to reach their end; the very
        // last, shorter one and the encoder's last packets do not.
        const int64_t left = feedEnd_ - mix_.position();
        waitsFor = left >= frame ? mix_.position() + frame : kAnyTime;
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
