// --smart: which output frames of a join of two H.264 (or two H.265) clips
// can be their packets as they are, and which must be encoded. The
// encoded stretch runs from clip 0's last IDR picture at or before the
// transition to clip 1's first after it; before and after it the packets
// are copied, so that those frames decode exactly as the clips' own do.
#ifndef LORVANTESSIMA_RENDER_SMART_SPLICE_H
#define LORVANTESSIMA_RENDER_SMART_SPLICE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "input/clip_packets.h"
#include "input/colour_tags.h"
#include "input/media_input.h"
#include "output/encoder_profiles.h"
#include "output/spliced_stretches.h"
#include "timeline/render_plan.h"

struct Splice {
    // Output frames [0, encodedFrom) are clip 0's first packets, in decode
    // order [0, copied0); [encodedFrom, encodedTo) are encoded; from
    // encodedTo on they are clip 1's packets from decode order position
    // from1 to its last, showing its frames from encodedTo - offset1 on.
    std::int64_t encodedFrom = 0, encodedTo = 0;
    size_t copied0 = 0, from1 = 0;
    std::int64_t offset1 = 0;
    // Frames each copied stretch's decoder holds back for reordering (0
    // when it is not copied), and keeps for reference (0: not copied or
    // not known).
    int delay0 = 0, delay1 = 0;
    int references0 = 0, references1 = 0;
    // Clockwise quarter turns that stand both clips upright (a phone's
    // portrait tag): the output is stored as they are and carries the
    // same tag, its encoded stretch turned back to their stored shape.
    int quarterTurns = 0;
    bool clip1Copied() const { return from1 < packets1.frames.size(); }
    std::unique_ptr<ClipPacketReader> reader0, reader1;
    ClipPackets packets0, packets1;
};

// The codec whose packets the output's encoder can join, or null.
const NalCodec *encodedCodec(const EncoderProfile &encoder);

// The codec a splice into `container` by `encoder` copies, or null with
// `why` set to the reason in a few words.
const NalCodec *splicingCodec(const ContainerProfile &container, const EncoderProfile &encoder, std::string &why);

// Why `input`, read by `reader`, cannot be copied into an output encoded
// as `codec`, of `size`, `colour` and `timing`'s rate, whose copied clips
// are turned `quarterTurns` by their tags; empty when it can.
std::string unfit(const MediaInput &input, const ClipPacketReader &reader, const NalCodec &codec,
                  const Timing &timing, Size size, const Colour &colour, int quarterTurns);

// The splice of `plan` into `container` by `encoder`, or nothing with
// `why` set to the reason in a few words. `colour` is the output's.
std::unique_ptr<Splice> planSplice(const MediaInput &input0, const MediaInput &input1, const Timing &timing,
                                   const RenderPlan &plan, Size size, const Colour &colour,
                                   const ContainerProfile &container, const EncoderProfile &encoder,
                                   std::string &why);

// The part of `plan` a splice encodes: its frames [encodedFrom, encodedTo),
// counted from 0, with the transition where it falls among them.
RenderPlan encodedStretch(const RenderPlan &plan, const Splice &splice);

// The splice as its writer and its check take it: clip 0's stretch, the
// encoded one, clip 1's, each where there is one.
SpliceLayout spliceLayout(const Splice &splice, const MediaInput &input0, const MediaInput &input1);

// Whether --smart may make H.265 of clips that are all H.265: `container`
// carries it and this build of FFmpeg has libx265.
bool splicesIntoHevc(const ContainerProfile &container);

// The codec --smart encodes into `container` when --codec names none: H.265
// when both clips are H.265 and the container carries it (so that their
// packets can be copied at all), else empty for the container's own.
std::string splicedCodec(const MediaInput &input0, const MediaInput &input1, const ContainerProfile &container);

#endif
