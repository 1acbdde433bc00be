// A --smart video whose parameter sets all sit in its description (MP4's
// 'avc1' sample entry lists them in its avcC) and none in the stream, as
// every player takes it: possible where the copied stretches never give
// two different sets one id, the encoded stretch's sets numbered apart
// from theirs (x264's sps-id, which numbers its picture set alike).
#ifndef LORVANTESSIMA_RENDER_OUT_OF_BAND_SETS_H
#define LORVANTESSIMA_RENDER_OUT_OF_BAND_SETS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// Every set the copied stretches of `splice` use, from each one's first
// packet to its last; nothing, with `why`, where two differ under one id.
std::optional<OutOfBandSets> copiedSetsOf(const Splice &splice, const NalCodec &codec, std::string &why);

// Numbers the parameter sets of x264 (`options` its encoder's) `id`.
void numberX264Sets(AVDictionary **options, unsigned id);

// `packet` (Annex B) in 4-byte length-prefixed form, as the description
// says, without its parameter sets, which the description holds.
void withoutSetsInBand(AVPacket &packet, const NalCodec &codec);

#endif
