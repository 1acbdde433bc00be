#include "smart/out_of_band_sets.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
}

#include <algorithm>
#include <cstring>

#include "support/render_error.h"

bool OutOfBandSets::take(const uint8_t *nal, size_t size)
{
    const int kind = size > 0 ? codec_->setKind(nal, size) : -1;
    if (kind < 0)
        return true;
    const std::optional<unsigned> id = codec_->setId(nal, size);
    if (!id)
        return false;
    const auto [at, added] = sets_.try_emplace({kind, *id}, nal, nal + size);
    return added || (at->second.size() == size && std::equal(at->second.begin(), at->second.end(), nal));
}

bool OutOfBandSets::takeExtradata(const uint8_t *extradata, int size)
{
    bool ok = true;
    if (extradata && size > 0)
        codec_->forEachDescribedNal(extradata, size, [&](const uint8_t *nal, size_t n) { ok = take(nal, n) && ok; });
    return ok;
}

std::vector<unsigned> OutOfBandSets::freeIds(unsigned limit) const
{
    std::vector<unsigned> ids;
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

std::optional<OutOfBandSets> copiedSetsOf(const Splice &splice, const NalCodec &codec, std::string &why)
{
    OutOfBandSets sets(codec);
    for (const SpliceStretch &s : splice.stretches) {
        if (!s.copied())
            continue;
        // Those in force at its first packet, then those it brings itself.
        bool ok = true;
        for (const auto &[key, nal] : s.sets.byId())
            ok = ok && sets.take(nal.data(), nal.size());
        for (const auto &[at, nal] : s.packets->setChanges)
            if (at > s.first && at < s.last)
                ok = ok && sets.take(nal.data(), nal.size());
        if (!ok) {
            why = "the clips give different parameter sets one id";
            return std::nullopt;
        }
    }
    return sets;
}

void numberX264Sets(AVDictionary **options, unsigned id)
{
    const std::string param = "sps-id=" + std::to_string(id);
    const AVDictionaryEntry *own = av_dict_get(*options, "x264-params", nullptr, 0);
    const std::string params = own ? std::string(own->value) + ":" + param : param;
    if (av_dict_set(options, "x264-params", params.c_str(), 0) < 0)
        throw RenderError("x264", "out of memory");
}

void withoutSetsInBand(AVPacket &packet, const NalCodec &codec)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(packet.size));
    const uint8_t *data = packet.data;
    const bool annexB = packet.size >= 4 && data[0] == 0 && data[1] == 0 &&
                        (data[2] == 1 || (data[2] == 0 && data[3] == 1));
    const bool whole = forEachNal(data, static_cast<size_t>(packet.size), annexB ? 0 : 4,
                                  [&](const uint8_t *nal, size_t size) {
                                      if (codec.setKind(nal, size) >= 0)
                                          return;
                                      for (int shift = 24; shift >= 0; shift -= 8)
                                          bytes.push_back(static_cast<uint8_t>(size >> shift));
                                      bytes.insert(bytes.end(), nal, nal + size);
                                  });
    if (!whole)
        throw RenderError("a packet", "is damaged");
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
