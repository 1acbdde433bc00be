/*
 * Maps whole pages with one extra page on either side, removes all access from those two, and
 * places the requested bytes against one of them. The constructor fills the data pages with
 * kSlack, slackIntact later scans whatever lies outside the bytes, and the destructor unmaps
 * everything, so pointers from data() end with the object. Small page helpers hide the difference
 * between the Windows and POSIX calls.
 */
#include "guarded_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

size_t pageSize()
{
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

uint8_t *mapPages(size_t bytes)
{
#if defined(_WIN32)
    void *p = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    return static_cast<uint8_t *>(p);
#else
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
#endif
}

void unmapPages(uint8_t *p, size_t bytes)
{
#if defined(_WIN32)
    (void)bytes;
    // MEM_RELEASE demands a size of 0 and the very address VirtualAlloc returned; it frees the
    // whole reservation.
    VirtualFree(p, 0, MEM_RELEASE);
#else
    munmap(p, bytes);
#endif
}

enum class Access { None, Read, ReadWrite };

void protect(uint8_t *p, size_t bytes, Access access)
{
    if (bytes == 0)
        return;
#if defined(_WIN32)
    const DWORD mode = access == Access::None ? PAGE_NOACCESS
                       : access == Access::Read ? PAGE_READONLY
                                                : PAGE_READWRITE;
    DWORD old;
    if (!VirtualProtect(p, bytes, mode, &old))
        std::abort();
#else
    const int mode = access == Access::None ? PROT_NONE
                     : access == Access::Read ? PROT_READ
                                              : PROT_READ | PROT_WRITE;
    if (mprotect(p, bytes, mode) != 0)
        std::abort();
#endif
}

}  // namespace

GuardedBuffer::GuardedBuffer(size_t bytes, Flush flush) : bytes_(bytes)
{
    page_ = pageSize();
    // Rounds up: with 4096-byte pages, 4097 bytes take two pages, and 0 bytes take none, which
    // leaves the two guards side by side.
    dataPages_ = (bytes + page_ - 1) / page_;
    mapping_ = mapPages((dataPages_ + 2) * page_);
    if (!mapping_)
        throw std::bad_alloc();
    protect(mapping_, page_, Access::None);
    protect(mapping_ + (dataPages_ + 1) * page_, page_, Access::None);
    uint8_t *first = mapping_ + page_;
    std::memset(first, kSlack, dataPages_ * page_);
    // With 4096-byte pages and 100 bytes, End starts the data 3996 bytes into its page, so the
    // alignment of data_ depends on the size.
    data_ = flush == Flush::End ? first + dataPages_ * page_ - bytes : first;
}

GuardedBuffer::~GuardedBuffer()
{
    unmapPages(mapping_, (dataPages_ + 2) * page_);
}

void GuardedBuffer::setReadOnly(bool readOnly)
{
    protect(mapping_ + page_, dataPages_ * page_, readOnly ? Access::Read : Access::ReadWrite);
}

bool GuardedBuffer::slackIntact() const
{
    const uint8_t *first = mapping_ + page_, *last = first + dataPages_ * page_;
    for (const uint8_t *p = first; p < data_; ++p)
        if (*p != kSlack)
            return false;
    for (const uint8_t *p = data_ + bytes_; p < last; ++p)
        if (*p != kSlack)
            return false;
    return true;
}
