// Owners of FFmpeg's objects: each one is freed the way FFmpeg frees it,
// by its owner's destruction, whichever way the scope is left. The headers
// that use them need not see FFmpeg's.
#ifndef LORVANTESSIMA_RENDER_FFMPEG_PTR_H
#define LORVANTESSIMA_RENDER_FFMPEG_PTR_H

#include <memory>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct SwsContext;

struct InputFormatDeleter {
    void operator()(AVFormatContext *format) const;  // avformat_close_input
};
// An output context owns its AVIOContext too: closed here unless already
// closed (and checked) when the file was completed.
struct OutputFormatDeleter {
    void operator()(AVFormatContext *format) const;
};
struct CodecContextDeleter {
    void operator()(AVCodecContext *codec) const;
};
struct FrameDeleter {
    void operator()(AVFrame *frame) const;
};
struct PacketDeleter {
    void operator()(AVPacket *packet) const;
};
struct SwsContextDeleter {
    void operator()(SwsContext *context) const;
};
struct SwrContextDeleter {
    void operator()(SwrContext *context) const;
};

using InputFormatPtr = std::unique_ptr<AVFormatContext, InputFormatDeleter>;
using OutputFormatPtr = std::unique_ptr<AVFormatContext, OutputFormatDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;

#endif
