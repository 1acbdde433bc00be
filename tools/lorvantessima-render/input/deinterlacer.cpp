/*
 * Runs decoded frames through a libavfilter graph, fed by give() and emptied by take(). The
 * constructor copies the first frame's geometry, pixel format and time base so that build() can
 * make the same graph again whenever restart() asks. The graph owns both end points, source_ and
 * sink_, so those pointers last only until the next build(). After each give(), take() is called
 * until it returns false, and give(nullptr) lets the last held frame out.
 */
#include "input/deinterlacer.h"

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

#include "support/render_error.h"

bool isInterlaced(const AVCodecParameters &stream, const AVFrame &firstFrame)
{
    // Progressive and unknown field orders both leave the choice to the first frame, so a stream
    // tagged progressive still counts as interlaced when that frame is flagged.
    const bool tagged = stream.field_order == AV_FIELD_TT || stream.field_order == AV_FIELD_BB ||
                        stream.field_order == AV_FIELD_TB || stream.field_order == AV_FIELD_BT;
    return tagged || firstFrame.interlaced_frame;
}

Deinterlacer::Deinterlacer(const AVFrame &first, AVRational timeBase, const std::string &file)
    : file_(file), width_(first.width), height_(first.height), pixels_(first.format),
      sarNum_(first.sample_aspect_ratio.num), sarDen_(first.sample_aspect_ratio.den > 0 ? first.sample_aspect_ratio.den : 1),
      timeNum_(timeBase.num), timeDen_(timeBase.den)
{
    build();
}

Deinterlacer::~Deinterlacer()
{
    avfilter_graph_free(&graph_);
}

// buffer -> bwdif -> buffersink. Every frame is deinterlaced, a field of
// it from each of its neighbours' fields (the field order each frame says,
// else top first), at its own time.
void Deinterlacer::build()
{
    // On a restart this drops the old graph with the frames it still holds; on the first build the
    // pointer is null and the call does nothing.
    avfilter_graph_free(&graph_);
    graph_ = avfilter_graph_alloc();
    if (!graph_)
        throw RenderError(file_, "out of memory");
    graph_->nb_threads = 1;  // the decoder's thread runs it; more would only contend
    const std::string source = "video_size=" + std::to_string(width_) + "x" + std::to_string(height_) +
                               ":pix_fmt=" + std::to_string(pixels_) + ":time_base=" + std::to_string(timeNum_) +
                               "/" + std::to_string(timeDen_) + ":pixel_aspect=" + std::to_string(sarNum_) + "/" +
                               std::to_string(sarDen_);
    AVFilterContext *bwdif = nullptr;
    const AVFilter *bufferFilter = avfilter_get_by_name("buffer"), *bwdifFilter = avfilter_get_by_name("bwdif"),
                   *sinkFilter = avfilter_get_by_name("buffersink");
    if (!bufferFilter || !bwdifFilter || !sinkFilter)
        throw RenderError(file_, "is interlaced, and this build's FFmpeg lacks the bwdif deinterlacer "
                                 "(--deinterlace off shows it as it is)");
    // Each step runs only if the one before succeeded, so r carries the first failure down to the
    // single throw at the end.
    int r = avfilter_graph_create_filter(&source_, bufferFilter, "in", source.c_str(), nullptr, graph_);
    if (r >= 0)
        r = avfilter_graph_create_filter(&bwdif, bwdifFilter, "deinterlace", "mode=send_frame:parity=auto:deint=all",
                                         nullptr, graph_);
    if (r >= 0)
        r = avfilter_graph_create_filter(&sink_, sinkFilter, "out", nullptr, nullptr, graph_);
    if (r >= 0)
        r = avfilter_link(source_, 0, bwdif, 0);
    if (r >= 0)
        r = avfilter_link(bwdif, 0, sink_, 0);
    // Formats and time bases are settled here, once all links exist; no frame may go in earlier.
    if (r >= 0)
        r = avfilter_graph_config(graph_, nullptr);
    if (r < 0)
        throw RenderError(file_, r == AVERROR(ENOMEM) ? std::string("out of memory")
                                                      : "cannot deinterlace: " + ffmpegReason(r));
}

// With KEEP_REF the graph takes a reference of its own, so the caller's frame is emptied here on
// success and failure alike, before any throw.
void Deinterlacer::give(AVFrame *frame)
{
    if (frame)
        frame->pts = frame->best_effort_timestamp;  // the time the filter keeps
    const int r = av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (frame)
        av_frame_unref(frame);
    if (r < 0)
        throw RenderError(file_, r == AVERROR(ENOMEM) ? std::string("out of memory")
                                                      : "cannot deinterlace: " + ffmpegReason(r));
}

// False means either that more input is needed or that the end was reached; the caller tells them
// apart by whether it has given null. With a decoder time base of 1/90000 and a sink at 1/180000,
// a pts of 7200 comes back as 3600.
bool Deinterlacer::take(AVFrame &frame)
{
    av_frame_unref(&frame);
    const int r = av_buffersink_get_frame(sink_, &frame);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
        return false;
    if (r < 0)
        throw RenderError(file_, r == AVERROR(ENOMEM) ? std::string("out of memory")
                                                      : "cannot deinterlace: " + ffmpegReason(r));
    // bwdif counts in fields, its time base half the decoder's: each frame
    // goes back on the decoder's clock, where the rest of the clip is timed.
    if (frame.pts != AV_NOPTS_VALUE)
        frame.pts = av_rescale_q(frame.pts, av_buffersink_get_time_base(sink_), AVRational{timeNum_, timeDen_});
    frame.best_effort_timestamp = frame.pts;
    return true;
}

// A graph that was given its end takes no more frames, so going on after that needs this too.
// Frames not yet taken are lost.
void Deinterlacer::restart()
{
    build();
}
