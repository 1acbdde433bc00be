/*
 * Splits packets and codec descriptions into NAL units, adds and removes their escape bytes, and
 * keeps the parameter sets in force. ParameterSets::take files each set under its kind and id, a
 * later one replacing an earlier, and the other methods answer from that map through the NalCodec.
 * The units are stored whole with their escapes, so annexB() can write them out as they are. A
 * ParameterSets without a codec takes nothing and stays empty.
 */
#include "smart/nal/parameter_sets.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <algorithm>

#include "smart/nal/h264_parameter_sets.h"
#include "smart/nal/hevc_parameter_sets.h"
#include "smart/vp9/vp9_codec.h"
#include "smart/nal/nal_bits.h"

bool takeDescribedUnits(const uint8_t *description, size_t end, size_t &at, unsigned count, const NalTake &take)
{
    for (unsigned k = 0; k < count; ++k) {
        // `at` must not be past `end` on entry, or the unsigned difference wraps. Each step keeps
        // that true. On false, the units before the bad one have already been handed to `take`.
        if (end - at < 2)
            return false;
        const size_t length = (static_cast<size_t>(description[at]) << 8) | description[at + 1];
        at += 2;
        if (length == 0 || length > end - at)
            return false;
        take(description + at, length);
        at += length;
    }
    return true;
}

bool forEachNal(const uint8_t *data, size_t size, int lengthSize, const NalTake &take)
{
    if (lengthSize > 0) {
        size_t i = 0;
        while (i < size) {
            if (size - i < static_cast<size_t>(lengthSize))
                return false;
            size_t length = 0;
            for (int b = 0; b < lengthSize; ++b)
                length = (length << 8) | data[i + b];
            i += lengthSize;
            if (length == 0 || length > size - i)
                return false;
            take(data + i, length);
            i += length;
        }
        return true;
    }
    // Annex B: each unit runs from after a 00 00 01 to the next start code
    // (its zero bytes are no part of the unit).
    size_t start = size;
    // The bound is written i + 2 < size because size - 2 would wrap for a packet under two bytes.
    // Data without a start code counts as damaged.
    for (size_t i = 0; i + 2 < size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            start = i + 3;
            break;
        }
    if (start >= size)
        return false;
    while (start < size) {
        size_t next = size, end = size;
        for (size_t i = start; i + 2 < size; ++i)
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
                next = i + 3;
                end = i;
                break;
            }
        // This also removes the extra zero of a four-byte start code: in 00 00 01 65 88 00 00 00
        // 01 41 the next code is found at offset 6, and the zero at 5 is cut, leaving 65 88.
        while (end > start && data[end - 1] == 0)
            --end;
        if (end > start)
            take(data + start, end - start);
        start = next;
    }
    return true;
}

std::vector<uint8_t> unescapedPayload(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> out;
    out.reserve(size);
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        // The count starts again after a dropped byte, so in 00 00 03 03 the second 03 is kept as
        // data.
        if (zeros >= 2 && data[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = data[i] == 0 ? zeros + 1 : 0;
        out.push_back(data[i]);
    }
    return out;
}

std::vector<uint8_t> escapedPayload(const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> out;
    out.reserve(payload.size() + payload.size() / 64 + 1);
    int zeros = 0;
    for (uint8_t byte : payload) {
        // After two zeros, a byte of 0 to 3 could look like a start code or an escape. Five zeros
        // become 00 00 03 00 00 03 00.
        if (zeros >= 2 && byte <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        out.push_back(byte);
    }
    return out;
}

const NalCodec *nalCodecOf(int codecId)
{
    switch (codecId) {
    case AV_CODEC_ID_H264: return &h264::codec();
    case AV_CODEC_ID_HEVC: return &hevc::codec();
    case AV_CODEC_ID_VP9: return &vp9::codec();
    default: return nullptr;
    }
}

void ParameterSets::takeExtradata(const uint8_t *extradata, int size)
{
    if (codec_ && extradata && size > 0)
        codec_->forEachDescribedNal(extradata, size, [&](const uint8_t *nal, size_t n) { take(nal, n); });
}

bool ParameterSets::take(const uint8_t *nal, size_t size)
{
    const int kind = codec_ && size > 0 ? codec_->setKind(nal, size) : -1;
    if (kind < 0)
        return false;
    const std::optional<unsigned> id = codec_->setId(nal, size);
    if (!id)
        return false;
    // An id not seen before gets an empty entry here, which cannot match a unit of at least one
    // byte, so a new set counts as a change. The same bytes again do not.
    std::vector<uint8_t> &kept = sets_[{kind, *id}];
    if (kept.size() == size && std::equal(kept.begin(), kept.end(), nal))
        return false;
    kept.assign(nal, nal + size);
    return true;
}

std::vector<uint8_t> ParameterSets::annexB() const
{
    std::vector<uint8_t> out;
    for (const auto &[key, nal] : sets_) {  // by kind, as they come in a stream
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

const std::vector<uint8_t> *ParameterSets::sequenceSetOf(const uint8_t *slice, size_t size) const
{
    if (!codec_)
        return nullptr;
    const std::optional<unsigned> picture = codec_->pictureSetOfSlice(slice, size);
    if (!picture)
        return nullptr;
    // The picture set is the kind after the sequence set.
    const auto pps = sets_.find({codec_->sequenceKind() + 1, *picture});
    if (pps == sets_.end())
        return nullptr;
    // The result points into the map, so a later take() of the same id changes what the caller
    // sees.
    const std::optional<unsigned> sequence = codec_->sequenceSetOfPictureSet(pps->second.data(), pps->second.size());
    const auto sps = sequence ? sets_.find({codec_->sequenceKind(), *sequence}) : sets_.end();
    return sps == sets_.end() ? nullptr : &sps->second;
}

int ParameterSets::profile() const
{
    int best = 0;
    // codec_ is not checked because sets_ is filled only by take(), which needs one. Profiles are
    // compared by rank, as their numbers do not follow what they allow.
    for (const auto &[key, nal] : sets_)
        if (key.first == codec_->sequenceKind()) {
            const int profile = codec_->profile(nal);
            if (codec_->profileRank(profile) > codec_->profileRank(best))
                best = profile;
        }
    return best;
}

int ParameterSets::profileRank() const
{
    int best = 0;
    for (const auto &[key, nal] : sets_)
        if (key.first == codec_->sequenceKind())
            best = std::max(best, codec_->descriptionRank(nal));
    return best;
}

int ParameterSets::level() const
{
    int best = 0;
    for (const auto &[key, nal] : sets_)
        if (key.first == codec_->sequenceKind())
            best = std::max(best, codec_->level(nal));
    return best;
}

int ParameterSets::referenceFrames() const
{
    if (codec_ && codec_->fixedFrameBuffer() > 0)
        return codec_->fixedFrameBuffer();
    int most = 0;
    for (const auto &[key, nal] : sets_)
        if (key.first == codec_->sequenceKind()) {
            const std::optional<unsigned> frames = codec_->frameBuffer(nal);
            // One set that is unread or above 16 makes the whole answer 0: 4 and 6 give 6, but 4
            // and 17 give 0.
            if (!frames || *frames > 16)
                return 0;
            most = std::max(most, static_cast<int>(*frames));
        }
    return most;
}

void ParameterSets::raiseLevel(int level)
{
    // The kept units are changed in place. If the original unit comes again, take() finds it
    // different from a raised one and puts its own level back.
    for (auto &[key, nal] : sets_)
        codec_->raiseLevel(nal, level);
}
