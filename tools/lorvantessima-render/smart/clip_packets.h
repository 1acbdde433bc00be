// A clip's H.264 or H.265 packets as a splice sees them: each one's frame
// on the output's frame grid, whether it starts a closed group (an IDR
// picture), and the clip read again to copy a stretch of them, in Annex B
// form with the parameter sets in force before each IDR picture that lacks
// them.
#ifndef LORVANTESSIMA_RENDER_CLIP_PACKETS_H
#define LORVANTESSIMA_RENDER_CLIP_PACKETS_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "smart/nal/parameter_sets.h"
#include "input/input_file.h"
#include "input/packet_watcher.h"
#include "support/ffmpeg_ptr.h"
#include "timeline/frame_rate.h"

struct AVCodecParameters;

struct ClipPackets {
    std::vector<std::int64_t> frames;  // in decode order: the frame each packet holds, counted from the clip's first
    std::vector<bool> idr;
    std::vector<int64_t> times;  // in decode order: each packet's own time, in the stream's time base
    int64_t start = 0;         // the first frame's time, in the stream's time base
    // The parameter sets the stream itself carries where they change what
    // is in force: the packet's position in decode order and the set.
    std::vector<std::pair<size_t, std::vector<uint8_t>>> setChanges;
};

// The scan of a clip's video packets, fed one packet at a time in the
// file's order: by ClipPacketReader's own read, or by the scan of frame
// times when the clip is opened (a PacketWatcher), so that the clip is
// not read again for it.
class PacketScan : public PacketWatcher {
public:
    explicit PacketScan(const AVStream &video);
    void see(const AVPacket &packet) override;
    // In an MP4 or QuickTime file the scan reads each slice's first bytes
    // alone: it looks at the units' kinds and parameter sets, never into
    // the pictures.
    bool prepare(InputReader &reader) override;
    // Every packet seen, or the reason they cannot be spliced at `fps`: a
    // time off its grid, pre-roll an edit list cuts. Throws RenderError
    // naming `file` when the video is of neither codec.
    std::optional<ClipPackets> result(FrameRate fps, const std::string &file, std::string &why) const;
    // The watchers that make one for each clip's video.
    static PacketWatchers forEveryClip();

private:
    int stream_;
    int codecId_;
    AVRational timeBase_;
    const NalCodec *codec_ = nullptr;
    int lengthSize_ = 0;
    std::optional<ParameterSets> inForce_;
    ClipPackets packets_;
    std::vector<int64_t> times_;
    std::string failed_;  // why the packets cannot be spliced, from the first that says so
};

class ClipPacketReader {
public:
    // Reads `file`'s video stream. Throws RenderError.
    explicit ClipPacketReader(InputFilePtr file);
    ClipPacketReader(const ClipPacketReader &) = delete;
    ClipPacketReader &operator=(const ClipPacketReader &) = delete;

    const AVCodecParameters &parameters() const;
    // The codec's NAL units, or null when the clip is of neither codec
    // (and cannot be scanned or copied).
    const NalCodec *codec() const { return codec_; }
    // Every packet, or the reason they cannot be spliced at `fps`: a time
    // off its grid, pre-roll an edit list cuts.
    std::optional<ClipPackets> scan(FrameRate fps, std::string &why);
    // The parameter sets in force for the packet at decode order position
    // `index`, its own among them.
    ParameterSets setsAt(size_t index, const ClipPackets &packets) const;
    // `take` gets each packet whose position in decode order is in [from,
    // to), in Annex B form, with its frame; an IDR picture without its
    // parameter sets gets those in force first. Read from packet `from`
    // where a seek lands on it, else from the start again.
    void copy(size_t from, size_t to, const ClipPackets &packets,
              const std::function<void(AVPacket &packet, std::int64_t frame)> &take);

private:
    void open();
    // Seeks to packet `index` (an IDR picture's), which the next packet
    // read is then: false where it cannot be told.
    bool seekToPacket(size_t index, const ClipPackets &packets);
    // The parameter sets in force before packet `index`: the stream's own
    // and the changes the scan found before it.
    ParameterSets setsBefore(size_t index, const ClipPackets &packets) const;

    InputFilePtr file_;
    const std::string &name_;  // the file's
    InputReader format_;
    int stream_ = -1;
    const NalCodec *codec_ = nullptr;
    int lengthSize_ = 0;  // 0: the packets are Annex B
    bool read_ = false;   // packets read since it was opened
    PacketPtr held_;      // the packet a seek landed on, not yet copied
};

#endif
