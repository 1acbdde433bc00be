// The one place a video output's packets reach its muxer: each picture's
// packet, and after it the sound's that the pictures up to its end let
// through (output/sound_stage), so that the muxer sees them in one order
// however and wherever the sound was made.
#ifndef LORVANTESSIMA_RENDER_PACKET_INTERLEAVER_H
#define LORVANTESSIMA_RENDER_PACKET_INTERLEAVER_H

#include <functional>
#include <string>

#include "output/sound_stage.h"

struct AVFormatContext;
struct AVPacket;

class PacketInterleaver {
public:
    // Writes to `format`, whose header is written before the first packet;
    // failures name `path`.
    PacketInterleaver(AVFormatContext &format, std::string path);

    // The sound made by `stage` beside the pictures; null for none.
    void soundFrom(SoundStage *stage);
    // A picture's packet, in its stream's time base, whose picture ends
    // `end` seconds into the output; then the sound up to there.
    void writePicture(AVPacket &packet, double end);
    // The rest of the sound, after the pictures' last packet.
    void finishSound();

private:
    void write(AVPacket &packet);

    AVFormatContext &format_;
    std::string path_;
    SoundStage *sound_ = nullptr;
    std::function<void(AVPacket &)> writeSound_;
};

#endif
