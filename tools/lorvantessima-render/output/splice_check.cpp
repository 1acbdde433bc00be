#include "output/splice_check.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <cstdint>
#include <vector>

#include "output/smart_splice.h"
#include "support/ffmpeg_ptr.h"
#include "support/interruption.h"
#include "support/render_error.h"

namespace {

// The stretch of the output, in decode order (one packet a frame), whose
// frames are decoded again: both ends are IDR pictures, so that it decodes
// by itself and shows exactly its own frames.
struct Window {
    std::int64_t from = 0, to = 0;
};

Window joinWindow(const Splice &splice)
{
    Window w;
    const std::vector<bool> &idr0 = splice.packets0.idr;
    for (size_t i = 0; i < splice.copied0 && i < idr0.size(); ++i)
        if (idr0[i])
            w.from = static_cast<std::int64_t>(i);
    const std::vector<bool> &idr1 = splice.packets1.idr;
    const std::int64_t copied1 = static_cast<std::int64_t>(idr1.size() - splice.from1);
    w.to = splice.encodedTo + copied1;  // the last frame, unless clip 1 has another IDR picture
    for (size_t i = splice.from1 + 1; i < idr1.size(); ++i)
        if (idr1[i]) {
            w.to = splice.encodedTo + static_cast<std::int64_t>(i - splice.from1);
            break;
        }
    return w;
}

class WindowDecoder {
public:
    WindowDecoder(const AVCodecParameters &par, const std::string &name) : name_(name)
    {
        const AVCodec *codec = avcodec_find_decoder(par.codec_id);
        if (!codec)
            throw RenderError(name_, "cannot be checked: FFmpeg lacks its decoder");
        decoder_.reset(avcodec_alloc_context3(codec));
        frame_.reset(av_frame_alloc());
        if (!decoder_ || !frame_)
            throw RenderError(name_, "out of memory");
        int r = avcodec_parameters_to_context(decoder_.get(), &par);
        if (r < 0)
            throw RenderError(name_, "cannot be checked: " + ffmpegReason(r));
        decoder_->thread_count = 1;  // one frame at a time: little memory, and no frame held for threads
        decoder_->err_recognition |= AV_EF_EXPLODE;  // a damaged slice is an error, not a concealed frame
        r = avcodec_open2(decoder_.get(), codec, nullptr);
        if (r < 0)
            throw RenderError(name_, "cannot be checked: " + ffmpegReason(r));
    }

    void send(const AVPacket *packet)
    {
        if (avcodec_send_packet(decoder_.get(), packet) < 0)
            ++errors;
        for (;;) {
            const int r = avcodec_receive_frame(decoder_.get(), frame_.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return;
            if (r < 0) {
                ++errors;
                return;
            }
            if (frame_->decode_error_flags || (frame_->flags & AV_FRAME_FLAG_CORRUPT))
                ++errors;
            else
                ++whole;
            av_frame_unref(frame_.get());
        }
    }

    std::int64_t whole = 0, errors = 0;

private:
    const std::string &name_;
    CodecContextPtr decoder_;
    FramePtr frame_;
};

}  // namespace

std::string checkSplice(const std::string &path, const std::string &name, const Splice &splice, FrameRate fps,
                        bool decodeTimes)
{
    AVFormatContext *opened = nullptr;
    int r = avformat_open_input(&opened, path.c_str(), nullptr, nullptr);
    InputFormatPtr format(opened);
    if (r < 0)
        throw RenderError(name, "cannot be read back: " + ffmpegReason(r));
    r = avformat_find_stream_info(format.get(), nullptr);
    if (r < 0)
        throw RenderError(name, "cannot be read back: " + ffmpegReason(r));
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0)
        return "it holds no video";
    const AVRational tb = format->streams[stream]->time_base, frame = AVRational{fps.den, fps.num};

    WindowDecoder decoder(*format->streams[stream]->codecpar, name);
    const Window window = joinWindow(splice);
    const PacketPtr packet(av_packet_alloc());
    if (!packet)
        throw RenderError(name, "out of memory");
    std::int64_t index = 0, lastDts = 0;
    bool haveDts = false;
    std::string why;
    while (why.empty() && (r = av_read_frame(format.get(), packet.get())) >= 0) {
        if (packet->stream_index != stream) {
            av_packet_unref(packet.get());
            continue;
        }
        // Decode times rising by one frame a packet, across the joins too:
        // a player that shows frames by them keeps each in its place.
        if (decodeTimes && packet->dts != AV_NOPTS_VALUE) {
            const std::int64_t dts = av_rescale_q(packet->dts, tb, frame);
            if (haveDts && dts != lastDts + 1)
                why = "its decode times jump at frame " + std::to_string(index);
            lastDts = dts;
            haveDts = true;
        }
        if (index >= window.from && index < window.to) {
            stopIfInterrupted();
            decoder.send(packet.get());
        }
        ++index;
        av_packet_unref(packet.get());
    }
    if (r < 0 && r != AVERROR_EOF)
        throw RenderError(name, "cannot be read back: " + ffmpegReason(r));
    if (!why.empty())
        return why;
    decoder.send(nullptr);
    const std::int64_t expected = window.to - window.from;
    if (decoder.whole != expected || decoder.errors > 0)
        return std::to_string(decoder.whole) + " of the " + std::to_string(expected) +
               " frames around its joins decode whole";
    return "";
}
