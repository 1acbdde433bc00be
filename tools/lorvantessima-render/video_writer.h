// A video file, its container chosen by the name: .mp4, .mov and .mkv carry
// H.264 (or MPEG-4 Visual where FFmpeg lacks libx264) unless --codec asks
// for H.265 or VP9, .webm VP9 (or VP8), .gif a 256-colour animation.
#ifndef LORVANTESSIMA_RENDER_VIDEO_WRITER_H
#define LORVANTESSIMA_RENDER_VIDEO_WRITER_H

#include <memory>
#include <string>

#include "audio_track.h"
#include "colour_tags.h"
#include "encoder_choice.h"
#include "ffmpeg_ptr.h"
#include "frame_rate.h"
#include "frame_sink.h"
#include "output_set.h"

struct AVStream;

// True when the name ends in one of the video extensions.
bool isVideoName(const std::string &name);

struct VideoSettings {
    FrameRate fps;
    Colour colour;  // the tags written, and the matrix and range the frames are encoded with
    EncoderSettings encoder;
    AudioMix *audio = nullptr;  // the sound, if any; it must outlive the writer
    int threads = 1;            // the encoder's, at most
};

class VideoWriter : public FrameSink {
public:
    // Opens the encoder and the (temporary) file; throws RenderError.
    // Runs the encoder on up to settings.threads threads, fewer (and with
    // less look-ahead) where the memory budget asks for it; its file is
    // one of `outputs`.
    VideoWriter(std::string path, Size size, const VideoSettings &settings, OutputSet &outputs);
    ~VideoWriter() override;

    const std::string &name() const override { return path_; }
    void write(RenderedFrame frame) override;
    // Flushes the encoder and completes the file.
    void finish() override;

private:
    void open(const VideoSettings &settings, OutputSet &outputs);
    void drain(bool flushing);
    [[noreturn]] void fail(const std::string &what, int error) const;

    std::string path_;
    Size size_;
    // 4:2:0 video needs even sides: an odd last column or row is left out.
    Size encoded_;
    PendingFile *file_ = nullptr;
    OutputFormatPtr format_;
    CodecContextPtr encoder_;
    AVStream *stream_ = nullptr;  // owned by format_
    FramePtr frame_;
    PacketPtr packet_;
    SwsContextPtr converter_;
    int64_t nextPts_ = 0;
    FrameRate fps_;
    std::unique_ptr<AudioTrack> audio_;
    bool headerWritten_ = false, finished_ = false;
};

#endif
