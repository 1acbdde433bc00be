/*
 * Hands each FFmpeg object back to the library call that frees it. Most of these calls take the
 * pointer's address and null it, which here clears only the local parameter.
 */
#include "support/ffmpeg_ptr.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

void InputFormatDeleter::operator()(AVFormatContext *format) const
{
    avformat_close_input(&format);
}

void OutputFormatDeleter::operator()(AVFormatContext *format) const
{
    // Must come first: avformat_free_context() does not close pb, and pb is unreachable
    // afterwards. A null pb is accepted.
    avio_closep(&format->pb);
    avformat_free_context(format);
}

void CodecContextDeleter::operator()(AVCodecContext *codec) const
{
    avcodec_free_context(&codec);
}

void FrameDeleter::operator()(AVFrame *frame) const
{
    av_frame_free(&frame);
}

void PacketDeleter::operator()(AVPacket *packet) const
{
    av_packet_free(&packet);
}

void SwsContextDeleter::operator()(SwsContext *context) const
{
    sws_freeContext(context);
}

void SwrContextDeleter::operator()(SwrContext *context) const
{
    swr_free(&context);
}
