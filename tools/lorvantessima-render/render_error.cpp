/*
 * Turns an FFmpeg error code into text through av_strerror().
 */
#include "render_error.h"

extern "C" {
#include <libavutil/error.h>
}

std::string ffmpegReason(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(error, text, sizeof text);
    return text;
}
