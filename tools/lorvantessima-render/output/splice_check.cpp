#include "output/splice_check.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cstdint>
#include <vector>

#include "input/parameter_sets.h"
#include "output/smart_splice.h"
#include "support/ffmpeg_ptr.h"
#include "support/interruption.h"
#include "support/render_error.h"

namespace {

// A stretch of the output, in decode order (one packet a frame), whose
// frames are decoded again: both ends are IDR pictures (or the stream's
// ends), so that it decodes by itself and shows exactly its own frames.
struct Window {
    std::int64_t from = 0, to = 0;
};

// Around each join: from clip 0's last IDR picture before the encoded
// stretch to the stretch's next key frame, and from the stretch's last key
// frame to clip 1's next IDR picture after its first; one window where the
// stretch has a single key frame. `keys` are the output's key packets.
std::vector<Window> joinWindows(const Splice &splice, const std::vector<bool> &keys)
{
    const std::int64_t total = static_cast<std::int64_t>(keys.size());
    const std::int64_t start = splice.encodedFrom, end = std::min(splice.encodedTo, total);
    std::int64_t before = 0;  // clip 0's last IDR picture before the stretch
    const std::vector<bool> &idr0 = splice.packets0.idr;
    for (size_t i = 0; i < splice.copied0 && i < idr0.size(); ++i)
        if (idr0[i])
            before = static_cast<std::int64_t>(i);
    std::int64_t after = total;  // clip 1's IDR picture after its first copied one
    const std::vector<bool> &idr1 = splice.packets1.idr;
    for (size_t i = splice.from1 + 1; i < idr1.size(); ++i)
        if (idr1[i]) {
            after = std::min(total, splice.encodedTo + static_cast<std::int64_t>(i - splice.from1));
            break;
        }
    std::int64_t secondKey = end, lastKey = start;  // of the encoded stretch
    for (std::int64_t i = start + 1; i < end; ++i)
        if (keys[static_cast<size_t>(i)]) {
            secondKey = std::min(secondKey, i);
            lastKey = i;
        }
    const bool join0 = splice.copied0 > 0, join1 = splice.clip1Copied();
    if (secondKey == end || !join0 || !join1) {
        // One stretch of key frames, or a single join: the stretch whole
        // only where it joins on both sides.
        if (!join0 && !join1)
            return {};
        return {Window{join0 ? before : lastKey, join1 ? after : secondKey}};
    }
    return {Window{before, secondKey}, Window{lastKey, after}};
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

// The written file, and its video stream (-1 for none).
InputFormatPtr openWritten(const std::string &path, const std::string &name, int &stream)
{
    AVFormatContext *opened = nullptr;
    int r = avformat_open_input(&opened, path.c_str(), nullptr, nullptr);
    InputFormatPtr format(opened);
    if (r >= 0)
        r = avformat_find_stream_info(format.get(), nullptr);
    if (r < 0)
        throw RenderError(name, "cannot be read back: " + ffmpegReason(r));
    stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    return format;
}

}  // namespace

std::string checkSplice(const std::string &path, const std::string &name, const Splice &splice, FrameRate fps,
                        bool decodeTimes)
{
    int stream = -1;
    InputFormatPtr format = openWritten(path, name, stream);
    if (stream < 0)
        return "it holds no video";
    int r = 0;
    const AVRational tb = format->streams[stream]->time_base, frame = AVRational{fps.den, fps.num};

    const PacketPtr packet(av_packet_alloc());
    if (!packet)
        throw RenderError(name, "out of memory");
    // Every packet once, without decoding: the decode times and the key
    // frames, one bit a frame.
    std::vector<bool> keys;
    std::int64_t lastDts = 0;
    int mostReferences = 0;
    const AVCodecParameters &par = *format->streams[stream]->codecpar;
    const NalCodec *codec = nalCodecOf(par.codec_id);
    const int lengthSize = codec ? codec->lengthSizeOf(par.extradata, par.extradata_size) : 0;
    while ((r = av_read_frame(format.get(), packet.get())) >= 0) {
        if (packet->stream_index == stream) {
            // Decode times rising by one frame a packet, across the joins
            // too: a player that shows frames by them keeps each in place.
            if (decodeTimes && packet->dts != AV_NOPTS_VALUE) {
                const std::int64_t dts = av_rescale_q(packet->dts, tb, frame);
                if (!keys.empty() && dts != lastDts + 1)
                    return "its decode times jump at frame " + std::to_string(keys.size());
                lastDts = dts;
            }
            // The frames kept for reference never fewer at a join: a
            // decoder that takes a smaller frame buffer at an IDR picture
            // drops the frames still waiting in it.
            if ((packet->flags & AV_PKT_FLAG_KEY) && codec) {
                ParameterSets sets(*codec);
                forEachNal(packet->data, static_cast<size_t>(packet->size), lengthSize,
                           [&](const uint8_t *nal, size_t size) { sets.take(nal, size); });
                const int references = sets.referenceFrames();
                if (references > 0 && references < mostReferences)
                    return "its frame buffer shrinks at frame " + std::to_string(keys.size());
                mostReferences = std::max(mostReferences, references);
            }
            keys.push_back(packet->flags & AV_PKT_FLAG_KEY);
        }
        av_packet_unref(packet.get());
    }
    if (r != AVERROR_EOF)
        throw RenderError(name, "cannot be read back: " + ffmpegReason(r));

    // Then the packets around the joins, decoded from the start again.
    const std::vector<Window> windows = joinWindows(splice, keys);
    format = openWritten(path, name, stream);
    std::int64_t index = 0;
    for (const Window &window : windows) {
        WindowDecoder decoder(*format->streams[stream]->codecpar, name);
        while (index < window.to && (r = av_read_frame(format.get(), packet.get())) >= 0) {
            if (packet->stream_index == stream && index++ >= window.from) {
                stopIfInterrupted();
                decoder.send(packet.get());
            }
            av_packet_unref(packet.get());
        }
        if (r < 0 && r != AVERROR_EOF)
            throw RenderError(name, "cannot be read back: " + ffmpegReason(r));
        decoder.send(nullptr);
        const std::int64_t expected = window.to - window.from;
        if (decoder.whole != expected || decoder.errors > 0)
            return std::to_string(decoder.whole) + " of the " + std::to_string(expected) + " frames from frame " +
                   std::to_string(window.from) + " on decode whole";
    }
    return "";
}
