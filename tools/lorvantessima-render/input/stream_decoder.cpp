#include "input/stream_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <string>

#include "support/render_error.h"
#include "support/usable_cpus.h"

namespace {

std::atomic<DecodingPace> decodingPace{DecodingPace::AsFastAsTaken};

}  // namespace

void setDecodingPace(DecodingPace pace)
{
    decodingPace = pace;
}

// Each of a decoder's frame threads holds frames and tables of its own: a
// 4K join took 0.57 GB more with FFmpeg's default (a thread a core) than
// with four. As fast as taken, four decode 4K H.264 faster than x264's
// quickest presets encode it, and eight serve smaller frames, where
// --smart waits for the decoders (1080p: 375 frames a second with four,
// 545 with eight, 500 with sixteen). Behind an encoder at its default
// preset a thread decodes 1080p H.264 at about 200 frames a second and 4K
// at 60, where x264 encodes about 12 and 3 a second a core: a thread for
// every eight cores keeps both clips of a transition ahead of it, at
// least two for the frames that decode slowly. Each thread fewer is a
// frame and a decoder's tables less: a 1080p join peaked 95 MiB lower with
// two threads a clip than with eight, a 4K join 70 to 120 MiB lower than
// with four.
int clipDecoderThreads(int width, int height)
{
    const int cores = poolThreads();
    const bool large = static_cast<int64_t>(width) * height > 1920 * 1088;
    if (decodingPace == DecodingPace::BehindTheEncoder)
        return std::min(cores, std::clamp((cores + 7) / 8, 2, large ? 4 : 8));
    return std::min(cores, large ? 4 : 8);
}

// Enough to cover the time a frame takes to decode unevenly, few enough
// to cost little memory: each holds one of the decoder's frames, 12 MB at
// 4K. Behind an encoder the decoder is ahead of it anyway.
size_t framesDecodedAhead()
{
    return decodingPace == DecodingPace::BehindTheEncoder ? 2 : 4;
}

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
    // Not among the copied parameters; it tells the decoder the unit of the packets' timestamps.
    decoder->pkt_timebase = stream.time_base;
    return decoder;
}
