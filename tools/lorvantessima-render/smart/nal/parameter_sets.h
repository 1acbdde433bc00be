// The parameter sets of a stream of NAL units (H.264's or H.265's) as a
// splice needs them: the NAL units of a packet in either form (length-
// prefixed as in MP4 and Matroska, or Annex B with start codes), what a
// codec's units are (NalCodec, one for each codec), and the sets in force
// at a point of a stream, each kept by its id as a decoder keeps them.
#ifndef LORVANTESSIMA_RENDER_PARAMETER_SETS_H
#define LORVANTESSIMA_RENDER_PARAMETER_SETS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

using NalTake = std::function<void(const uint8_t *nal, size_t size)>;

// Calls `take` with each NAL unit of `data` (its header first), in order.
// `lengthSize` is 0 for Annex B. False when the packet is damaged.
bool forEachNal(const uint8_t *data, size_t size, int lengthSize, const NalTake &take);

// Calls `take` with each of the `count` units at `at` of a description
// (avcC, hvcC) that `end` bytes long, each after its 16-bit length, and
// moves `at` past them. False where one runs past the end or is empty.
bool takeDescribedUnits(const uint8_t *description, size_t end, size_t &at, unsigned count, const NalTake &take);

// What a splice reads of one codec's NAL units and parameter sets.
class NalCodec {
public:
    virtual ~NalCodec() = default;
    // "H.264", as messages name it.
    virtual const char *name() const = 0;
    // The MP4 and QuickTime sample entry whose parameter sets may come in
    // the stream ('avc3', 'hev1').
    virtual uint32_t inBandSampleEntry() const = 0;
    // The sample entry whose description lists every parameter set of the
    // stream and the stream none ('avc1'), or 0 where the splice cannot
    // write such a description for the codec.
    virtual uint32_t outOfBandSampleEntry() const { return 0; }
    // That description (avcC) of `sets`, every set the stream uses in the
    // order they come in a stream, headed by the highest profile and level
    // of its sequence sets and the constraints they all keep.
    virtual std::vector<uint8_t> describeAll(const std::vector<std::vector<uint8_t>> &) const { return {}; }
    // The profile and level that description heads with (avcC's bytes 1
    // and 3), given one of at least four bytes.
    virtual std::pair<int, int> describedProfileAndLevel(const std::vector<uint8_t> &description) const
    {
        return {description[1], description[3]};
    }
    // Calls `take` with each unit of a packet (`lengthSize` as
    // lengthSizeOf says): its NAL units, or (VP9) the packet whole.
    virtual bool forEachUnit(const uint8_t *data, size_t size, int lengthSize, const NalTake &take) const
    {
        return forEachNal(data, size, lengthSize, take);
    }
    // Its packets are copied as they are, with nothing to convert or add
    // (VP9, whose key frames carry what they need).
    virtual bool copiedAsTheyAre() const { return false; }
    // The frames its decoder keeps whatever the stream says (VP9's eight
    // reference slots), or 0 where its sequence sets say.
    virtual int fixedFrameBuffer() const { return 0; }
    // The length size of MP4's description (avcC, hvcC), or 0 when the
    // extradata is Annex B.
    virtual int lengthSizeOf(const uint8_t *extradata, int size) const = 0;
    // Each NAL unit the extradata holds, in either form.
    virtual void forEachDescribedNal(const uint8_t *extradata, int size, const NalTake &take) const = 0;
    // A unit (at least one byte) starts a closed group of pictures, from
    // which a stretch may be copied: an IDR picture.
    virtual bool startsClosedGroup(const uint8_t *nal, size_t size) const = 0;
    // A unit (at least one byte) is an access unit delimiter, which where
    // present must be its access unit's first.
    virtual bool delimitsAccessUnit(const uint8_t *nal, size_t size) const = 0;
    // Which kind of parameter set a unit is, 0 to setKinds() - 1 in the
    // order they come in a stream, or -1 for none; and its id.
    virtual int setKind(const uint8_t *nal, size_t size) const = 0;
    virtual int setKinds() const = 0;
    // The id of the picture set a closed group's first slice names, and of
    // the sequence set a picture set names: nothing where unread.
    virtual std::optional<unsigned> pictureSetOfSlice(const uint8_t *, size_t) const { return std::nullopt; }
    virtual std::optional<unsigned> sequenceSetOfPictureSet(const uint8_t *, size_t) const { return std::nullopt; }
    virtual std::optional<unsigned> setId(const uint8_t *nal, size_t size) const = 0;
    // Of a sequence set: its profile, a profile's place by the tools it
    // allows (0 for none), and its level, 0 when they cannot be read.
    virtual int profile(const std::vector<uint8_t> &sequenceSet) const = 0;
    virtual int profileRank(int profile) const = 0;
    // A sequence set's place as a description of other stretches: by its
    // profile's rank (H.265: and above that by its tier).
    virtual int descriptionRank(const std::vector<uint8_t> &sequenceSet) const
    {
        return profileRank(profile(sequenceSet));
    }
    virtual int level(const std::vector<uint8_t> &sequenceSet) const = 0;
    // The frames its decoder's buffer is sized by (H.264: the frames kept
    // for reference; H.265: the decoded picture buffer), if it can be read.
    virtual std::optional<unsigned> frameBuffer(const std::vector<uint8_t> &sequenceSet) const = 0;
    // A set (of any kind) that names a level raised to `level` where it
    // names a lower one.
    virtual void raiseLevel(std::vector<uint8_t> &set, int level) const = 0;
    // The kind setKind() gives a sequence set.
    virtual int sequenceKind() const = 0;
};

// The codec of FFmpeg's codec id (AVCodecID), or null for one a splice
// cannot copy.
const NalCodec *nalCodecOf(int codecId);

class ParameterSets {
public:
    ParameterSets() = default;
    explicit ParameterSets(const NalCodec &codec) : codec_(&codec) {}
    const NalCodec *codec() const { return codec_; }
    // The sets of a stream's extradata, in either form.
    void takeExtradata(const uint8_t *extradata, int size);
    // Takes `nal` when it is a parameter set whose id it can read; true when
    // that changes what is in force.
    bool take(const uint8_t *nal, size_t size);
    bool empty() const { return sets_.empty(); }
    // Every set in force, by (kind, id).
    const std::map<std::pair<int, unsigned>, std::vector<uint8_t>> &byId() const { return sets_; }
    // The sequence set in force for a closed group's first slice, through
    // the picture set it names; null where it cannot be told.
    const std::vector<uint8_t> *sequenceSetOf(const uint8_t *slice, size_t size) const;
    // Every set in force in Annex B form, by kind in stream order.
    std::vector<uint8_t> annexB() const;
    // Of the sequence sets: the highest profile (by what it allows) and the
    // highest level, 0 when there are none.
    int profile() const;
    // The highest descriptionRank of the sequence sets, 0 for none.
    int profileRank() const;
    int level() const;
    // The largest frame buffer a sequence set asks for, 0 when there are
    // none or one cannot be read.
    int referenceFrames() const;
    // Every set says `level` (above its own): for a description that
    // covers other stretches.
    void raiseLevel(int level);

private:
    const NalCodec *codec_ = nullptr;
    std::map<std::pair<int, unsigned>, std::vector<uint8_t>> sets_;  // (kind, id): the unit
};

#endif
