/*
 * Answers a codec interface, most of it with constants, so that VP9 packets can go through a
 * splice that also asks about units, parameter sets and levels. The packet's bytes matter to two
 * answers: forEachUnit checks them with framesOf, and startsClosedGroup passes them to
 * startsStretch. The object holds no state, so codec() hands every caller the same one.
 */
#include "smart/vp9/vp9_codec.h"

#include "smart/vp9/vp9_frames.h"

namespace vp9 {

namespace {

constexpr int kReferenceSlots = 8;

class Vp9 : public NalCodec {
public:
    const char *name() const override { return "VP9"; }
    uint32_t inBandSampleEntry() const override { return 0; }  // spliced into Matroska and WebM alone
    // The frames that framesOf finds are dropped, as only their validity counts: a packet whose
    // superframe index does not add up gives false before `take` is called, and a superframe of
    // two frames still reaches `take` once, whole.
    bool forEachUnit(const uint8_t *data, size_t size, int, const NalTake &take) const override
    {
        if (size == 0 || !framesOf(data, size))
            return false;
        take(data, size);
        return true;
    }
    bool copiedAsTheyAre() const override { return true; }
    int fixedFrameBuffer() const override { return kReferenceSlots; }
    int lengthSizeOf(const uint8_t *, int) const override { return 0; }
    void forEachDescribedNal(const uint8_t *, int, const NalTake &) const override {}
    bool startsClosedGroup(const uint8_t *data, size_t size) const override { return startsStretch(data, size); }
    bool delimitsAccessUnit(const uint8_t *, size_t) const override { return false; }
    int setKind(const uint8_t *, size_t) const override { return -1; }
    int setKinds() const override { return 0; }
    std::optional<unsigned> setId(const uint8_t *, size_t) const override { return std::nullopt; }
    int profile(const std::vector<uint8_t> &) const override { return 0; }
    int profileRank(int) const override { return 0; }
    int level(const std::vector<uint8_t> &) const override { return 0; }
    std::optional<unsigned> frameBuffer(const std::vector<uint8_t> &) const override { return kReferenceSlots; }
    void raiseLevel(std::vector<uint8_t> &, int) const override {}
    int sequenceKind() const override { return 0; }
};

}  // namespace

const NalCodec &codec()
{
    static const Vp9 vp9;
    return vp9;
}

}  // namespace vp9
