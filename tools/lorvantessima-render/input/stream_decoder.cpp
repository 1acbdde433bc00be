#include "input/stream_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <string>

#include "support/render_error.h"

StreamDecoder::StreamDecoder(AVFormatContext &format, int stream, CodecContextPtr decoder)
    : format_(format), stream_(stream), decoder_(std::move(decoder)), packet_(av_packet_alloc())
{
    if (!packet_)
        throw RenderError(format.url ? format.url : "input", "out of memory");
}

StreamDecoder::StreamDecoder(InputReader &reader, int stream, CodecContextPtr decoder)
    : StreamDecoder(*reader, stream, std::move(decoder))
{
    relay_ = reader.relay();
    if (!relay_)
        return;
    // Where a reader of one stream leaves the others' bytes unread (MP4's
    // samples), it reads little of its own and takes nothing.
    taker_ = reader.sparse() && !reader.readsAlone();
    if (!reader.sparse() && !reader.othersReadAlone())
        giver_ = relay_->startGiving();
}

StreamDecoder::~StreamDecoder()
{
    if (taker_)
        relay_->stopTaking();
    if (giver_)
        relay_->stopGiving();
}

int StreamDecoder::readPacket()
{
    if (taker_) {
        PacketMark mark;
        switch (relay_->take(stream_, taken_, *packet_, mark)) {
        case PacketRelay::Taken::Packet:
            taken_ = mark;
            behind_ = true;
            return 0;
        case PacketRelay::Taken::End:
            return AVERROR_EOF;
        case PacketRelay::Taken::Nothing:
            break;
        }
        // The file's own packets on, past those the relay gave.
        for (;;) {
            const int r = av_read_frame(&format_, packet_.get());
            if (r < 0 || packet_->stream_index != stream_)
                return r;
            const PacketMark own = ownMarks_.next(*packet_);
            if (behind_ && own.known() && taken_.known() && !(taken_ < own)) {
                av_packet_unref(packet_.get());
                continue;
            }
            behind_ = false;
            taken_ = own;
            return 0;
        }
    }
    const int r = av_read_frame(&format_, packet_.get());
    if (giver_) {
        if (r == AVERROR_EOF)
            relay_->ended();
        else if (r >= 0 && packet_->stream_index != stream_)
            relay_->give(*packet_, givenMarks_[packet_->stream_index].next(*packet_));
    }
    return r;
}

bool StreamDecoder::next(AVFrame &frame, const std::function<void(int error)> &refused)
{
    av_frame_unref(&frame);
    while (!ended_) {
        int r = avcodec_receive_frame(decoder_.get(), &frame);
        if (r == 0)
            return true;
        if (r == AVERROR_EOF || (r == AVERROR(EAGAIN) && draining_)) {
            ended_ = true;
            break;
        }
        if (r != AVERROR(EAGAIN)) {
            refused(r);
            continue;
        }
        r = readPacket();
        if (r < 0) {  // the end, or a read error: what was decoded is what there is
            draining_ = true;
            avcodec_send_packet(decoder_.get(), nullptr);
            continue;
        }
        if (watcher_ && packet_->stream_index == stream_)
            watcher_->see(*packet_);
        if (packet_->stream_index == stream_ && awaitingKeyFrame_) {
            const bool late = packet_->dts != AV_NOPTS_VALUE && packet_->dts > keyFrameBy_;
            if (late || !(packet_->flags & AV_PKT_FLAG_KEY)) {
                av_packet_unref(packet_.get());
                if (late)
                    ended_ = true;  // a key frame from here on comes too late
                continue;
            }
        }
        if (packet_->stream_index == stream_) {
            awaitingKeyFrame_ = false;
            r = avcodec_send_packet(decoder_.get(), packet_.get());
            if (r < 0 && r != AVERROR(EAGAIN)) {
                av_packet_unref(packet_.get());
                refused(r);
                continue;
            }
        }
        av_packet_unref(packet_.get());
    }
    return false;
}

void StreamDecoder::restart()
{
    // After a seek: a taker's own reading starts from where it landed; a
    // giver's packets no longer run on from those it gave.
    taken_ = PacketMark{};
    behind_ = false;
    ownMarks_.restart();
    givenMarks_.clear();
    if (giver_)
        relay_->restart();
    avcodec_flush_buffers(decoder_.get());
    draining_ = ended_ = awaitingKeyFrame_ = false;
}

void StreamDecoder::restartAtKeyFrame(int64_t by)
{
    restart();
    awaitingKeyFrame_ = true;
    keyFrameBy_ = by;
}

CodecContextPtr newDecoder(const AVStream &stream, const AVCodec *&codec, const std::string &file)
{
    codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec)
        return nullptr;
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder)
        throw RenderError(file, "out of memory");
    const int r = avcodec_parameters_to_context(decoder.get(), stream.codecpar);
    if (r < 0)
        throw RenderError(file, r == AVERROR(ENOMEM) ? "out of memory" : "cannot decode: " + ffmpegReason(r));
    decoder->pkt_timebase = stream.time_base;
    return decoder;
}
