// --smart's sound: where the clips carry AAC-LC (or Opus, into WebM) at
// the output's rate and layout, each clip's packets between its crossfades
// are copied as they are, and only the stretches around the crossfades
// (and the sound of any other input) are encoded. Each encoded stretch
// starts and ends on the copied packets' frame boundaries: every later
// clip's sound is delayed by less than a frame so that its frames fall on
// the output's grid (clip 0's, where its packets are copied, else the
// encoder's own), each chosen against that grid so that no delay adds to
// another. At each join the decoder overlaps a frame of one side with a
// frame of the other and carries its state from one to the next: the
// encoder is given two frames of the sound before the stretch (their
// packets are dropped, and with them its start-up delay) and two after it,
// so that the frames either side of a join encode the same sound.
#ifndef LORVANTESSIMA_RENDER_SOUND_SPLICE_H
#define LORVANTESSIMA_RENDER_SOUND_SPLICE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "input/input_file.h"
#include "output/encoder_profiles.h"
#include "smart/sound_packets.h"
#include "timeline/audio_mix.h"

// A stretch of the output's sound, in output samples counted from the
// output's first on the mix's timeline.
struct SoundStretch {
    int64_t from = 0, to = 0;  // [from, to)
    // A copied stretch: the packets of `stream` in `file` from index
    // `packet` in stream order, the first at output position `from` and
    // each a frame after the one before. It ends at `to`, or with the
    // clip's sound where that ends first. An encoded stretch has no file:
    // it starts at 0 with the encoder's own start when it is the first.
    InputFilePtr file;
    int stream = -1;
    int64_t packet = 0;
    bool copied() const { return file != nullptr; }
};

struct SoundSplice {
    SoundFrames frames;  // the output's sound, as its encoder makes it
    std::vector<SoundStretch> stretches;  // in output order, end to end
    // Each clip's sound comes this much later in the mix than in a full
    // render (less than a frame), so that its frames fall on the output's.
    std::vector<int64_t> delays;
};

// One clip's part of the output's sound, in samples on the output's
// timeline: a crossfade into it from `start` to `fadeInEnd` (both 0 for
// the first), one out of it from `fadeOutStart` (the output's end for the
// last).
struct SoundClip {
    InputFilePtr file;  // null for a picture: its silence is encoded
    double videoStart;  // seconds on the file's clock of its first video frame
    int64_t start, fadeInEnd, fadeOutStart;
};

// Whether a clip's sound that cannot be copied leaves the others' to be
// copied around its encoded part, or has the whole mix encoded.
enum class CopiedClips { EveryOne, AnyOf };

// The splice of `total` samples of sound made of the clips' in order, for
// `container`; null where nothing can be copied and the whole mix is
// encoded. A clip's packets are copied where its sound is the output's
// codec in the form smart/sound_packets copies, and enough of
// it lies outside its crossfades; the rest is encoded, or everything where
// `every` asks for EveryOne and a clip's sound cannot be copied (a
// picture's silence may be encoded). A clip's Vorbis sound is encoded,
// and the first is named in a warning. Throws RenderError for a file that
// cannot be read.
std::unique_ptr<SoundSplice> planSoundSplice(const std::vector<SoundClip> &clips, int64_t total,
                                             const ContainerProfile &container, CopiedClips every);

#endif
