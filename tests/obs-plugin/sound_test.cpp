// The transition's sound: the two scenes' crossfaded, the leaving one's at
// 1 - t and the coming one's at t, as OBS mixes it for its outputs.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include <media-io/audio-io.h>

#include "headless_obs.h"

namespace {

// The samples of OBS's first mix, as its outputs get them, left channel.
class MixRecorder {
public:
    MixRecorder() { audio_output_connect(obs_get_audio(), 0, nullptr, record, this); }
    ~MixRecorder() { audio_output_disconnect(obs_get_audio(), 0, record, this); }

    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        samples_.clear();
    }
    std::vector<float> samples()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return samples_;
    }

private:
    static void record(void *param, size_t, audio_data *data)
    {
        auto *self = static_cast<MixRecorder *>(param);
        const auto *left = reinterpret_cast<const float *>(data->data[0]);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->samples_.insert(self->samples_.end(), left, left + data->frames);
    }

    std::mutex mutex_;
    std::vector<float> samples_;
};

TEST(CurtainSound, CrossfadesTheScenesLinearly)
{
    constexpr float kLeaving = 0.5f, kComing = 0.25f;
    obs_source_t *leaving = headless_obs::createLevel("leaving sound", kLeaving);
    obs_source_t *coming = headless_obs::createLevel("coming sound", kComing);
    obs_source_t *curtain = obs_source_create_private("lorvantessima_curtain", "curtain", nullptr);
    ASSERT_TRUE(leaving && coming && curtain);
    obs_transition_set_size(curtain, 16, 16);
    obs_transition_set(curtain, leaving);
    ASSERT_TRUE(obs_transition_start(curtain, OBS_TRANSITION_MODE_MANUAL, 1000, coming));
    obs_transition_set_manual_torque(curtain, 0.0f, 0.0f);
    obs_set_output_source(0, curtain);

    MixRecorder mix;
    for (float t : {0.25f, 0.75f}) {
        SCOPED_TRACE("progress " + std::to_string(t));
        obs_transition_set_manual_time(curtain, t);
        const float expected = kLeaving * (1.0f - t) + kComing * t;
        // OBS buffers sound (more when the machine is busy): windows of
        // 100 ms until one holds the new mix alone, or 5 s have passed.
        std::vector<float> samples;
        size_t off = 0;
        for (int window = 0; window < 50; ++window) {
            mix.clear();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            samples = mix.samples();
            off = 0;
            for (float sample : samples)
                off += std::fabs(sample - expected) > 1e-6f;
            if (!samples.empty() && off == 0)
                break;
        }
        ASSERT_FALSE(samples.empty()) << "OBS mixed no sound";
        EXPECT_EQ(off, 0u) << "of " << samples.size() << " samples, expected " << expected
                           << ", the first " << samples.front() << ", the last " << samples.back();
    }

    obs_set_output_source(0, nullptr);
    obs_source_release(curtain);
    obs_source_release(coming);
    obs_source_release(leaving);
}

}  // namespace
