/*
 * Hands out test memory bounded by pages that fault when touched. The constructor maps the data
 * pages plus one page on either side, then revokes access to the outer two; the destructor unmaps
 * all of it in one call. A failed mapping or protection change aborts the process.
 */
#include "guarded_picture.h"

#include "support/noise.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

size_t pageSize()
{
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

void *mapOrDie(size_t bytes, int protection)
{
    void *p = mmap(nullptr, bytes, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        std::perror("mmap");
        std::abort();
    }
    return p;
}

}  // namespace

GuardedPicture::GuardedPicture(size_t bytes, bool againstUpperGuard) : bytes_(bytes)
{
    const size_t page = pageSize();
    // Rounds up to whole pages, with one page even for 0 bytes: 5000 bytes on 4096-byte pages take
    // 2, so 4 are mapped.
    const size_t dataPages = bytes == 0 ? 1 : (bytes + page - 1) / page;
    mappingBytes_ = (dataPages + 2) * page;
    mapping_ = mapOrDie(mappingBytes_, PROT_READ | PROT_WRITE);
    uint8_t *const lowerGuard = static_cast<uint8_t *>(mapping_);
    uint8_t *const upperGuard = lowerGuard + (dataPages + 1) * page;
    if (mprotect(lowerGuard, page, PROT_NONE) != 0 || mprotect(upperGuard, page, PROT_NONE) != 0) {
        std::perror("mprotect");
        std::abort();
    }
    begin_ = againstUpperGuard ? upperGuard - bytes : lowerGuard + page;
}

GuardedPicture::~GuardedPicture()
{
    munmap(mapping_, mappingBytes_);
}

const uint8_t *GuardedPicture::top(int32_t height, int64_t rowStep) const
{
    if (height <= 0 || rowStep >= 0)
        return begin_;
    // With a negative step the top row lies last in memory: 3 rows at -16 start 32 bytes in.
    return begin_ + static_cast<size_t>(height - 1) * static_cast<size_t>(-rowStep);
}

void GuardedPicture::fill(uint32_t seed)
{
    fillNoise(begin_, bytes_, seed);
}

const uint8_t *GuardedPicture::forbidden()
{
    // Mapped on the first call and kept from then on, so later calls return the same address.
    static const uint8_t *const page =
        static_cast<const uint8_t *>(mapOrDie(pageSize(), PROT_NONE));
    return page;
}
