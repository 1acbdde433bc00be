#include "output/packet_interleaver.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "support/render_error.h"

PacketInterleaver::PacketInterleaver(AVFormatContext &format, std::string path)
    : format_(format), path_(std::move(path)), writeSound_([this](AVPacket &packet) { write(packet); })
{
}

void PacketInterleaver::soundFrom(SoundStage *stage)
{
    sound_ = stage;
}

// FFmpeg's interleaving orders what it is given by decode time, and holds
// a packet until every stream has one; where it lets one go depends on
// the order it is given them in, so that order is kept here alone.
void PacketInterleaver::write(AVPacket &packet)
{
    const int r = av_interleaved_write_frame(&format_, &packet);  // takes the packet's data
    if (r < 0)
        throw RenderError(path_, "cannot write: " + ffmpegReason(r));
}

void PacketInterleaver::writePicture(AVPacket &packet, double end)
{
    write(packet);
    // The sound up to the end of the pictures written, copied or encoded.
    if (sound_)
        sound_->release(end, writeSound_);
}

void PacketInterleaver::finishSound()
{
    if (sound_)
        sound_->releaseAll(writeSound_);
}
