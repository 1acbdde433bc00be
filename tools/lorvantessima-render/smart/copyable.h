// --smart: whether the output's encoder makes what a clip's packets can be
// copied into, and whether a clip's packets fit the output as they are.
#ifndef LORVANTESSIMA_RENDER_SMART_SPLICE_H
#define LORVANTESSIMA_RENDER_SMART_SPLICE_H

#include <string>

#include "smart/clip_packets.h"
#include "input/colour_tags.h"
#include "input/media_input.h"
#include "output/encoder_profiles.h"
#include "timeline/render_plan.h"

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

// Whether --smart may make H.265 of clips that are all H.265: `container`
// carries it and this build of FFmpeg has libx265.
bool splicesIntoHevc(const ContainerProfile &container);

#endif
