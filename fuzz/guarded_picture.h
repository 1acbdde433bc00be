// Picture memory in a mapping of its own between two inaccessible pages.
// The bytes end exactly at the upper guard page (or begin exactly at the
// lower one), so a read one byte past that end faults at once.
#ifndef LORVANTESSIMA_FUZZ_GUARDED_PICTURE_H
#define LORVANTESSIMA_FUZZ_GUARDED_PICTURE_H

#include <cstddef>
#include <cstdint>

class GuardedPicture {
public:
    // `bytes` may be 0: then the memory is empty and `begin` lies on a guard.
    GuardedPicture(size_t bytes, bool againstUpperGuard);
    ~GuardedPicture();
    GuardedPicture(const GuardedPicture &) = delete;
    GuardedPicture &operator=(const GuardedPicture &) = delete;

    uint8_t *begin() const { return begin_; }
    size_t bytes() const { return bytes_; }

    // The first byte of the top row of a picture of `height` rows whose
    // rows are read `rowStep` bytes apart, inside this memory.
    const uint8_t *top(int32_t height, int64_t rowStep) const;

    // Every byte from a small generator.
    void fill(uint32_t seed);

    // One inaccessible page: an address that is never to be read.
    static const uint8_t *forbidden();

private:
    void *mapping_;
    size_t mappingBytes_;
    uint8_t *begin_;
    size_t bytes_;
};

#endif
