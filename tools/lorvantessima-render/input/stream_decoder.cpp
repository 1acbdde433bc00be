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
        r = av_read_frame(&format_, packet_.get());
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
