/*
 * Gathers the parameter sets a spliced H.264 or H.265 video needs into one description outside the
 * stream, and makes packets fit it. copiedSetsOf pools the sets of the copied stretches and, where
 * two clash over an id, moves the later stretch to a spare id through an EncoderSets kept for it.
 * Encoded stretches get their id before encoding (x264, through its options) or afterwards (x265,
 * through EncoderSets). A packet that needs both steps must go through renumber first and
 * withoutSetsInBand second, since renumber writes Annex B and the other turns that into
 * length-prefixed units.
 */
#include "smart/out_of_band_sets.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
}

#include <algorithm>
#include <cstring>

#include "smart/nal/h264_parameter_sets.h"
#include "smart/nal/hevc_parameter_sets.h"
#include "smart/splice_check.h"
#include "support/render_error.h"

bool OutOfBandSets::take(const uint8_t *nal, size_t size)
{
    const int kind = size > 0 ? codec_->setKind(nal, size) : -1;
    if (kind < 0)
        return true;
    const std::optional<unsigned> id = codec_->setId(nal, size);
    if (!id)
        return false;
    // The first set under a key stays; a byte-identical repeat is accepted, so clips sharing one
    // set do not clash.
    const auto [at, added] = sets_.try_emplace({kind, *id}, nal, nal + size);
    return added || (at->second.size() == size && std::equal(at->second.begin(), at->second.end(), nal));
}

bool OutOfBandSets::takeExtradata(const uint8_t *extradata, int size)
{
    bool ok = true;
    // take comes before `&& ok` so that the sets after a clash are still stored.
    if (extradata && size > 0)
        codec_->forEachDescribedNal(extradata, size, [&](const uint8_t *nal, size_t n) { ok = take(nal, n) && ok; });
    return ok;
}

std::vector<unsigned> OutOfBandSets::freeIds(unsigned limit) const
{
    std::vector<unsigned> ids;
    // An id counts as used whichever kind has it: with sets numbered 0 and 2 and a limit of 4,
    // this gives 1 and 3.
    for (unsigned id = 0; id < limit; ++id)
        if (std::none_of(sets_.begin(), sets_.end(), [&](const auto &set) { return set.first.second == id; }))
            ids.push_back(id);
    return ids;
}

std::vector<uint8_t> OutOfBandSets::description() const
{
    std::vector<std::vector<uint8_t>> units;
    for (const auto &[key, nal] : sets_)  // by kind, as they come in a stream
        units.push_back(nal);
    return codec_->describeAll(units);
}

std::optional<OutOfBandSets> copiedSetsOf(const Splice &splice, const NalCodec &codec, std::string &why,
                                          std::map<size_t, EncoderSets> *apart)
{
    // The ids no copied stretch's set has: those a stretch set apart takes.
    OutOfBandSets every(codec);
    // What take returns is ignored here: of two sets clashing over an id either will do, as only
    // the ids in use matter.
    for (const SpliceStretch &s : splice.stretches)
        if (s.copied())
            for (const auto &[key, nal] : s.sets.byId())
                every.take(nal.data(), nal.size());
    std::vector<unsigned> spare = every.freeIds(16);

    OutOfBandSets sets(codec);
    for (size_t k = 0; k < splice.stretches.size(); ++k) {
        const SpliceStretch &s = splice.stretches[k];
        if (!s.copied())
            continue;
        // Those in force at its first packet, then those it brings itself.
        std::vector<std::vector<uint8_t>> own;
        for (const auto &[key, nal] : s.sets.byId())
            own.push_back(nal);
        bool changes = false;
        for (const auto &[at, nal] : s.packets->setChanges)
            if (at > s.first && at < s.last) {
                own.push_back(nal);
                changes = true;
            }
        // Tried on a copy, so that a stretch that clashes halfway leaves none of its sets in the
        // result.
        OutOfBandSets tried = sets;
        bool ok = true;
        for (const std::vector<uint8_t> &nal : own)
            ok = tried.take(nal.data(), nal.size()) && ok;
        if (ok) {
            sets = std::move(tried);
            continue;
        }
        // One id serves each kind of set here, so a stretch that changes its sets midway cannot be
        // moved to it.
        const bool renumberable = apart && !changes && !spare.empty();
        // The 0 only fills the variable: with no spare id left, `renumberable` is false and it
        // goes unused.
        const unsigned id = spare.empty() ? 0 : spare.front();
        std::optional<hevc::Renumbering> renumbering;
        std::optional<h264::Renumbering> avcRenumbering;
        if (renumberable && &codec == &hevc::codec())
            renumbering = hevc::Renumbering::of(own, hevc::SetIds{id, id, id});
        if (renumberable && &codec == &h264::codec())
            avcRenumbering = h264::Renumbering::of(own, h264::SetIds{id, id});
        const std::vector<std::vector<uint8_t>> &renumbered =
            renumbering ? renumbering->sets() : avcRenumbering ? avcRenumbering->sets() : own;
        for (const std::vector<uint8_t> &nal : renumbered)
            ok = sets.take(nal.data(), nal.size());
        if ((!renumbering && !avcRenumbering) || !ok) {
            why = "the clips give different parameter sets one id";
            return std::nullopt;
        }
        // The id is spent, so the next stretch that clashes gets another. A renumbering exists
        // only if `spare` had an entry, so there is one to erase.
        spare.erase(spare.begin());
        if (renumbering)
            apart->emplace(k, EncoderSets(std::move(*renumbering)));
        else
            apart->emplace(k, EncoderSets(std::move(*avcRenumbering)));
    }
    return sets;
}

void numberX264Sets(AVDictionary **options, unsigned id)
{
    const std::string param = "sps-id=" + std::to_string(id);
    const AVDictionaryEntry *own = av_dict_get(*options, "x264-params", nullptr, 0);
    // Added after the caller's own parameters, not in their place: "keyint=50" with id 3 becomes
    // "keyint=50:sps-id=3".
    const std::string params = own ? std::string(own->value) + ":" + param : param;
    if (av_dict_set(options, "x264-params", params.c_str(), 0) < 0)
        throw RenderError("x264", "out of memory");
}

// The limit is exclusive, as freeIds takes it: 16 stands for ids 0 to 15.
unsigned numberableSetIds(const NalCodec &codec, const std::string &encoder)
{
    if (encoder == "libx264" && &codec != &hevc::codec())
        return 32;  // x264 numbers up to 31
    if (encoder == "libx265" && &codec == &hevc::codec())
        return 16;  // video and sequence set ids are four bits
    return 0;
}

namespace {

// Either start code will do, 00 00 01 or 00 00 00 01; the size test comes first so that data[3] is
// never read past a shorter buffer.
bool startsAnnexB(const uint8_t *data, size_t size)
{
    return size >= 4 && data[0] == 0 && data[1] == 0 && (data[2] == 1 || (data[2] == 0 && data[3] == 1));
}

// `packet`'s bytes replaced by `bytes`.
void replaceBytes(AVPacket &packet, const std::vector<uint8_t> &bytes)
{
    // The new buffer is filled before the old one is released, so a failed allocation leaves the
    // packet as it was. FFmpeg's bitstream readers may read past the end, hence the zeroed
    // padding, which packet.size does not count.
    AVBufferRef *buffer = av_buffer_alloc(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    if (!buffer)
        throw RenderError("a packet", "out of memory");
    std::copy(bytes.begin(), bytes.end(), buffer->data);
    std::memset(buffer->data + bytes.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
    av_buffer_unref(&packet.buf);
    packet.buf = buffer;
    packet.data = buffer->data;
    packet.size = static_cast<int>(bytes.size());
}

}  // namespace

EncoderSets::EncoderSets(const NalCodec &codec, const std::string &encoder, const uint8_t *extradata, int size,
                         unsigned id)
{
    if (!extradata || size <= 0)
        throw SpliceRejected("the encoder gives no parameter sets");
    // Sets from other encoders are kept as they come, without `id`: they must already be numbered,
    // and renumber then leaves their packets alone.
    if (encoder != "libx265") {
        extradata_.assign(extradata, extradata + size);
        return;
    }
    std::vector<std::vector<uint8_t>> sets;
    codec.forEachDescribedNal(extradata, size, [&](const uint8_t *nal, size_t n) {
        // Only parameter sets are kept; other units in the extradata are dropped.
        if (codec.setKind(nal, n) >= 0)
            sets.emplace_back(nal, nal + n);
    });
    renumbering_ = hevc::Renumbering::of(sets, hevc::SetIds{id, id, id});
    if (!renumbering_)
        throw SpliceRejected("the encoder's parameter sets cannot be given other ids");
    for (const std::vector<uint8_t> &set : renumbering_->sets()) {
        extradata_.insert(extradata_.end(), {0, 0, 0, 1});
        extradata_.insert(extradata_.end(), set.begin(), set.end());
    }
}

EncoderSets::EncoderSets(hevc::Renumbering renumbering) : renumbering_(std::move(renumbering)), copied_(true)
{
    // Read from the member, since the argument has been moved from by now.
    for (const std::vector<uint8_t> &set : renumbering_->sets()) {
        extradata_.insert(extradata_.end(), {0, 0, 0, 1});
        extradata_.insert(extradata_.end(), set.begin(), set.end());
    }
}

EncoderSets::EncoderSets(h264::Renumbering renumbering) : avcRenumbering_(std::move(renumbering)), copied_(true)
{
    for (const std::vector<uint8_t> &set : avcRenumbering_->sets()) {
        extradata_.insert(extradata_.end(), {0, 0, 0, 1});
        extradata_.insert(extradata_.end(), set.begin(), set.end());
    }
}

void EncoderSets::renumber(AVPacket &packet) const
{
    // Neither renumbering is present for sets kept as the encoder gave them, whose slices already
    // name the right ids.
    if (!renumbering_ && !avcRenumbering_)
        return;
    const uint8_t *data = packet.data;
    const size_t size = static_cast<size_t>(packet.size);
    std::vector<uint8_t> bytes;
    bytes.reserve(size + 16);
    bool ok = true;
    // Units are found by start codes (0) or by 4-byte lengths (4), but written with start codes
    // either way.
    const bool whole = forEachNal(data, size, startsAnnexB(data, size) ? 0 : 4, [&](const uint8_t *nal, size_t n) {
        const std::optional<std::vector<uint8_t>> unit =
            renumbering_ ? renumbering_->unit(nal, n) : avcRenumbering_->unit(nal, n);
        if (!unit) {
            // The return only leaves the lambda; the flag carries the failure to the check after
            // the walk.
            ok = false;
            return;
        }
        bytes.insert(bytes.end(), {0, 0, 0, 1});
        bytes.insert(bytes.end(), unit->begin(), unit->end());
    });
    if (!whole || !ok)
        throw SpliceRejected(copied_ ? "a copied slice cannot name its parameter sets' new ids"
                                     : "an encoded slice cannot name its parameter sets' new ids");
    // Reached only once each unit is rewritten, so a rejected packet keeps its old bytes.
    replaceBytes(packet, bytes);
}

void withoutSetsInBand(AVPacket &packet, const NalCodec &codec)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(packet.size));
    const uint8_t *data = packet.data;
    const bool annexB = startsAnnexB(data, static_cast<size_t>(packet.size));
    const bool whole = forEachNal(data, static_cast<size_t>(packet.size), annexB ? 0 : 4,
                                  [&](const uint8_t *nal, size_t size) {
                                      if (codec.setKind(nal, size) >= 0)
                                          return;
                                      // The length goes most significant byte first: a unit of 300
                                      // bytes gets 00 00 01 2C.
                                      for (int shift = 24; shift >= 0; shift -= 8)
                                          bytes.push_back(static_cast<uint8_t>(size >> shift));
                                      bytes.insert(bytes.end(), nal, nal + size);
                                  });
    if (!whole)
        throw RenderError("a packet", "is damaged");
    replaceBytes(packet, bytes);
}
