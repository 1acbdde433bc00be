#include "smart/clip_packets.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>

#include "support/render_error.h"

void ClipPacketReader::open()
{
    format_ = file_->read();
    stream_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream_ < 0)
        throw RenderError(name_, "holds no video to copy");
}

ClipPacketReader::ClipPacketReader(InputFilePtr file) : file_(std::move(file)), name_(file_->name())
{
    open();
    const AVCodecParameters &par = parameters();
    codec_ = nalCodecOf(par.codec_id);
    lengthSize_ = codec_ ? codec_->lengthSizeOf(par.extradata, par.extradata_size) : 0;
}

ParameterSets ClipPacketReader::setsAt(size_t index, const ClipPackets &packets) const
{
    ParameterSets sets(*codec_);
    const AVCodecParameters &par = parameters();
    sets.takeExtradata(par.extradata, par.extradata_size);
    for (const auto &[at, nal] : packets.setChanges)
        if (at <= index)
            sets.take(nal.data(), nal.size());
    return sets;
}

ParameterSets ClipPacketReader::setsBefore(size_t index, const ClipPackets &packets) const
{
    ParameterSets sets(*codec_);
    const AVCodecParameters &par = parameters();
    sets.takeExtradata(par.extradata, par.extradata_size);
    for (const auto &[at, nal] : packets.setChanges)
        if (at < index)
            sets.take(nal.data(), nal.size());
    return sets;
}

const AVCodecParameters &ClipPacketReader::parameters() const
{
    return *format_->streams[stream_]->codecpar;
}

PacketScan::PacketScan(const AVStream &video)
    : stream_(video.index), codecId_(video.codecpar->codec_id), timeBase_(video.time_base),
      codec_(nalCodecOf(video.codecpar->codec_id))
{
    if (!codec_)
        return;
    const AVCodecParameters &par = *video.codecpar;
    lengthSize_ = codec_->lengthSizeOf(par.extradata, par.extradata_size);
    inForce_.emplace(*codec_);
    inForce_->takeExtradata(par.extradata, par.extradata_size);
}

namespace {

// A slice's bytes read from its unit's start: its header, which a parser
// reading headers looks into (weighted prediction's tables included), and
// more; the rest of it is left unread.
constexpr int64_t kSliceHeadBytes = 512;

// Whether the unit whose first two bytes are `head` is a slice of a
// picture (H.264's types 1 to 5, H.265's below 32): every other kind (the
// parameter sets, SEI that a parser reads for recovery points) is read whole.
bool isSlice(int codecId, const uint8_t *head)
{
    if (codecId == AV_CODEC_ID_H264) {
        const int type = head[0] & 0x1f;
        return type >= 1 && type <= 5;
    }
    if (codecId == AV_CODEC_ID_HEVC)
        return ((head[0] >> 1) & 0x3f) < 32;
    return false;
}

}  // namespace

bool PacketScan::prepare(InputReader &reader)
{
    if (!codec_ || lengthSize_ <= 0 || lengthSize_ > 4 ||
        (codecId_ != AV_CODEC_ID_H264 && codecId_ != AV_CODEC_ID_HEVC))
        return false;
    const int lengthSize = lengthSize_;
    const int codecId = codecId_;
    return reader.readHeadsOnly(stream_, [lengthSize, codecId](int64_t from, int64_t to, const InputReader::Peek &peek,
                                                               std::vector<std::pair<int64_t, int64_t>> &unread) {
        for (int64_t at = from; at + lengthSize + 2 <= to;) {
            uint8_t head[6];
            if (!peek(at, head, static_cast<size_t>(lengthSize) + 2))
                return;
            uint64_t length = 0;
            for (int i = 0; i < lengthSize; ++i)
                length = length << 8 | head[i];
            const int64_t unit = at + lengthSize;
            if (length > static_cast<uint64_t>(to - unit))
                return;  // a damaged length: the rest of the sample is read
            const int64_t end = unit + static_cast<int64_t>(length);
            if (isSlice(codecId, head + lengthSize) && end - unit > kSliceHeadBytes)
                unread.emplace_back(unit + kSliceHeadBytes, end);
            at = end;
        }
    });
}

PacketWatchers PacketScan::forEveryClip()
{
    return [](const AVStream &video) -> std::shared_ptr<PacketWatcher> { return std::make_shared<PacketScan>(video); };
}

void PacketScan::see(const AVPacket &packet)
{
    if (!codec_ || !failed_.empty() || packet.stream_index != stream_)
        return;
    const bool discarded = packet.flags & AV_PKT_FLAG_DISCARD;
    bool idr = false;
    const size_t index = packets_.idr.size();
    codec_->forEachUnit(packet.data, static_cast<size_t>(packet.size), lengthSize_, [&](const uint8_t *nal, size_t size) {
        idr = idr || codec_->startsClosedGroup(nal, size);
        if (inForce_->take(nal, size))
            packets_.setChanges.emplace_back(index, std::vector<uint8_t>(nal, nal + size));
    });
    packets_.idr.push_back((packet.flags & AV_PKT_FLAG_KEY) && idr);
    // The edit list leaves packets out: before the first it keeps, the
    // clip starts between key frames; after, it ends early.
    if (discarded)
        failed_ = times_.empty() ? "it starts between key frames" : "its edit list ends before its last frames";
    else if (packet.pts == AV_NOPTS_VALUE)
        failed_ = "its frames carry no times";
    else
        times_.push_back(packet.pts);
}

std::optional<ClipPackets> PacketScan::result(FrameRate fps, const std::string &file, std::string &why) const
{
    if (!codec_)
        throw RenderError(file, "holds no H.264 or H.265 video to copy");
    if (!failed_.empty()) {
        why = failed_;
        return std::nullopt;
    }
    if (times_.empty()) {
        why = "it holds no packets";
        return std::nullopt;
    }
    ClipPackets packets = packets_;
    packets.times = times_;
    packets.start = *std::min_element(times_.begin(), times_.end());
    // Frame n of the grid starts at n / fps; a time rounded to its time
    // base (Matroska's millisecond) lands within half a tick of it.
    const double tick = static_cast<double>(timeBase_.num) / timeBase_.den;
    for (int64_t t : times_) {
        const double frames = static_cast<double>(t - packets.start) * tick * fps.perSecond();
        const std::int64_t n = std::llround(frames);
        if (std::fabs(frames - n) / fps.perSecond() > 0.5 * tick + 1e-9) {
            why = "its frame times are off the output's frame grid";
            return std::nullopt;
        }
        packets.frames.push_back(n);
    }
    return packets;
}

std::optional<ClipPackets> ClipPacketReader::scan(FrameRate fps, std::string &why)
{
    if (!codec_)
        throw RenderError(name_, "holds no H.264 or H.265 video to copy");
    PacketScan scan(*format_->streams[stream_]);
    read_ = true;
    const PacketPtr packet(av_packet_alloc());
    if (!packet)
        throw RenderError(name_, "out of memory");
    while (av_read_frame(format_.get(), packet.get()) >= 0) {
        scan.see(*packet);
        av_packet_unref(packet.get());
    }
    return scan.result(fps, name_, why);
}

bool ClipPacketReader::seekToPacket(size_t index, const ClipPackets &packets)
{
    if (index >= packets.times.size() || !packets.idr[index])
        return false;
    const int64_t at = packets.times[index];
    if (av_seek_frame(format_.get(), stream_, at, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    // The seek lands on a key frame at or before it: the packets up to it
    // are passed over. Packets decode in order, an IDR picture before it
    // is shown: one decoded after its time is past it.
    for (;;) {
        if (av_read_frame(format_.get(), held_.get()) < 0)
            return false;
        if (held_->stream_index == stream_) {
            if (held_->pts == at && (held_->flags & AV_PKT_FLAG_KEY))
                return true;
            if (held_->dts != AV_NOPTS_VALUE && held_->dts > at)
                return false;
        }
        av_packet_unref(held_.get());
    }
}

void ClipPacketReader::copy(size_t from, size_t to, const ClipPackets &packets,
                            const std::function<void(AVPacket &packet, std::int64_t frame)> &take)
{
    if (!codec_)
        throw RenderError(name_, "holds no H.264 or H.265 video to copy");
    ParameterSets inForce(*codec_);
    const PacketPtr packet(av_packet_alloc()), annexB(av_packet_alloc());
    held_.reset(av_packet_alloc());
    if (!packet || !annexB || !held_)
        throw RenderError(name_, "out of memory");
    size_t index = 0;
    // A stretch from an IDR picture well into the clip is read from there:
    // the sets in force before it are those the scan found changed. A
    // reader just opened is at the first packet already: opening reads the
    // file's head, a few frames decoded.
    if (read_)
        open();
    read_ = true;
    bool holding = from > 0 && seekToPacket(from, packets);
    if (holding) {
        inForce = setsBefore(from, packets);
        index = from;
    } else {
        av_packet_unref(held_.get());
        if (from > 0)
            open();  // from the first packet again
        inForce.takeExtradata(parameters().extradata, parameters().extradata_size);
    }
    std::vector<uint8_t> bytes;
    while (index < to) {
        if (holding) {
            av_packet_move_ref(packet.get(), held_.get());
            holding = false;
        } else if (av_read_frame(format_.get(), packet.get()) < 0) {
            break;
        }
        if (packet->stream_index != stream_) {
            av_packet_unref(packet.get());
            continue;
        }
        const bool copied = index++ >= from;
        // What the packet carries; the sets in force before it are what an
        // IDR picture without every kind of its own needs in front of it.
        bool idr = false;
        unsigned kinds = 0;  // a bit for each kind of set the packet carries
        const auto units = [&](const NalTake &each) {
            if (!codec_->forEachUnit(packet->data, static_cast<size_t>(packet->size), lengthSize_, each))
                throw RenderError(name_, "cannot copy its packets: a packet is damaged");
        };
        units([&](const uint8_t *nal, size_t size) {
            idr = idr || codec_->startsClosedGroup(nal, size);
            const int kind = codec_->setKind(nal, size);
            if (kind >= 0)
                kinds |= 1u << kind;
        });
        std::vector<uint8_t> missing;
        if (copied && idr && kinds != (1u << codec_->setKinds()) - 1)
            missing = inForce.annexB();
        bytes.clear();
        units([&](const uint8_t *nal, size_t size) {
            inForce.take(nal, size);
            // The sets go after an access unit delimiter, which stays first.
            if (!missing.empty() && !codec_->delimitsAccessUnit(nal, size)) {
                bytes.insert(bytes.end(), missing.begin(), missing.end());
                missing.clear();
            }
            bytes.insert(bytes.end(), {0, 0, 0, 1});
            bytes.insert(bytes.end(), nal, nal + size);
        });
        if (!copied) {
            av_packet_unref(packet.get());
            continue;
        }
        if (codec_->copiedAsTheyAre()) {
            take(*packet, packets.frames[index - 1]);
            av_packet_unref(packet.get());
            continue;
        }
        if (bytes.size() > static_cast<size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) ||
            av_new_packet(annexB.get(), static_cast<int>(bytes.size())) < 0)
            throw RenderError(name_, "out of memory");
        std::copy(bytes.begin(), bytes.end(), annexB->data);
        annexB->flags = packet->flags;
        av_packet_unref(packet.get());
        take(*annexB, packets.frames[index - 1]);
        av_packet_unref(annexB.get());
    }
    if (index < to)
        throw RenderError(name_, "ended before its packets were copied");
}
