#include "output/smart_splice.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>

#include "support/render_error.h"

namespace {

bool sameColour(const Colour &a, const Colour &b)
{
    return a.rgb == b.rgb && a.matrix == b.matrix && a.fullRange == b.fullRange && a.primaries == b.primaries &&
           a.transfer == b.transfer;
}

}  // namespace

const NalCodec *encodedCodec(const EncoderProfile &encoder)
{
    const AVCodecDescriptor *codec = avcodec_descriptor_get_by_name(encoder.codec);
    return codec ? nalCodecOf(codec->id) : nullptr;
}

const NalCodec *splicingCodec(const ContainerProfile &container, const EncoderProfile &encoder, std::string &why)
{
    if (!container.splices) {
        why = "the output is not an " + splicingContainers() + " video";
        return nullptr;
    }
    const NalCodec *codec = encodedCodec(encoder);
    if (!encoder.splices || !codec) {
        why = "the output is not encoded with " + splicingEncoders();
        return nullptr;
    }
    return codec;
}

std::string unfit(const MediaInput &input, const ClipPacketReader &reader, const NalCodec &codec,
                  const Timing &timing, Size size, const Colour &colour, int quarterTurns)
{
    const AVCodecParameters &par = reader.parameters();
    if (reader.codec() != &codec)
        return std::string("it is ") + avcodec_get_name(par.codec_id) + ", not " + codec.name();
    if (par.format != AV_PIX_FMT_YUV420P && par.format != AV_PIX_FMT_YUVJ420P) {
        const char *name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(par.format));
        return std::string("its pixels are ") + (name ? name : "of an unknown format") + ", not 8-bit 4:2:0";
    }
    // A turned clip is copied only into an output turned alike: its
    // stored size is compared with the output's turned back.
    const int turns = input.shape().quarterTurns;
    if (turns != quarterTurns)
        return turns == 0           ? "it is not turned by a tag as the first clip is"
               : quarterTurns == 0 ? "it is turned a quarter or half turn by a tag"
                                   : "it is turned by a tag otherwise than the first clip";
    if (input.shape().sarNum != input.shape().sarDen)
        return "its pixels are not square";
    const Size stored = turns % 2 ? Size{size.height, size.width} : size;
    if (par.width != stored.width || par.height != stored.height)
        return "it is " + std::to_string(par.width) + "x" + std::to_string(par.height) + ", the output " +
               std::to_string(stored.width) + "x" + std::to_string(stored.height);
    if (input.nativeSize() != size)
        return "it is turned or has pixels that are not square";
    if (par.field_order != AV_FIELD_PROGRESSIVE && par.field_order != AV_FIELD_UNKNOWN)
        return "it is interlaced";
    if (!input.frameRate() || !(*input.frameRate() == timing.fps))
        return "its frame rate is not the output's " + timing.fps.text();
    if (!sameColour(input.colour(), colour))
        return "its colour is not the output's";
    return "";
}

namespace {

// Frames a stretch's decoder holds back: its frames in decode order
// against the same frames sorted, which must be `first` .. on, each once.
bool reorderDelay(const std::vector<std::int64_t> &frames, size_t from, size_t to, std::int64_t first, int &delay)
{
    std::vector<std::int64_t> sorted(frames.begin() + static_cast<std::int64_t>(from), frames.begin() + static_cast<std::int64_t>(to));
    std::sort(sorted.begin(), sorted.end());
    std::int64_t d = 0;
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (sorted[i] != first + static_cast<std::int64_t>(i))
            return false;
        d = std::max(d, sorted[i] - frames[from + i]);
    }
    delay = static_cast<int>(std::min<std::int64_t>(d, 16));
    return d <= 16;
}

// A decoder keeps one frame buffer across a join, and one that takes a
// smaller buffer at an IDR picture drops the frames still waiting in it:
// clip 0's stretch may hold back and keep for reference no more than the
// encoded stretch can, nor that more than clip 1's. Where the clips cannot
// be so ordered, the shorter of their copied stretches is encoded too.
// True when it had to encode a stretch it could have copied.
bool fitFrameBuffers(Splice &splice, std::int64_t total, int mostReordering)
{
    const bool copies0 = splice.copied0 > 0, copies1 = splice.clip1Copied();
    if (copies0)
        splice.references0 = splice.reader0->setsAt(0, splice.packets0).referenceFrames();
    if (copies1)
        splice.references1 = splice.reader1->setsAt(splice.from1, splice.packets1).referenceFrames();
    // A stretch whose reference frames cannot be read is not copied.
    bool drop0 = copies0 && (splice.delay0 > mostReordering || splice.references0 == 0);
    bool drop1 = copies1 && splice.references1 == 0;
    if (copies0 && copies1 && !drop0 && !drop1 &&
        (splice.delay0 > splice.delay1 || splice.references0 > splice.references1)) {
        if (splice.copied0 <= splice.packets1.frames.size() - splice.from1)
            drop0 = true;
        else
            drop1 = true;
    }
    if (drop0) {
        splice.copied0 = 0;
        splice.encodedFrom = 0;
        splice.delay0 = splice.references0 = 0;
    }
    if (drop1) {
        splice.from1 = splice.packets1.frames.size();
        splice.encodedTo = total;
        splice.delay1 = splice.references1 = 0;
    }
    return drop0 || drop1;
}

}  // namespace

std::unique_ptr<Splice> planSplice(const MediaInput &input0, const MediaInput &input1, const Timing &timing,
                                   const RenderPlan &plan, Size size, const Colour &colour,
                                   const ContainerProfile &container, const EncoderProfile &encoder,
                                   std::string &why)
{
    const NalCodec *codec = splicingCodec(container, encoder, why);
    if (!codec)
        return nullptr;
    if (!input0.isClip() || !input1.isClip()) {
        why = "it copies clips, not pictures";
        return nullptr;
    }
    const std::int64_t before = plan.transitionStart;
    const std::int64_t transition = transitionLastFrame(timing) + 1;
    const std::int64_t total = plan.frames;

    auto splice = std::make_unique<Splice>();
    splice->quarterTurns = input0.shape().quarterTurns;
    const MediaInput *inputs[2] = {&input0, &input1};
    ClipPackets *packets[2] = {&splice->packets0, &splice->packets1};
    for (int i = 0; i < 2; ++i) {
        auto reader = std::make_unique<ClipPacketReader>(inputs[i]->file());
        std::string reason = unfit(*inputs[i], *reader, *codec, timing, size, colour, input0.shape().quarterTurns);
        if (reason.empty()) {
            std::optional<ClipPackets> scanned = reader->scan(timing.fps, reason);
            if (scanned)
                *packets[i] = std::move(*scanned);
        }
        if (!reason.empty()) {
            why = inputs[i]->name() + ": " + reason;
            return nullptr;
        }
        (i == 0 ? splice->reader0 : splice->reader1) = std::move(reader);
    }

    // Only MP4 and QuickTime keep a turn tag (FFmpeg's Matroska writer
    // leaves it out): elsewhere the copied frames would show on their side.
    if (splice->quarterTurns != 0 && !container.sampleEntryTags) {
        why = "the clips are turned by a tag, which only an .mp4 or .mov output carries";
        return nullptr;
    }

    // Clip 0: up to its last IDR picture at or before the transition; the
    // packets before it in decode order are its frames before it.
    const ClipPackets &p0 = splice->packets0;
    size_t cut0 = 0;
    for (size_t i = 0; i < p0.frames.size(); ++i)
        if (p0.idr[i] && p0.frames[i] <= before)
            cut0 = i;
    splice->encodedFrom = cut0 > 0 ? p0.frames[cut0] : 0;
    splice->copied0 = cut0;
    if (cut0 > 0 && (static_cast<std::int64_t>(cut0) != splice->encodedFrom || !reorderDelay(p0.frames, 0, cut0, 0, splice->delay0))) {
        why = input0.name() + ": its frames before the transition are not a whole stretch of packets";
        return nullptr;
    }

    // Clip 1: from its first IDR picture after the transition's last frame
    // to the end; output frame before + m shows its frame m.
    const ClipPackets &p1 = splice->packets1;
    const std::int64_t last1 = transition - 1;
    splice->offset1 = before;
    splice->encodedTo = total;
    splice->from1 = p1.frames.size();
    for (size_t i = 0; i < p1.frames.size(); ++i)
        if (p1.idr[i] && p1.frames[i] > last1) {
            splice->from1 = i;
            splice->encodedTo = before + p1.frames[i];
            break;
        }
    if (splice->from1 < p1.frames.size() &&
        (splice->encodedTo > total ||
         !reorderDelay(p1.frames, splice->from1, p1.frames.size(), splice->encodedTo - before, splice->delay1) ||
         static_cast<std::int64_t>(p1.frames.size() - splice->from1) != total - splice->encodedTo)) {
        why = input1.name() + ": its frames after the transition are not a whole stretch of packets";
        return nullptr;
    }
    const bool refitted = fitFrameBuffers(*splice, total, mostSplicedReordering(encoder));
    if (splice->copied0 == 0 && splice->from1 == p1.frames.size()) {
        why = refitted ? "one decoder cannot keep its frame buffer across both joins"
                       : "neither clip has a key frame outside the transition";
        return nullptr;
    }
    return splice;
}

RenderPlan encodedStretch(const RenderPlan &plan, const Splice &splice)
{
    const std::int64_t from = splice.encodedFrom;
    return RenderPlan{splice.encodedTo - from, plan.transitionStart - from,
                      [step = plan.step, from](std::int64_t i) { return step(from + i); }};
}

SpliceLayout spliceLayout(const Splice &splice, const MediaInput &input0, const MediaInput &input1)
{
    SpliceLayout layout;
    layout.quarterTurns = splice.quarterTurns;
    if (splice.copied0 > 0) {
        SplicedStretch clip0;
        clip0.to = splice.encodedFrom;
        clip0.file = input0.file();
        clip0.packets = &splice.packets0;
        clip0.last = splice.copied0;
        clip0.delay = splice.delay0;
        clip0.references = splice.references0;
        clip0.sets = splice.reader0->setsAt(0, splice.packets0);
        layout.stretches.push_back(std::move(clip0));
    }
    SplicedStretch encoded;
    encoded.from = splice.encodedFrom;
    encoded.to = splice.encodedTo;
    layout.stretches.push_back(std::move(encoded));
    if (splice.clip1Copied()) {
        SplicedStretch clip1;
        clip1.from = splice.encodedTo;
        clip1.to = splice.encodedTo + static_cast<std::int64_t>(splice.packets1.frames.size() - splice.from1);
        clip1.file = input1.file();
        clip1.packets = &splice.packets1;
        clip1.first = splice.from1;
        clip1.last = splice.packets1.frames.size();
        clip1.offset = splice.offset1;
        clip1.delay = splice.delay1;
        clip1.references = splice.references1;
        clip1.sets = splice.reader1->setsAt(splice.from1, splice.packets1);
        layout.stretches.push_back(std::move(clip1));
    }
    return layout;
}

std::string splicedCodec(const MediaInput &input0, const MediaInput &input1, const ContainerProfile &container)
{
    const auto hevc = [](const MediaInput &input) {
        try {
            return input.isClip() && ClipPacketReader(input.file()).parameters().codec_id == AV_CODEC_ID_HEVC;
        } catch (const RenderError &) {
            return false;  // its video cannot be read again: the splice will say why
        }
    };
    return splicesIntoHevc(container) && hevc(input0) && hevc(input1) ? "hevc" : "";
}

bool splicesIntoHevc(const ContainerProfile &container)
{
    const bool carried = std::any_of(container.codecs.begin(), container.codecs.end(),
                                     [](const char *codec) { return std::string(codec) == "hevc"; });
    if (!carried)
        return false;
    try {
        chooseEncoder(container, EncoderSettings{"hevc", {}, {}}, "");
    } catch (const RenderError &) {
        return false;  // this build of FFmpeg lacks libx265: the container's own codec
    }
    return true;
}
