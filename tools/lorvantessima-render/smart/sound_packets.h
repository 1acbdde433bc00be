// Whether a clip's sound packets can be copied into a --smart output's
// sound, and where they lie: AAC-LC or Opus in stereo at the mix's rate,
// every packet a frame of the output encoder's length, one after another
// without a gap.
#ifndef LORVANTESSIMA_RENDER_SOUND_PACKETS_H
#define LORVANTESSIMA_RENDER_SOUND_PACKETS_H

#include <cstdint>
#include <optional>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "input/input_file.h"
#include "support/ffmpeg_ptr.h"

// A clip's sound packets read in order from its first.
class SoundPacketReader {
public:
    // Reads `stream` of `file`. Throws RenderError naming it.
    SoundPacketReader(const InputFile &file, int stream);
    // The next packet of the stream into `packet`; false at the end, or
    // where the file cannot be read on (failed() then says so).
    bool next(AVPacket &packet);
    bool failed() const { return failed_; }

private:
    std::string name_;
    InputReader format_;
    int stream_;
    bool failed_ = false;
};

// The output's sound as the copied packets must match it: its codec, the
// samples in each of its frames, and how many samples late its encoder
// gives the sound it is fed (Opus's pre-skip, AAC's priming frame).
struct SoundFrames {
    AVCodecID codec = AV_CODEC_ID_NONE;
    int frame = 0;
    int encoderDelay = 0;
    // Frames of sound the encoder is given beyond each end of its stretch:
    // their packets are dropped, the encoder's start-up delay with them,
    // and those next to a join encode the sound its neighbour's do.
    int preRoll = 2;
    // Frames of a clip's own sound encoded after a crossfade into it
    // before its packets are copied, and how many more the join may move
    // on by to where it plays as the clip's own (smart/sound_join).
    int settle = 0;
    int joinChoices = 0;
};

// What a clip's sound packets say of it, in samples on its own clock.
struct SoundPackets {
    int stream = -1;
    int64_t first = 0;  // where the first packet's first sample lies
    int64_t heard = 0;  // the first sample a decoder gives (after its start-up samples)
    int64_t count = 0;
    int64_t end = 0;    // one past the last sample a decoder gives
};

// The packets of the sound the mix takes from `file` (the stream a player
// picks), where they can be copied into sound of `frames` at `rate`;
// `codec` is set to the sound's codec whenever it has sound. Throws
// RenderError for a file that cannot be read.
std::optional<SoundPackets> copyableSound(const InputFile &file, const SoundFrames &frames, int rate,
                                          AVCodecID &codec);

// The samples at 48 kHz in an Opus packet, from its table of contents; 0
// for one too short to say.
int opusPacketSamples(const uint8_t *data, int size);

#endif
