// One clip's sound, decoded and resampled to the output's rate in stereo,
// read front to back on the clip's own timeline: sample 0 is at the clip's
// first video frame.
#ifndef LORVANTESSIMA_RENDER_AUDIO_SOURCE_H
#define LORVANTESSIMA_RENDER_AUDIO_SOURCE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "input/input_file.h"
#include "input/stream_decoder.h"
#include "support/ffmpeg_ptr.h"
#include "timeline/audio_mix.h"

class AudioSource : public SoundSource {
public:
    // The sound of `file`, or null when it has none or none this build can
    // decode (with a warning). `videoStart` is the
    // time of the clip's first video frame, in seconds on the file's clock.
    static std::unique_ptr<AudioSource> open(const InputFile &file, double videoStart, int rate);

    // The next `n` samples of each channel; silence after the end and
    // wherever the sound starts after the picture.
    void read(float *left, float *right, int n) override;

private:
    AudioSource(std::string file, double videoStart, int rate);
    bool decodeMore();  // more samples into buffered_; false at the end
    void take(const AVFrame &frame);
    void skippedDamaged(int error);

    std::string name_;
    double videoStart_;
    int rate_;
    InputReader format_;
    std::unique_ptr<StreamDecoder> sound_;  // reads format_
    int timeNum_ = 1, timeDen_ = 1;  // the sound stream's time base
    FramePtr frame_;
    SwrContextPtr resampler_;
    bool started_ = false, warned_ = false;
    int64_t drop_ = 0;  // samples before the picture's start, still to pass over
    std::vector<float> buffered_[2];
    size_t next_ = 0;  // the first unread sample in buffered_
};

#endif
