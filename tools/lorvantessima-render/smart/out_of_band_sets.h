// A --smart video whose parameter sets all sit in its description (MP4's
// 'avc1' and 'hvc1' sample entries list them in their avcC, hvcC) and none
// in the stream, as every player takes it: possible where the copied
// stretches never give two different sets one id, or where a later one's
// can be given ids of their own with its slices, and the encoded
// stretch's sets are numbered apart from theirs (x264's sps-id, which
// numbers its picture set alike; x265's given their ids afterwards).
#ifndef LORVANTESSIMA_RENDER_OUT_OF_BAND_SETS_H
#define LORVANTESSIMA_RENDER_OUT_OF_BAND_SETS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "smart/nal/h264_renumber.h"
#include "smart/nal/hevc_renumber.h"
#include "smart/nal/parameter_sets.h"
#include "smart/splice.h"

struct AVDictionary;
struct AVPacket;

class OutOfBandSets {
public:
    explicit OutOfBandSets(const NalCodec &codec) : codec_(&codec) {}
    const NalCodec &codec() const { return *codec_; }
    // Takes a set (a unit of another kind is passed over); false where
    // another set of its kind already has its id.
    bool take(const uint8_t *nal, size_t size);
    // Takes every set of a stream's extradata, in either form.
    bool takeExtradata(const uint8_t *extradata, int size);
    // The ids no set of any kind has, below `limit`, lowest first.
    std::vector<unsigned> freeIds(unsigned limit) const;
    // The description listing every set taken; empty where it cannot.
    std::vector<uint8_t> description() const;

private:
    const NalCodec *codec_;
    std::map<std::pair<int, unsigned>, std::vector<uint8_t>> sets_;  // (kind, id): the unit
};

class EncoderSets;

// Every set the copied stretches of `splice` use, from each one's first
// packet to its last; nothing, with `why`, where two differ under one id.
// A stretch whose sets clash with an earlier one's is given ids no copied
// set has (where one set of each kind is in force through it), its
// packets rewritten to match by `apart`, kept by the stretch's index.
std::optional<OutOfBandSets> copiedSetsOf(const Splice &splice, const NalCodec &codec, std::string &why,
                                          std::map<size_t, EncoderSets> *apart = nullptr);

// Numbers the parameter sets of x264 (`options` its encoder's) `id`.
void numberX264Sets(AVDictionary **options, unsigned id);

// Whether `encoder` (FFmpeg's name) makes sets of `codec` that can be
// numbered apart: x264's as it is told, x265's afterwards. The ids below
// the limit it returns (0 where it cannot) serve every kind of set.
unsigned numberableSetIds(const NalCodec &codec, const std::string &encoder);

// An encoder's parameter sets with the id they are given, and its packets
// to match: x264's as they are (numberX264Sets numbered them), x265's
// rewritten (smart/nal/hevc_renumber); a copied clip's of either codec
// rewritten likewise (smart/nal/h264_renumber, hevc_renumber).
class EncoderSets {
public:
    // Of the encoder's extradata (Annex B). Throws SpliceRejected where
    // x265's sets cannot be rewritten.
    EncoderSets(const NalCodec &codec, const std::string &encoder, const uint8_t *extradata, int size, unsigned id);
    // A copied stretch's H.265 sets, renumbered.
    explicit EncoderSets(hevc::Renumbering renumbering);
    // A copied stretch's H.264 sets, renumbered.
    explicit EncoderSets(h264::Renumbering renumbering);
    const std::vector<uint8_t> &extradata() const { return extradata_; }
    // The packet's slices naming the sets' ids (Annex B in, Annex B out).
    void renumber(AVPacket &packet) const;

private:
    std::vector<uint8_t> extradata_;
    std::optional<hevc::Renumbering> renumbering_;
    std::optional<h264::Renumbering> avcRenumbering_;
    bool copied_ = false;  // a copied clip's, not an encoder's
};

// `packet` (Annex B) in 4-byte length-prefixed form, as the description
// says, without its parameter sets, which the description holds.
void withoutSetsInBand(AVPacket &packet, const NalCodec &codec);

#endif
