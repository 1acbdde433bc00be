// The decode loop of one stream, video or sound: packets read from the
// file go to the decoder, frames come out, until the file ends and the
// decoder has given what it holds. A packet or frame the decoder refuses
// is handed to the caller, which skips it (as players do) or throws.
#ifndef LORVANTESSIMA_RENDER_STREAM_DECODER_H
#define LORVANTESSIMA_RENDER_STREAM_DECODER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>

#include "input/input_file.h"
#include "input/packet_relay.h"
#include "input/packet_watcher.h"
#include "support/ffmpeg_ptr.h"

class StreamDecoder {
public:
    // Reads `stream` of `format`, which outlives it, into `decoder`, opened.
    StreamDecoder(AVFormatContext &format, int stream, CodecContextPtr decoder);
    // The same of a reader of an input file, which shares the packets it
    // passes by with the file's other readers (input/packet_relay.h): a
    // reader of one stream alone that reads the others' bytes takes its
    // packets from there where it can; any other gives them there.
    StreamDecoder(InputReader &reader, int stream, CodecContextPtr decoder);
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder &) = delete;
    StreamDecoder &operator=(const StreamDecoder &) = delete;

    // The next frame into `frame` (unreferenced first); false at the end.
    // `refused` gets each error of the decoder's; it returns to skip it.
    bool next(AVFrame &frame, const std::function<void(int error)> &refused);
    // After a seek in the format: decoding starts afresh.
    void restart();
    // The same, at the stream's first key frame from there, the packets
    // before it passed over undecoded; none comes (next is false) where
    // the stream reaches decode time `by` (in its time base) first.
    void restartAtKeyFrame(int64_t by);

    // From now on `watcher` (which outlives the decoder) sees each of the
    // stream's packets as it is read, before it is decoded; what it throws
    // leaves next.
    void watch(PacketWatcher *watcher) { watcher_ = watcher; }

    AVCodecContext &codec() const { return *decoder_; }
    int stream() const { return stream_; }

private:
    // The stream's next packet, or another's, into packet_: what
    // av_read_frame returns.
    int readPacket();

    AVFormatContext &format_;
    int stream_;
    CodecContextPtr decoder_;
    PacketPtr packet_;
    PacketWatcher *watcher_ = nullptr;
    PacketRelay *relay_ = nullptr;
    bool giver_ = false, taker_ = false;
    // A taker's last packet, and whether its own reading is behind it
    // (the packets after it came from the relay).
    PacketMark taken_;
    bool behind_ = false;
    PacketMarks ownMarks_;
    std::map<int, PacketMarks> givenMarks_;  // a giver's, by stream
    bool draining_ = false, ended_ = false;
    bool awaitingKeyFrame_ = false;
    int64_t keyFrameBy_ = 0;
};

// How fast a clip's frames are taken: by an encoder that is slower than
// decoding (x264 at its default preset, VP9), or as fast as they come
// (a faster preset, --smart's skip to its stretch, PNG frames).
enum class DecodingPace { AsFastAsTaken, BehindTheEncoder };
// Set by the job before it opens the clips it renders; AsFastAsTaken until then.
void setDecodingPace(DecodingPace pace);
// The frame threads for a clip of `width` x `height` at the pace set.
int clipDecoderThreads(int width, int height);
// The frames a clip's decoding thread keeps ready at the pace set.
size_t framesDecodedAhead();

// A decoder for `stream`'s codec, its parameters and time base set, not
// yet opened; null when this build has none. Throws RenderError naming
// `file` when out of memory.
CodecContextPtr newDecoder(const struct AVStream &stream, const struct AVCodec *&codec, const std::string &file);

#endif
