/*
 * Lets a clip's video be copied packet by packet without decoding it. The constructor opens the
 * file and gathers the H.264 parameter sets; scan then reads the stream to its end and gives each
 * packet a frame number on the output's grid, or says why the clip does not fit. copy reads again
 * from the first packet and hands on a range of those scanned, so both count the video stream's
 * packets alike, in the order stored. H.264 stored with length prefixes leaves copy with start
 * codes instead.
 */
#include "input/clip_packets.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>

#include "support/render_error.h"

namespace {

constexpr int kIdrSlice = 5;

// avcC extradata starts with version 1; Annex B with a start code.
int lengthSizeOf(const AVCodecParameters &par)
{
    // The low two bits hold the prefix size less one, so 0xff gives 4 bytes; 0 stands for data
    // with start codes.
    return par.extradata_size >= 7 && par.extradata[0] == 1 ? (par.extradata[4] & 3) + 1 : 0;
}

}  // namespace

// Walks the NAL units until an IDR slice turns up; a broken length or a start code with nothing
// after it ends the walk with false.
bool holdsIdr(const uint8_t *data, int size, int lengthSize)
{
    int i = 0;
    while (i < size) {
        int nal = -1, next = size;
        if (lengthSize > 0) {
            if (i + lengthSize > size)
                return false;
            uint32_t length = 0;
            for (int b = 0; b < lengthSize; ++b)
                length = (length << 8) | data[i + b];
            i += lengthSize;
            // Checked before data[i] is read: with 6 bytes left, a length of 7 is refused, and a
            // length of 0 has no header byte to read.
            if (length == 0 || length > static_cast<uint32_t>(size - i))
                return false;
            nal = data[i] & 0x1f;
            next = i + static_cast<int>(length);
        } else {
            // The byte after the next 00 00 01.
            int j = i;
            // A four-byte start code is matched too, from its second byte. Without a match j stops
            // at size - 2 or beyond, and the check below returns false.
            while (j + 2 < size && !(data[j] == 0 && data[j + 1] == 0 && data[j + 2] == 1))
                ++j;
            if (j + 3 >= size)
                return false;
            nal = data[j + 3] & 0x1f;
            next = j + 3;
        }
        if (nal == kIdrSlice)
            return true;
        i = next;
    }
    return false;
}

void ClipPacketReader::FilterDeleter::operator()(AVBSFContext *filter) const
{
    av_bsf_free(&filter);
}

// Replaces the reader, so a reference got from parameters() before this call must not be used
// after it.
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
    int r = 0;
    const AVCodecParameters &par = parameters();
    if (par.codec_id != AV_CODEC_ID_H264)
        return;
    if (lengthSizeOf(par) > 0) {
        const AVBitStreamFilter *filter = av_bsf_get_by_name("h264_mp4toannexb");
        AVBSFContext *made = nullptr;
        if (!filter || av_bsf_alloc(filter, &made) < 0)
            throw RenderError(name_, "cannot copy its packets: FFmpeg lacks h264_mp4toannexb");
        toAnnexB_.reset(made);
        if (avcodec_parameters_copy(toAnnexB_->par_in, &par) < 0)
            throw RenderError(name_, "out of memory");
        // The filter reads its input parameters and time base in av_bsf_init, which also fills
        // par_out; the parameter sets can only be taken after it.
        toAnnexB_->time_base_in = format_->streams[stream_]->time_base;
        r = av_bsf_init(toAnnexB_.get());
        if (r < 0)
            throw RenderError(name_, "cannot copy its packets: " + ffmpegReason(r));
        const AVCodecParameters *out = toAnnexB_->par_out;
        parameterSets_.assign(out->extradata, out->extradata + out->extradata_size);
    } else if (par.extradata_size > 0) {
        parameterSets_.assign(par.extradata, par.extradata + par.extradata_size);
    }
}

const AVCodecParameters &ClipPacketReader::parameters() const
{
    return *format_->streams[stream_]->codecpar;
}

std::optional<ClipPackets> ClipPacketReader::scan(FrameRate fps, std::string &why)
{
    const AVStream &stream = *format_->streams[stream_];
    const AVRational tb = stream.time_base;
    const int lengthSize = lengthSizeOf(parameters());
    std::vector<int64_t> times;
    ClipPackets packets;
    const PacketPtr packet(av_packet_alloc());
    if (!packet)
        throw RenderError(name_, "out of memory");
    while (av_read_frame(format_.get(), packet.get()) >= 0) {
        if (packet->stream_index == stream_) {
            const bool discarded = packet->flags & AV_PKT_FLAG_DISCARD;
            const int64_t pts = packet->pts;
            // Looked at before the unref, which releases the packet's data.
            packets.idr.push_back((packet->flags & AV_PKT_FLAG_KEY) && holdsIdr(packet->data, packet->size, lengthSize));
            av_packet_unref(packet.get());
            if (discarded) {
                why = "it starts between key frames";
                return std::nullopt;
            }
            if (pts == AV_NOPTS_VALUE) {
                why = "its frames carry no times";
                return std::nullopt;
            }
            times.push_back(pts);
        } else {
            av_packet_unref(packet.get());
        }
    }
    if (times.empty()) {
        why = "it holds no packets";
        return std::nullopt;
    }
    // With reordered frames the first packet stored need not be the earliest shown, hence the
    // minimum.
    packets.start = *std::min_element(times.begin(), times.end());
    // Frame n of the grid starts at n / fps; a time rounded to its time
    // base (Matroska's millisecond) lands within half a tick of it.
    const double tick = static_cast<double>(tb.num) / tb.den;
    for (int64_t t : times) {
        const double frames = static_cast<double>(t - packets.start) * tick * fps.perSecond();
        const std::int64_t n = std::llround(frames);
        // At 30 fps in milliseconds, frame 1 is stamped 33: 0.99 frames, 0.33 ms off and within
        // 0.5 ms. A stamp of 40 gives 1.2 frames, 6.7 ms off, and is refused.
        if (std::fabs(frames - n) / fps.perSecond() > 0.5 * tick + 1e-9) {
            why = "its frame times are off the output's frame grid";
            return std::nullopt;
        }
        packets.frames.push_back(n);
    }
    return packets;
}

// Takes packets from up to but not including to, which must not exceed the count scanned. The
// packet lent to take is released once it returns, so take must keep its own reference to hold on
// to the data.
void ClipPacketReader::copy(size_t from, size_t to, const ClipPackets &packets,
                            const std::function<void(AVPacket &packet, std::int64_t frame)> &take)
{
    open();  // from the first packet again
    int r = 0;
    if (toAnnexB_)
        av_bsf_flush(toAnnexB_.get());
    const PacketPtr packet(av_packet_alloc());
    if (!packet)
        throw RenderError(name_, "out of memory");
    size_t index = 0;
    while (index < to && av_read_frame(format_.get(), packet.get()) >= 0) {
        // index moves on only for video packets. With from at 2, two are passed over and the third
        // leaves index at 3, so its frame is frames[2].
        if (packet->stream_index != stream_ || index++ < from) {
            av_packet_unref(packet.get());
            continue;
        }
        const std::int64_t frame = packets.frames[index - 1];
        av_packet_free_side_data(packet.get());
        if (!toAnnexB_) {
            take(*packet, frame);
            av_packet_unref(packet.get());
            continue;
        }
        // A successful send takes over the packet's contents and leaves it blank, ready to receive
        // the output.
        r = av_bsf_send_packet(toAnnexB_.get(), packet.get());
        if (r < 0)
            throw RenderError(name_, "cannot copy its packets: " + ffmpegReason(r));
        while ((r = av_bsf_receive_packet(toAnnexB_.get(), packet.get())) == 0) {
            take(*packet, frame);
            av_packet_unref(packet.get());
        }
        // EAGAIN only means that the filter wants its next packet.
        if (r != AVERROR(EAGAIN))
            throw RenderError(name_, "cannot copy its packets: " + ffmpegReason(r));
    }
    if (index < to)
        throw RenderError(name_, "ended before its packets were copied");
}
