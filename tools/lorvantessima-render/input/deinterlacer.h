// Interlaced video made progressive by FFmpeg's own deinterlacer (bwdif,
// from libavfilter): one frame out for each frame in, at the frame's time,
// so that the clip keeps its frame rate, one frame behind the input.
#ifndef LORVANTESSIMA_RENDER_DEINTERLACER_H
#define LORVANTESSIMA_RENDER_DEINTERLACER_H

#include <memory>
#include <string>

struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;
struct AVRational;

// Whether a clip is interlaced: its stream's field order says so, or its
// first frame is flagged interlaced.
bool isInterlaced(const struct AVCodecParameters &stream, const AVFrame &firstFrame);

class Deinterlacer {
public:
    // For frames like `first` (size, pixels, aspect) on `timeBase`. Throws
    // RenderError naming `file`.
    Deinterlacer(const AVFrame &first, AVRational timeBase, const std::string &file);
    ~Deinterlacer();
    Deinterlacer(const Deinterlacer &) = delete;
    Deinterlacer &operator=(const Deinterlacer &) = delete;

    // A decoded frame in (its reference moved); null for the end.
    void give(AVFrame *frame);
    // The next progressive frame into `frame`, timed on the time base the
    // deinterlacer was made for; false when it needs more.
    bool take(AVFrame &frame);
    // From the start again, as after a seek.
    void restart();

private:
    void build();

    std::string file_;
    int width_, height_, pixels_;
    int sarNum_, sarDen_, timeNum_, timeDen_;
    AVFilterGraph *graph_ = nullptr;
    AVFilterContext *source_ = nullptr, *sink_ = nullptr;
};

#endif
