// The sound stage lets each step's packets out at the same points among
// the pictures' as taking the steps in turn whenever a picture is written
// would (as far as that picture's end, each step waiting for its own
// time): on the writing thread or on its own, with pictures whose ends
// come out of order (B-frames), steps that wait for nothing, steps
// without packets and steps with several. What a step throws reaches the
// writer; a track far longer than what the stage holds runs through.

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "output/sound_stage.h"

namespace {

constexpr int kRate = AudioMix::kRate;

struct Step {
    int64_t waitsFor;
    int packets;
};

// Steps as given, each packet stamped with its step and its place in it.
class ScriptedTrack : public SoundTrack {
public:
    explicit ScriptedTrack(std::vector<Step> steps, int throwsAt = -1) : steps_(std::move(steps)), throwsAt_(throwsAt) {}
    bool next(int64_t &waitsFor) override
    {
        if (next_ >= steps_.size())
            return false;
        waitsFor = steps_[next_].waitsFor;
        return true;
    }
    void take() override
    {
        if (static_cast<int>(next_) == throwsAt_)
            throw std::runtime_error("step " + std::to_string(next_));
        for (int k = 0; k < steps_[next_].packets; ++k) {
            PacketPtr packet(av_packet_alloc());
            packet->pts = static_cast<int64_t>(next_) * 100 + k;
            send(*packet);
        }
        ++next_;
    }

private:
    std::vector<Step> steps_;
    size_t next_ = 0;
    int throwsAt_;
};

// What the writer sees: "p<i>" for picture i, then each sound packet's stamp.
using Written = std::vector<std::string>;

// The steps taken in turn after each picture, each while it waits for no
// more than the picture's end: how the sound was interleaved before it
// was a stage.
Written takenInTurn(const std::vector<Step> &steps, const std::vector<double> &ends, int64_t total)
{
    ScriptedTrack track(steps);
    Written written;
    track.sendTo([&](AVPacket &packet) { written.push_back(std::to_string(packet.pts)); });
    int64_t waitsFor = 0;
    for (size_t i = 0; i < ends.size(); ++i) {
        written.push_back("p" + std::to_string(i));
        const int64_t until = std::min(total, static_cast<int64_t>(std::llround(ends[i] * kRate)));
        while (track.next(waitsFor) && waitsFor <= until)
            track.take();
    }
    while (track.next(waitsFor))
        track.take();
    return written;
}

Written staged(const std::vector<Step> &steps, const std::vector<double> &ends, int64_t total, bool ownThread)
{
    ScriptedTrack track(steps);
    SoundStage stage;
    stage.attach(track, total);
    if (ownThread)
        stage.start();
    Written written;
    const auto write = [&](AVPacket &packet) { written.push_back(std::to_string(packet.pts)); };
    for (size_t i = 0; i < ends.size(); ++i) {
        written.push_back("p" + std::to_string(i));
        stage.release(ends[i], write);
    }
    stage.releaseAll(write);
    return written;
}

TEST(SoundStage, LetsThePacketsOutWhereTakingTheStepsInTurnDoes)
{
    const int64_t frame = 1024, total = 10 * frame + 100;
    std::vector<Step> frames;  // an encoder's: nothing out for its first two frames, then one a frame
    for (int64_t k = 1; k <= 10; ++k)
        frames.push_back({k * frame, k > 2 ? 1 : 0});
    frames.push_back({10 * frame + 1, 1});           // the last, shorter frame
    frames.push_back({SoundTrack::kAtTheEnd, 2});    // the encoder's last packets
    std::vector<Step> spliced = {
        {frame, 1}, {2 * frame, 1}, {SoundTrack::kAnyTime, 0},  // copied, then the stretch ends
        {frame, 0}, {2 * frame, 0}, {4 * frame, 0},             // encoded again from before it...
        {3 * frame, 1},  // ... a packet whose step waits for less than one before it
        {SoundTrack::kAnyTime, 3}, {5 * frame, 1}, {SoundTrack::kAtTheEnd, 0},
    };
    const double second = 1.0 / 25;
    std::vector<double> inOrder, outOfOrder;
    for (int i = 1; i <= 12; ++i)
        inOrder.push_back(i * second);
    // B-frames: each pair's later picture comes first.
    for (int i = 1; i <= 12; i += 2)
        outOfOrder.insert(outOfOrder.end(), {(i + 1) * second, i * second});
    const struct {
        std::vector<Step> steps;
        std::vector<double> ends;
        const char *what;
    } cases[] = {
        {frames, inOrder, "an encoder's frames, pictures in order"},
        {frames, outOfOrder, "... pictures out of order"},
        {spliced, inOrder, "copied and encoded stretches"},
        {spliced, outOfOrder, "... pictures out of order"},
        {frames, {}, "no picture at all"},
        {frames, {10.0, 0.01}, "one picture past the end"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Written expected = takenInTurn(c.steps, c.ends, total);
        for (const bool ownThread : {false, true}) {
            SCOPED_TRACE(ownThread ? "on its own thread" : "on the writing thread");
            // The thread's timing varies from run to run; the order may not.
            for (int run = 0; run < (ownThread ? 20 : 1); ++run)
                ASSERT_EQ(staged(c.steps, c.ends, total, ownThread), expected);
        }
    }
}

TEST(SoundStage, AStepsFailureReachesTheWriterAfterThePacketsBeforeIt)
{
    for (const bool ownThread : {false, true}) {
        SCOPED_TRACE(ownThread ? "on its own thread" : "on the writing thread");
        ScriptedTrack track({{100, 1}, {200, 1}, {300, 1}}, 2);
        SoundStage stage;
        stage.attach(track, 1000);
        if (ownThread)
            stage.start();
        Written written;
        const auto write = [&](AVPacket &packet) { written.push_back(std::to_string(packet.pts)); };
        stage.release(150.0 / kRate, write);
        EXPECT_EQ(written, Written({"0"}));
        try {
            stage.releaseAll(write);
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error &failure) {
            EXPECT_STREQ(failure.what(), "step 2");
        }
        EXPECT_EQ(written, Written({"0", "100"}));
    }
}

TEST(SoundStage, ATrackLongerThanWhatItHoldsRunsThrough)
{
    std::vector<Step> steps(SoundStage::kMostHeld * 8, Step{SoundTrack::kAnyTime, 1});
    steps.push_back({500, 1});
    steps.insert(steps.end(), SoundStage::kMostHeld * 4, Step{600, 2});
    const std::vector<double> ends = {0.0, 0.0, 550.0 / kRate, 550.0 / kRate};
    EXPECT_EQ(staged(steps, ends, 1000, true), takenInTurn(steps, ends, 1000));
}

TEST(SoundStage, LetGoItTakesNoStep)
{
    ScriptedTrack track({{SoundTrack::kAnyTime, 1}});
    SoundStage stage;
    stage.attach(track, 1000);
    stage.start();
    stage.detach();
    Written written;
    stage.releaseAll([&](AVPacket &packet) { written.push_back(std::to_string(packet.pts)); });
    EXPECT_TRUE(written.empty());
}

}  // namespace
