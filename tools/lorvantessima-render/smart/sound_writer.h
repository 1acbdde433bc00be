// The sound of a --smart output when smart/sound_plan copies some of
// it: its stretches in turn, each a clip's packets or the mix encoded,
// taken step by step beside the pictures as output/audio_track's are.
#ifndef LORVANTESSIMA_RENDER_SOUND_WRITER_H
#define LORVANTESSIMA_RENDER_SOUND_WRITER_H

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "output/audio_track.h"
#include "output/sound_encoder.h"
#include "smart/sound_join.h"
#include "smart/sound_plan.h"

class SoundSpliceWriter : public SoundTrack {
public:
    // Adds the stream to `format`, before its header is written; `mix` has
    // each clip's sound delayed as `splice` says. Throws RenderError naming
    // `path`.
    SoundSpliceWriter(AVFormatContext &format, const AVCodec &codec, AudioMix &mix, const SoundSplice &splice,
                 const std::string &path);

    // Each step a copied packet, an encoder frame, or a stretch's end.
    bool next(int64_t &waitsFor) override;
    void take() override;

private:
    void readyCopy(const SoundStretch &stretch);
    void readyEncoding(const SoundStretch &stretch);
    void copyNext(const SoundStretch &stretch);
    void encodeNext();
    void startWithCopiedOpus(int64_t firstPacket);
    void chooseJoin(const SoundStretch &copied);
    void nextStretch();
    void nextEncoder();
    void encoded(AVPacket &packet);
    void write(AVPacket &packet);

    AVFormatContext &format_;
    const AVCodec &codec_;
    AudioMix &mix_;
    const SoundSplice &splice_;
    std::string path_;
    AVStream *stream_ = nullptr;
    // The encoder of the stretch being encoded: each starts afresh, its
    // start-up dropped with its first frames.
    std::unique_ptr<SoundEncoder> encoder_;
    PacketPtr packet_;
    std::unique_ptr<SoundPacketReader> reader_;  // the stretch being copied
    size_t stretch_ = 0;  // the one being written
    int64_t next_ = 0;    // the next copied packet's output position
    int64_t index_ = 0;   // and its place in its clip's stream
    int64_t read_ = 0;    // packets the reader has read
    int64_t feedEnd_ = 0;  // the mix is encoded up to here
    bool fed_ = false;     // the mix is at the stretch's first frame
    // Where a join may move on (smart/sound_join): the encoded packets
    // from the stretch's end, the output's last packets, and the packets
    // the next copied stretch starts late by.
    std::vector<PacketPtr> held_;
    std::deque<PacketBytes> written_;
    int64_t joinExtra_ = 0;
};

#endif
