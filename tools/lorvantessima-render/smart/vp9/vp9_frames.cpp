/*
 * Splits a packet into its frames and reads a frame's header bit by bit, stopping with nothing as
 * soon as the bytes run out or break the format. startsStretch joins the two steps: framesOf finds
 * where the first frame lies, and readFrameHeader judges that frame alone.
 */
#include "smart/vp9/vp9_frames.h"

namespace vp9 {

namespace {

// Bits read most significant first, as VP9's uncompressed header is
// written (no emulation prevention, unlike H.264's).
class Bits {
public:
    Bits(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    // Each call goes on where the last one stopped, so the order of reads is the header's layout.
    // The byte 0x82 (10000010), read as readFrameHeader does, gives marker 2, profile bits 0 and
    // 0, no existing frame, type 0 (key), shown 1, resilient 0.
    std::optional<unsigned> read(int count)
    {
        unsigned value = 0;
        for (int i = 0; i < count; ++i) {
            if (at_ >= 8 * size_)
                return std::nullopt;
            value = (value << 1) | ((data_[at_ / 8] >> (7 - at_ % 8)) & 1u);
            ++at_;
        }
        return value;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

constexpr unsigned kRgb = 7;

}  // namespace

std::optional<std::vector<std::pair<size_t, size_t>>> framesOf(const uint8_t *data, size_t size)
{
    std::vector<std::pair<size_t, size_t>> frames;
    if (size == 0)
        return std::nullopt;
    // The index ends the packet, a marker byte (110 bytes-1 frames-1) at
    // both its ends, each frame's size in little-endian bytes between.
    const uint8_t marker = data[size - 1];
    if ((marker & 0xe0) == 0xc0) {
        // A marker of 0xc9 (110 01 001) means 2 bytes a size and 2 frames, so the index takes 2 +
        // 2 * 2 = 6 bytes at the packet's end.
        const size_t bytes = ((marker >> 3) & 3) + 1, count = (marker & 7) + 1;
        const size_t index = 2 + bytes * count;
        // A frame's last byte may look like a marker by chance; without its twin at the index's
        // start the packet is taken as one frame.
        if (index <= size && data[size - index] == marker) {
            size_t at = 0;
            const uint8_t *sizes = data + size - index + 1;
            for (size_t f = 0; f < count; ++f) {
                size_t frame = 0;
                for (size_t b = 0; b < bytes; ++b)
                    frame |= static_cast<size_t>(sizes[f * bytes + b]) << (8 * b);
                // `at` never passes size - index, so this subtraction cannot wrap, where adding
                // `at` to a huge size could.
                if (frame == 0 || frame > size - index - at)
                    return std::nullopt;
                frames.emplace_back(at, frame);
                at += frame;
            }
            if (at != size - index)
                return std::nullopt;
            return frames;
        }
    }
    frames.emplace_back(0, size);
    return frames;
}

std::optional<FrameHeader> readFrameHeader(const uint8_t *data, size_t size)
{
    Bits bits(data, size);
    FrameHeader h;
    const auto marker = bits.read(2);
    // The low bit comes first: 0 then 1 is profile 2.
    const auto low = bits.read(1), high = bits.read(1);
    // An empty optional never equals 2, so a header cut short fails here too.
    if (marker != 2u || !low || !high)
        return std::nullopt;
    h.profile = static_cast<int>(*high << 1 | *low);
    if (h.profile == 3 && bits.read(1) != 0u)
        return std::nullopt;  // reserved_zero
    const auto existing = bits.read(1);
    if (!existing)
        return std::nullopt;
    if (*existing) {
        h.showExisting = true;
        h.shown = true;
        // The index is read just to prove it is there. `key` stays false, so startsStretch refuses
        // such a frame.
        return bits.read(3) ? std::optional<FrameHeader>(h) : std::nullopt;  // frame_to_show_map_idx
    }
    const auto type = bits.read(1), shown = bits.read(1), resilient = bits.read(1);
    if (!type || !shown || !resilient)
        return std::nullopt;
    h.key = *type == 0;
    h.shown = *shown == 1;
    if (!h.key) {
        // The bit is in the header of a hidden frame alone; reading it for a shown one would take
        // a bit of the next field.
        const auto intra = h.shown ? std::optional<unsigned>(0) : bits.read(1);
        if (!intra)
            return std::nullopt;
        h.intraOnly = *intra == 1;
        return h;
    }
    if (bits.read(8) != 0x49u || bits.read(8) != 0x83u || bits.read(8) != 0x42u)
        return std::nullopt;  // frame_sync_code
    if (h.profile >= 2) {
        const auto twelve = bits.read(1);
        if (!twelve)
            return std::nullopt;
        h.bitDepth = *twelve ? 12 : 10;
    }
    const auto space = bits.read(3);
    if (!space)
        return std::nullopt;
    h.colourSpace = static_cast<int>(*space);
    if (*space != kRgb) {
        const auto range = bits.read(1);
        if (!range)
            return std::nullopt;
        h.fullRange = *range == 1;
        if (h.profile == 1 || h.profile == 3) {
            const auto x = bits.read(1), y = bits.read(1), reserved = bits.read(1);
            if (!x || !y || !reserved)
                return std::nullopt;
            h.subsampledX = *x == 1;
            h.subsampledY = *y == 1;
        }
    } else {
        // RGB has no range bit and no subsampling. Profiles 1 and 3 still carry one reserved bit,
        // which must be consumed or the width would be read one bit early.
        h.fullRange = true;
        h.subsampledX = h.subsampledY = false;
        if ((h.profile == 1 || h.profile == 3) && !bits.read(1))
            return std::nullopt;
    }
    const auto width = bits.read(16), height = bits.read(16);
    if (!width || !height)
        return std::nullopt;
    // Sizes are stored less one: 1919 stands for 1920, and no picture can be 0 wide.
    h.width = *width + 1;
    h.height = *height + 1;
    return h;
}

bool startsStretch(const uint8_t *data, size_t size)
{
    const auto frames = framesOf(data, size);
    if (!frames)
        return false;
    const auto first = readFrameHeader(data + frames->front().first, frames->front().second);
    return first && first->key && first->shown;
}

}  // namespace vp9
