// The output's sound as a stage of its own beside the pictures: the sound
// track's steps (the mix decoded and encoded, or a clip's packets copied)
// taken in turn, on a thread of their own once the job starts the stage,
// each step's packets held until the pictures have reached what the step
// waits for. Not started, the same steps are taken on the writing thread
// as the pictures reach them. Either way the packets come out at the same
// points among the pictures', so that the file is the same byte for byte.
#ifndef LORVANTESSIMA_RENDER_SOUND_STAGE_H
#define LORVANTESSIMA_RENDER_SOUND_STAGE_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "output/audio_track.h"
#include "support/ffmpeg_ptr.h"

class SoundStage {
public:
    // Packets held at most: a few seconds of sound ahead of the pictures.
    static constexpr size_t kMostHeld = 256;
    // Samples the stage's thread takes steps ahead of the pictures at most:
    // a clip's sound is then read close behind its video, so that the
    // bytes both need come from one read of the file (input/read_window.h).
    static constexpr int64_t kMostAhead = 24000;

    SoundStage() = default;
    SoundStage(const SoundStage &) = delete;
    SoundStage &operator=(const SoundStage &) = delete;
    ~SoundStage();

    // The track a writer made, `samples` long on the output's timeline;
    // before the stage starts. It must outlive the stage, or be let go.
    void attach(SoundTrack &track, int64_t samples);
    // Stops the stage and lets the track go (its writer is closing).
    void detach();
    // From now on the steps are taken on a thread of the stage's own.
    void start();

    // Hands `write` every packet of the steps the pictures have let
    // through, they having reached `seconds` into the output; to the end
    // of the track (its encoder's last packets too) with `toTheEnd`.
    // Rethrows what a step threw.
    void release(double seconds, const std::function<void(AVPacket &)> &write);
    void releaseAll(const std::function<void(AVPacket &)> &write);

private:
    struct Held {
        int64_t waitedFor;  // the most any step up to its own waited for
        PacketPtr packet;
    };
    void releaseUpTo(int64_t reached, const std::function<void(AVPacket &)> &write);
    void hold(AVPacket &packet);
    bool takeNextStep(int64_t reached);  // on the writing thread: false when the step must wait
    void run();                          // the stage's thread
    void stop();
    bool nearEnough() const;  // with mutex_ held: the step readied is within kMostAhead of the pictures

    SoundTrack *track_ = nullptr;
    int64_t samples_ = 0;
    int64_t reached_ = SoundTrack::kAnyTime;  // the farthest the pictures have reached (mutex_ once started)

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Held> held_;
    // The most any step up to the one being taken waits for: every packet
    // of a step is held with it.
    int64_t waitedFor_ = SoundTrack::kAnyTime;
    // The thread has readied a step that waits for waitedFor_ (its packets
    // may not all be held yet), or has finished.
    bool readied_ = false, finished_ = false, stopping_ = false;
    std::exception_ptr failure_;
    bool started_ = false;  // the steps are the thread's
    std::thread thread_;
};

#endif
