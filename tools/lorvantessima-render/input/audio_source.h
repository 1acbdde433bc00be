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
#include "support/memory_budget.h"
#include "support/ffmpeg_ptr.h"
#include "timeline/audio_mix.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
}

// What one source of sound holds at most: a decoded frame, the resampler
// and one resampled piece. Reserved from the budget for each clip's sound.
constexpr uint64_t kSoundBytes = uint64_t(8) << 20;

class AudioSource : public SoundSource {
public:
    // The sound of `file`, or null when it has none or none this build can
    // decode (with a warning). `videoStart` is the time of the clip's first
    // video frame, in seconds on the file's clock; sound that starts more
    // than `reach` seconds from it is never heard in an output and is left
    // out (with a warning) when its first frame says so. Reserves
    // kSoundBytes from `budget`.
    static std::unique_ptr<AudioSource> open(const InputFile &file, double videoStart, int rate, double reach,
                                             MemoryBudget &budget);
    ~AudioSource() override;

    // The next `n` samples of each channel; silence after the end and
    // wherever the sound starts after the picture.
    void read(float *left, float *right, int n) override;
    // Far ahead in sound stamped a tick a sample at the output's rate (as
    // --smart's copied sound is), a seek and half a second of decoding;
    // elsewhere every sample is decoded and dropped.
    void skip(int64_t n) override;

private:
    AudioSource(std::string file, double videoStart, int rate, double reach);
    bool produce();  // the next piece of sound into buffered_; false at the end
    bool place(const AVFrame &frame);  // false when the sound is left out
    void prepareResampler(const AVFrame &frame);
    void resamplePiece();
    bool drainResampler();  // what the resampler still holds; false when nothing
    void appendResampled(const uint8_t *const *input, int count, int room);
    void skippedDamaged(int error);
    bool seekTo(int64_t position);
    bool landAfterSeek(const AVFrame &frame);  // false for a frame wholly before where the seek was to

    std::string name_;
    double videoStart_, reach_;
    int rate_;
    InputReader format_;
    std::unique_ptr<StreamDecoder> sound_;  // reads format_
    int timeNum_ = 1, timeDen_ = 1;  // the sound stream's time base
    FramePtr frame_;
    int frameUsed_ = 0;  // the frame's samples resampled so far
    bool frameHeld_ = false;
    SwrContextPtr resampler_;
    // What resampler_ was made for: a frame of another kind rebuilds it.
    int inFormat_ = -1, inRate_ = 0;
    AVChannelLayout inLayout_{};
    bool started_ = false, warned_ = false, ended_ = false, leftOut_ = false;
    int64_t silence_ = 0;  // samples of silence before the sound, still to give
    int64_t drop_ = 0;     // samples before the picture's start, still to pass over
    std::vector<float> buffered_[2];
    size_t next_ = 0;  // the first unread sample in buffered_
    int64_t delivered_ = 0;  // samples read so far, silence included
    // The first frame's time, in the stream's time base, and where its
    // first sample lands among those read.
    int64_t anchorTs_ = AV_NOPTS_VALUE, anchorPosition_ = 0;
    int64_t landAt_ = AV_NOPTS_VALUE;  // after a seek: the time of the next sample to read
};

#endif
