#include "smart/splice_check.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

#include "smart/nal/parameter_sets.h"
#include "support/ffmpeg_ptr.h"
#include "support/interruption.h"
#include "support/render_error.h"

namespace {

// A stretch of the output, in decode order (one packet a frame), whose
// frames are decoded again: both ends are IDR pictures (or the stream's
// ends), so that it decodes by itself and shows exactly its own frames.
struct Window {
    std::int64_t from = 0, to = 0;
};

// The output's packets where decoding may start afresh, in order: each
// copied stretch's IDR pictures as its clip marks them, and each encoded
// stretch's as the file does (`idr`: one bit a frame in decode order).
std::vector<std::int64_t> cleanStarts(const Splice &splice, const std::vector<bool> &idr)
{
    const std::int64_t total = static_cast<std::int64_t>(idr.size());
    std::vector<std::int64_t> starts;
    for (const SpliceStretch &s : splice.stretches) {
        if (s.copied()) {
            const std::vector<bool> &own = s.packets->idr;
            for (size_t i = s.first; i < s.last && i < own.size(); ++i)
                if (own[i])
                    starts.push_back(s.from + static_cast<std::int64_t>(i - s.first));
        } else {
            for (std::int64_t i = s.from; i < std::min(s.to, total); ++i)
                if (idr[static_cast<size_t>(i)])
                    starts.push_back(i);
        }
    }
    return starts;
}

// A join into a copied stretch: the packets after it are the clip's own.
// What the join can break is what the decoder carries over it: the frames
// still waiting at it, which must all come out, and the parameter sets
// and reorder depth the clip starts with. Its window ends after the
// stretch's IDR picture and the frames that picture holds back, and its
// sets are checked against the clip's (setsOfClip): from the IDR picture
// on, nothing else of what came before is used.
bool intoCopied(const Splice &splice, size_t k)
{
    return splice.stretches[k].copied();
}

// The sets in force in the file at a copied stretch's first packet are
// the clip's there, but for a level the description raised: else why not.
std::string setsOfClip(const SpliceStretch &stretch, const ParameterSets &file)
{
    const NalCodec *codec = file.codec();
    for (const auto &[key, own] : stretch.sets.byId()) {
        const auto found = file.byId().find(key);
        if (found == file.byId().end())
            return "its copied stretch from frame " + std::to_string(stretch.from) + " lacks a parameter set";
        std::vector<uint8_t> raised = own;
        if (codec)
            codec->raiseLevel(raised, file.level());
        if (found->second != own && found->second != raised)
            return "its copied stretch from frame " + std::to_string(stretch.from) +
                   " starts with other parameter sets than its clip";
    }
    return "";
}

// Around each join: from the last place before it where decoding starts
// afresh (the start of the stretch before it where there is none) to the
// first after it (the end of the file where there is none), so that the
// last group of frames before the join and the first after it are decoded
// together. Into a copied stretch, or an encoded one that starts afresh
// only at its first packet and is followed by another join (whose window
// decodes it whole from there), the window ends soon after the join: each
// is decoded by itself, beside the others.
std::vector<Window> joinWindows(const Splice &splice, const std::vector<bool> &idr)
{
    const std::int64_t total = static_cast<std::int64_t>(idr.size());
    const std::vector<std::int64_t> starts = cleanStarts(splice, idr);
    const std::vector<SpliceStretch> &stretches = splice.stretches;
    std::vector<Window> windows;
    for (size_t k = 1; k < stretches.size(); ++k) {
        const std::int64_t join = stretches[k].from;
        if (join >= total)
            break;
        Window window{stretches[k - 1].from, total};
        const auto after = std::upper_bound(starts.begin(), starts.end(), join);
        if (after != starts.end())
            window.to = *after;
        if (intoCopied(splice, k))
            window.to = std::min(window.to, join + 1 + stretches[k].delay);
        else if (k + 1 < stretches.size() && window.to >= stretches[k].to)
            window.to = join + 1;
        const auto atOrBefore = std::lower_bound(starts.begin(), starts.end(), join);
        if (atOrBefore != starts.begin() && *(atOrBefore - 1) >= window.from)
            window.from = *(atOrBefore - 1);
        windows.push_back(window);
    }
    return windows;
}

class WindowDecoder {
public:
    WindowDecoder(const AVCodecParameters &par, const std::string &name, int threads) : name_(name)
    {
        const AVCodec *codec = avcodec_find_decoder(par.codec_id);
        if (!codec)
            throw RenderError(name_, "cannot be checked: FFmpeg lacks its decoder");
        decoder_.reset(avcodec_alloc_context3(codec));
        frame_.reset(av_frame_alloc());
        if (!decoder_ || !frame_)
            throw RenderError(name_, "out of memory");
        int r = avcodec_parameters_to_context(decoder_.get(), &par);
        if (r < 0)
            throw RenderError(name_, "cannot be checked: " + ffmpegReason(r));
        // A frame a thread: a few frames more than one thread holds, where an
        // edit's joins, a key frame apart, make one window of most of it.
        decoder_->thread_count = std::max(threads, 1);
        decoder_->err_recognition |= AV_EF_EXPLODE;  // a damaged slice is an error, not a concealed frame
        r = avcodec_open2(decoder_.get(), codec, nullptr);
        if (r < 0)
            throw RenderError(name_, "cannot be checked: " + ffmpegReason(r));
    }

    void send(const AVPacket *packet)
    {
        if (avcodec_send_packet(decoder_.get(), packet) < 0)
            ++errors;
        for (;;) {
            const int r = avcodec_receive_frame(decoder_.get(), frame_.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return;
            if (r < 0) {
                ++errors;
                return;
            }
            if (frame_->decode_error_flags || (frame_->flags & AV_FRAME_FLAG_CORRUPT))
                ++errors;
            else
                ++whole;
            av_frame_unref(frame_.get());
        }
    }

    std::int64_t whole = 0, errors = 0;

private:
    const std::string &name_;
    CodecContextPtr decoder_;
    FramePtr frame_;
};

// The written file, and its video stream (-1 for none).
InputFormatPtr openWritten(const std::string &path, const std::string &name, int &stream)
{
    AVFormatContext *opened = nullptr;
    int r = avformat_open_input(&opened, path.c_str(), nullptr, nullptr);
    InputFormatPtr format(opened);
    if (r >= 0)
        r = avformat_find_stream_info(format.get(), nullptr);
    if (r < 0)
        throw RenderError(name, "cannot be read back: " + ffmpegReason(r));
    stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    return format;
}

// The file's packets of `window` decoded from its start: empty when each
// gives its frame whole, else why not.
std::string decodeWindow(const std::string &path, const std::string &name, const Window &window, int threads)
{
    int stream = -1;
    const InputFormatPtr format = openWritten(path, name, stream);
    const PacketPtr packet(av_packet_alloc());
    if (!packet)
        throw RenderError(name, "out of memory");
    WindowDecoder decoder(*format->streams[stream]->codecpar, name, threads);
    std::int64_t index = 0;
    int r = 0;
    while (index < window.to && (r = av_read_frame(format.get(), packet.get())) >= 0) {
        if (packet->stream_index == stream && index++ >= window.from) {
            stopIfInterrupted();
            decoder.send(packet.get());
        }
        av_packet_unref(packet.get());
    }
    if (r < 0 && r != AVERROR_EOF)
        throw RenderError(name, "cannot be read back: " + ffmpegReason(r));
    decoder.send(nullptr);
    const std::int64_t expected = window.to - window.from;
    if (decoder.whole != expected || decoder.errors > 0)
        return std::to_string(decoder.whole) + " of the " + std::to_string(expected) + " frames from frame " +
               std::to_string(window.from) + " on decode whole";
    return "";
}

}  // namespace

std::string checkSplice(const std::string &path, const std::string &name, const Splice &splice,
                        FrameRate fps, bool decodeTimes, int threads)
{
    int stream = -1;
    InputFormatPtr format = openWritten(path, name, stream);
    if (stream < 0)
        return "it holds no video";
    int r = 0;
    const AVRational tb = format->streams[stream]->time_base, frame = AVRational{fps.den, fps.num};

    const PacketPtr packet(av_packet_alloc());
    if (!packet)
        throw RenderError(name, "out of memory");
    // Every packet once, without decoding: the decode times and the IDR
    // pictures, one bit a frame. (An encoder's other I pictures are key
    // packets too, but decoding cannot start afresh at them.)
    std::vector<bool> idrs;
    std::int64_t lastDts = 0;
    int mostReferences = 0;
    const AVCodecParameters &par = *format->streams[stream]->codecpar;
    const NalCodec *codec = nalCodecOf(par.codec_id);
    const int lengthSize = codec ? codec->lengthSizeOf(par.extradata, par.extradata_size) : 0;
    ParameterSets inForce = codec ? ParameterSets(*codec) : ParameterSets();
    inForce.takeExtradata(par.extradata, par.extradata_size);
    // Every set as the file gives it, from every packet: what a copied
    // stretch after a join starts with.
    ParameterSets fileSets = inForce;
    size_t next = 1;  // the next stretch to start
    while ((r = av_read_frame(format.get(), packet.get())) >= 0) {
        if (packet->stream_index == stream) {
            const std::int64_t at = static_cast<std::int64_t>(idrs.size());
            if (codec)
                codec->forEachUnit(packet->data, static_cast<size_t>(packet->size), lengthSize,
                                   [&](const uint8_t *nal, size_t size) { fileSets.take(nal, size); });
            for (; next < splice.stretches.size() && splice.stretches[next].from <= at; ++next) {
                if (splice.stretches[next].from != at || !intoCopied(splice, next))
                    continue;
                const std::string why = setsOfClip(splice.stretches[next], fileSets);
                if (!why.empty())
                    return why;
            }
            // Decode times rising by one frame a packet, across the joins
            // too: a player that shows frames by them keeps each in place.
            if (decodeTimes && packet->dts != AV_NOPTS_VALUE) {
                const std::int64_t dts = av_rescale_q(packet->dts, tb, frame);
                if (!idrs.empty() && dts != lastDts + 1)
                    return "its decode times jump at frame " + std::to_string(idrs.size());
                lastDts = dts;
            }
            // The frames kept for reference never fewer at a join: a
            // decoder that takes a smaller frame buffer at an IDR picture
            // drops the frames still waiting in it.
            // The sequence set in force is the one its first IDR slice names
            // (in the description where the stream carries none), else the
            // most any set the packet carries asks for.
            bool idr = false;
            if ((packet->flags & AV_PKT_FLAG_KEY) && codec) {
                ParameterSets sets(*codec);
                const std::vector<uint8_t> *named = nullptr;
                codec->forEachUnit(packet->data, static_cast<size_t>(packet->size), lengthSize,
                           [&](const uint8_t *nal, size_t size) {
                               const bool starts = codec->startsClosedGroup(nal, size);
                               if (starts && !idr)
                                   named = inForce.sequenceSetOf(nal, size);
                               idr = idr || starts;
                               sets.take(nal, size);
                               inForce.take(nal, size);
                           });
                const std::optional<unsigned> frames = named ? codec->frameBuffer(*named) : std::nullopt;
                const int references =
                    frames && *frames <= 16 ? static_cast<int>(*frames) : sets.referenceFrames();
                if (references > 0 && references < mostReferences)
                    return "its frame buffer shrinks at frame " + std::to_string(idrs.size());
                mostReferences = std::max(mostReferences, references);
            }
            idrs.push_back(idr);
        }
        av_packet_unref(packet.get());
    }
    if (r != AVERROR_EOF)
        throw RenderError(name, "cannot be read back: " + ffmpegReason(r));

    // Each encoded stretch starts afresh: a picture there that refers to
    // one before would be shown from the copied packets in between, whole
    // but wrong.
    // A copied stretch after a join starts afresh as its clip did: its
    // window decodes no more of it than its first frames.
    for (size_t k = 0; k < splice.stretches.size(); ++k) {
        const SpliceStretch &s = splice.stretches[k];
        const bool fresh = !s.copied() || k > 0;
        if (fresh && s.from < static_cast<std::int64_t>(idrs.size()) && !idrs[static_cast<size_t>(s.from)])
            return std::string(s.copied() ? "its copied" : "its encoded") + " stretch from frame " +
                   std::to_string(s.from) + " starts at no IDR picture";
    }

    // Then the packets around the joins, each window decoded by itself
    // beside the others: the verdict is the first window's to fail.
    const std::vector<Window> windows = joinWindows(splice, idrs);
    format.reset();
    const size_t workers = std::min(windows.size(), static_cast<size_t>(std::max(threads, 1)));
    const int decoderThreads = std::max(1, threads / static_cast<int>(std::max<size_t>(workers, 1)));
    std::vector<std::string> verdicts(windows.size());
    std::vector<std::exception_ptr> failures(windows.size());
    std::atomic<size_t> taken{0};
    auto work = [&] {
        for (size_t w = taken++; w < windows.size(); w = taken++) {
            try {
                verdicts[w] = decodeWindow(path, name, windows[w], decoderThreads);
            } catch (...) {
                failures[w] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> others;
    for (size_t k = 1; k < workers; ++k)
        others.emplace_back(work);
    work();
    for (std::thread &other : others)
        other.join();
    for (size_t w = 0; w < windows.size(); ++w) {
        if (failures[w])
            std::rethrow_exception(failures[w]);
        if (!verdicts[w].empty())
            return verdicts[w];
    }
    return "";
}
