/*
 * Sends pictures through an FFmpeg encoder and muxer into a file, and brings files back through a
 * demuxer and decoder. Writing goes through writeClip, with encodeAll moving packets from encoder
 * to file; reading pixels goes through decodeFile, on which readPng sets stricter conditions,
 * while streamFacts looks at packets without decoding them. FFmpeg failures are turned into
 * std::runtime_error by check and fail.
 */
#include "media_files.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

[[noreturn]] void fail(const std::string &what, int error = 0)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    if (error < 0)
        av_strerror(error, text, sizeof text);
    throw std::runtime_error(what + (error < 0 ? std::string(": ") + text : std::string()));
}

// FFmpeg reports failure as a negative number; zero and positive results, such as a stream index,
// pass.
void check(int r, const std::string &what)
{
    if (r < 0)
        fail(what, r);
}

// Sends one frame, then writes whatever packets are ready: none, one or several, since an encoder
// may hold frames back. A null frame starts the final drain, where the loop ends on AVERROR_EOF
// instead of EAGAIN; the encoder takes no further frames after that.
void encodeAll(AVCodecContext *encoder, AVFormatContext *format, AVStream *stream, AVFrame *frame)
{
    check(avcodec_send_frame(encoder, frame), "send frame");
    AVPacket *packet = av_packet_alloc();
    for (;;) {
        const int r = avcodec_receive_packet(encoder, packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        check(r, "receive packet");
        if (packet->duration == 0)
            packet->duration = 1;  // one frame; MP4 drops a last frame that lasts no time
        // The encoder counts in 1 / fps, but writing the header may have given the stream another
        // unit. From 1/25 to 1/1000, for example, a pts of 3 becomes 120.
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // This call takes over the packet's data and leaves the packet blank, so the next turn can
        // reuse it without an unref.
        check(av_interleaved_write_frame(format, packet), "write packet");
    }
    av_packet_free(&packet);
}

}  // namespace

RgbaImage noiseImage(int32_t width, int32_t height, uint32_t seed)
{
    RgbaImage image(width, height);
    // The added constant starts seed 0 at 12345; a state of zero would stay zero through the
    // shifts and xors below.
    uint32_t state = seed * 2654435761u + 12345u;
    for (uint8_t &b : image.bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Takes bits 7 to 14 of the state, whereas NoiseBytes in noise.h takes the top eight, so
        // the same seed gives different bytes there.
        b = static_cast<uint8_t>(state >> 7);
    }
    return image;
}

void writePng(const std::string &path, const RgbaImage &image)
{
    // "png-file" is writeClip's own word, not an FFmpeg encoder: it selects the PNG encoder with
    // the single-image muxer.
    writeClip(path, {image}, 25, "png-file");
}

// The order of the steps matters: the encoder is opened before its parameters are copied to the
// stream, the file is opened before the header is written, and the encoder is drained before the
// trailer. `frames` must not be empty, or at(0) throws, and the first picture sets the size for
// the whole clip.
void writeClip(const std::string &path, const std::vector<RgbaImage> &frames, int fps,
               const std::string &encoderName, const std::vector<int64_t> &timestamps)
{
    const bool lossless = encoderName == "png" || encoderName == "png-file";
    const char *container = encoderName == "png-file" ? "image2" : lossless ? "matroska" : "mp4";
    AVFormatContext *format = nullptr;
    check(avformat_alloc_output_context2(&format, nullptr, container, path.c_str()), "output " + path);
    const AVCodec *codec = avcodec_find_encoder_by_name(lossless ? "png" : encoderName.c_str());
    if (!codec)
        fail("no encoder " + encoderName);
    AVCodecContext *encoder = avcodec_alloc_context3(codec);
    encoder->width = frames.at(0).width;
    encoder->height = frames.at(0).height;
    encoder->pix_fmt = lossless ? AV_PIX_FMT_RGBA : AV_PIX_FMT_YUV420P;
    encoder->time_base = AVRational{1, fps};
    encoder->framerate = AVRational{fps, 1};
    encoder->gop_size = 5;  // keyframes now and then, for seeking
    // Containers such as MP4 store the codec's headers once for the file. The encoder must know
    // this before avcodec_open2, which prepares them.
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(encoder, codec, nullptr), "open encoder");
    AVStream *stream = avformat_new_stream(format, nullptr);
    check(avcodec_parameters_from_context(stream->codecpar, encoder), "stream");
    stream->time_base = encoder->time_base;
    if (!(format->oformat->flags & AVFMT_NOFILE))
        check(avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE), "open " + path);
    AVDictionary *options = nullptr;
    if (encoderName == "png-file")
        av_dict_set(&options, "update", "1", 0);  // one file, not a numbered sequence
    check(avformat_write_header(format, &options), "header");
    av_dict_free(&options);

    SwsContext *toYuv = nullptr;
    AVFrame *frame = av_frame_alloc();
    frame->format = encoder->pix_fmt;
    frame->width = encoder->width;
    frame->height = encoder->height;
    check(av_frame_get_buffer(frame, 0), "frame");
    for (size_t i = 0; i < frames.size(); ++i) {
        // The encoder may still hold the previous picture by reference. This gives the frame a
        // buffer of its own then, so that the new pixels do not overwrite a queued picture.
        check(av_frame_make_writable(frame), "writable");
        const RgbaImage &image = frames[i];
        const uint8_t *src[4] = {image.bytes.data()};
        const int srcStride[4] = {image.width * 4};
        if (lossless) {
            // Copies row by row, because the frame's linesize may be larger than width x 4.
            av_image_copy_plane(frame->data[0], frame->linesize[0], image.bytes.data(), image.width * 4,
                                image.width * 4, image.height);
        } else {
            toYuv = sws_getCachedContext(toYuv, image.width, image.height, AV_PIX_FMT_RGBA, image.width,
                                         image.height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                                         nullptr);
            sws_scale(toYuv, src, srcStride, 0, image.height, frame->data, frame->linesize);
        }
        // At 25 fps, timestamps 0, 2, 3 mean 0, 0.08 and 0.12 seconds. A list shorter than
        // `frames` makes at(i) throw.
        frame->pts = timestamps.empty() ? static_cast<int64_t>(i) : timestamps.at(i);
        encodeAll(encoder, format, stream, frame);
    }
    // Without this drain, pictures the encoder still holds would be missing from the file.
    encodeAll(encoder, format, stream, nullptr);
    check(av_write_trailer(format), "trailer");
    sws_freeContext(toYuv);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    if (!(format->oformat->flags & AVFMT_NOFILE))
        avio_closep(&format->pb);
    avformat_free_context(format);
}

Decoded decodeFile(const std::string &path, bool asRgba, bool keepPlanes)
{
    AVFormatContext *format = nullptr;
    check(avformat_open_input(&format, path.c_str(), nullptr, nullptr), "open " + path);
    check(avformat_find_stream_info(format, nullptr), "stream info " + path);
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    check(stream, "video stream in " + path);
    const AVCodecParameters *par = format->streams[stream]->codecpar;
    const AVCodec *codec = avcodec_find_decoder(par->codec_id);
    AVCodecContext *decoder = avcodec_alloc_context3(codec);
    check(avcodec_parameters_to_context(decoder, par), "decoder");
    decoder->err_recognition |= AV_EF_EXPLODE | AV_EF_CRCCHECK | AV_EF_BITSTREAM;
    check(avcodec_open2(decoder, codec, nullptr), "open decoder");

    Decoded decoded;
    decoded.codec = codec->name;
    SwsContext *toRgba = nullptr;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    // Empties the decoder after each packet, so that it can accept the next one, and once more
    // after the end, when the delayed frames come out.
    auto receive = [&] {
        for (;;) {
            const int r = avcodec_receive_frame(decoder, frame);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                break;
            check(r, "decode " + path);
            if (keepPlanes) {
                const AVPixelFormat f = static_cast<AVPixelFormat>(frame->format);
                const char *name = av_get_pix_fmt_name(f);
                // The + 1 takes in the name's terminating zero, so the pixels of an "rgba" frame
                // begin at byte 5. Comparing two entries thus compares their formats too.
                std::vector<uint8_t> bytes(name, name + std::strlen(name) + 1);
                const size_t start = bytes.size();
                // Alignment 1 packs the rows without padding: a 4 x 2 yuv420p frame takes 8 + 2 +
                // 2 = 12 bytes.
                bytes.resize(start + size_t(av_image_get_buffer_size(f, frame->width, frame->height, 1)));
                check(av_image_copy_to_buffer(bytes.data() + start, int(bytes.size() - start), frame->data,
                                              frame->linesize, f, frame->width, frame->height, 1),
                      "planes");
                decoded.planes.push_back(std::move(bytes));
            }
            RgbaImage image(frame->width, frame->height);
            // Looks at the decoder's own format before any conversion; one frame in another format
            // makes it false for good.
            decoded.allRgba = decoded.allRgba && frame->format == AV_PIX_FMT_RGBA;
            if (!asRgba) {
                image.bytes.clear();
            } else if (frame->format == AV_PIX_FMT_RGBA) {
                av_image_copy_plane(image.bytes.data(), image.width * 4, frame->data[0], frame->linesize[0],
                                    image.width * 4, image.height);
            } else {
                // Returns the same context while sizes and format stay as they were, and a new one
                // when a frame differs.
                toRgba = sws_getCachedContext(toRgba, frame->width, frame->height,
                                              static_cast<AVPixelFormat>(frame->format), frame->width,
                                              frame->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr,
                                              nullptr, nullptr);
                uint8_t *dst[4] = {image.bytes.data()};
                const int dstStride[4] = {image.width * 4};
                sws_scale(toRgba, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
            }
            decoded.frames.push_back(std::move(image));
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream) {
            check(avcodec_send_packet(decoder, packet), "decode " + path);
            receive();
        }
        av_packet_unref(packet);
    }
    // A null packet tells the decoder that the input has ended, so that it releases the frames it
    // kept for reordering.
    avcodec_send_packet(decoder, nullptr);
    receive();
    sws_freeContext(toRgba);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return decoded;
}

StreamFacts streamFacts(const std::string &path)
{
    StreamFacts facts;
    AVFormatContext *format = nullptr;
    check(avformat_open_input(&format, path.c_str(), nullptr, nullptr), "open " + path);
    check(avformat_find_stream_info(format, nullptr), "stream info " + path);
    // The container's duration is in microseconds: 2500000 becomes 2.5.
    facts.seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream *st = format->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            facts.audioCodec = avcodec_get_name(st->codecpar->codec_id);
        } else if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            facts.rateNum = st->avg_frame_rate.num;
            facts.rateDen = st->avg_frame_rate.den;
            facts.matrix = av_color_space_name(st->codecpar->color_space);
            facts.range = av_color_range_name(st->codecpar->color_range);
        }
    }
    AVPacket *packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        const AVStream *st = format->streams[packet->stream_index];
        double &end = st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO ? facts.audioEnd : facts.videoEnd;
        // The maximum is needed because packets come in decoding order, where the last one need
        // not be shown last. In units of 1/25, pts 49 with duration 1 ends at 2.0 seconds.
        if (packet->pts != AV_NOPTS_VALUE)
            end = std::max(end, static_cast<double>(packet->pts + packet->duration) * av_q2d(st->time_base));
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return facts;
}

RgbaImage readPng(const std::string &path)
{
    AVFormatContext *format = nullptr;
    check(avformat_open_input(&format, path.c_str(), nullptr, nullptr), "open " + path);
    // A PNG stream inside Matroska, as writeClip makes for "png", would pass the codec test below,
    // so the demuxer's name is tested first.
    const bool png = std::strcmp(format->iformat->name, "png_pipe") == 0 ||
                     std::strcmp(format->iformat->name, "image2") == 0;
    avformat_close_input(&format);
    if (!png)
        fail(path + " is not a PNG file");
    Decoded d = decodeFile(path, true);
    if (d.codec != "png" || d.frames.size() != 1 || !d.allRgba)
        fail(path + " is not one RGBA PNG picture");
    // An element of a local object is not moved by a plain return; without std::move the pixels
    // would be copied.
    return std::move(d.frames[0]);
}
