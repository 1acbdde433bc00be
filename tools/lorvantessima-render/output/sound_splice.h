// --smart's sound: where both clips carry AAC-LC at the output's rate and
// layout, clip 0's packets before the crossfade and clip 1's after it are
// copied as they are, and only the stretch around the crossfade is
// encoded. The encoded stretch starts and ends on the copied packets'
// frame boundaries, and clip 1's sound is delayed by less than a frame so
// that its frames fall on clip 0's grid. At each join the AAC decoder
// overlaps a frame of one side with a frame of the other: the encoder is
// given two frames of the sound before the stretch (their packets are
// dropped, and with them its start-up delay) and two after it, so that the
// frames either side of a join encode the same sound.
#ifndef LORVANTESSIMA_RENDER_SOUND_SPLICE_H
#define LORVANTESSIMA_RENDER_SOUND_SPLICE_H

#include <cstdint>
#include <memory>

#include "input/input_file.h"
#include "output/encoder_profiles.h"
#include "support/ffmpeg_ptr.h"
#include "timeline/audio_mix.h"

// Samples in an AAC-LC frame.
constexpr int kAacFrame = 1024;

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

struct SoundSplice {
    // Output samples are counted from the output's first, on the mix's
    // timeline. A copied packet's output position is its own time plus
    // its clip's shift (both clips' sound is stamped a tick a sample).
    InputFilePtr file0, file1;
    int stream0 = -1, stream1 = -1;
    // Clip 0's packets [from0, to0) in stream order, none when equal;
    // clip 1's [from1, to1) while they start within the output (the track
    // ends with clip 1's sound where that ends first), none when copies1
    // is false.
    int64_t from0 = 0, to0 = 0, from1 = 0, to1 = 0;
    bool copies1 = false;
    int64_t shift0 = 0, shift1 = 0;
    int64_t first0 = 0, first1 = 0;  // output positions of packets from0 and from1
    // The encoded packets' positions [encodedFrom, encodedTo); encodedFrom
    // is 0 (with the encoder's own start) when clip 0 copies nothing.
    int64_t encodedFrom = 0, encodedTo = 0;
    int64_t delay1 = 0;  // clip 1's sound comes this much later in the mix
    bool copies0() const { return to0 > from0; }
};

struct SoundClip {
    InputFilePtr file;
    double videoStart;  // seconds on the file's clock of its first video frame
};

// The splice of the sound of `mix`, made of the two clips' sound, for
// `container`; null where nothing can be copied (a sound that is not
// AAC-LC at the mix's rate in stereo, stamped to the sample, without gaps,
// or too little of it outside the crossfade), and the whole mix is
// encoded. Throws RenderError for a file that cannot be read.
std::unique_ptr<SoundSplice> planSoundSplice(const SoundClip &clip0, const SoundClip &clip1, const AudioMix &mix,
                                             const ContainerProfile &container);

#endif
