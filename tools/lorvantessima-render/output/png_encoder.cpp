#include "output/png_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "support/ffmpeg_ptr.h"
#include "support/render_error.h"

std::vector<uint8_t> encodePng(const Picture &picture, const std::string &file)
{
    std::vector<uint8_t> png;
    encodePng(picture, file, [&](const uint8_t *bytes, size_t size) { png.assign(bytes, bytes + size); });
    return png;
}

void encodePng(const Picture &picture, const std::string &file,
               const std::function<void(const uint8_t *, size_t)> &write)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec)
        throw RenderError(file, "this build of FFmpeg has no PNG encoder");
    const CodecContextPtr context(avcodec_alloc_context3(codec));
    const FramePtr frame(av_frame_alloc());
    const PacketPtr packet(av_packet_alloc());
    if (!context || !frame || !packet)
        throw RenderError(file, "out of memory");

    context->width = picture.size.width;
    context->height = picture.size.height;
    context->pix_fmt = AV_PIX_FMT_RGBA;
    context->time_base = AVRational{1, 25};  // required, and meaningless for one picture
    context->thread_count = 1;               // the callers already run in parallel
    int r = avcodec_open2(context.get(), codec, nullptr);
    if (r < 0)
        throw RenderError(file, "cannot encode PNG: " + ffmpegReason(r));

    // The encoder only reads the frame; it borrows the picture's rows. A
    // frame without a buffer would be copied whole on sending (FFmpeg
    // keeps a reference to what it is sent): a read-only buffer that
    // frees nothing lends it the rows instead, so that a contact sheet's
    // pixels are not held twice while its PNG is made.
    frame->buf[0] = av_buffer_create(const_cast<uint8_t *>(picture.bytes.data()), picture.bytes.size(),
                                     [](void *, uint8_t *) {}, nullptr, AV_BUFFER_FLAG_READONLY);
    if (!frame->buf[0])
        throw RenderError(file, "out of memory");
    frame->format = AV_PIX_FMT_RGBA;
    frame->width = picture.size.width;
    frame->height = picture.size.height;
    frame->data[0] = const_cast<uint8_t *>(picture.bytes.data());
    frame->linesize[0] = picture.stride();

    r = avcodec_send_frame(context.get(), frame.get());
    if (r >= 0)
        r = avcodec_send_frame(context.get(), nullptr);
    if (r >= 0)
        r = avcodec_receive_packet(context.get(), packet.get());
    if (r < 0)
        throw RenderError(file, "cannot encode PNG: " + ffmpegReason(r));
    write(packet->data, static_cast<size_t>(packet->size));
}
