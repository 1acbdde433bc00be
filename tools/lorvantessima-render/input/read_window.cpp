/*
 * Serves reads from a cache of 64 KiB blocks, filled from the disk where a block is missing.
 * where_ maps a file and block number to an entry in one of two lists, each ordered by last use
 * and evicted from its back. The lists and the map change together under mutex_, while the disk is
 * read with the mutex free.
 */
#include "input/read_window.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

ReadWindow &ReadWindow::shared()
{
    static ReadWindow window;
    return window;
}

uint64_t ReadWindow::newFile()
{
    // Counts from 1 and is atomic, so files opened on several threads at once get different
    // numbers.
    static std::atomic<uint64_t> next{1};
    return next++;
}

namespace {

// Up to `size` bytes at `position`, however many reads it takes: fewer at the end.
ssize_t readFully(int fd, int64_t position, uint8_t *into, size_t size, bool (*interrupted)())
{
    size_t have = 0;
    while (have < size) {
        // pread takes its own offset and leaves the descriptor's position alone, so readers
        // sharing a descriptor do not move each other. It may return less than asked, hence the
        // loop.
        const ssize_t n = pread(fd, into + have, size - have, position + static_cast<int64_t>(have));
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR) {
            if (interrupted())
                return -EINTR;
            continue;
        }
        // An error after some bytes drops them: the caller gets the error, not a short count it
        // would take for the file's end.
        if (n < 0)
            return -errno;
        have += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(have);
}

}  // namespace

void ReadWindow::makeRoom(Blocks &list, size_t most)
{
    if (list.size() < most)
        return;
    // The map entry goes first, as its key is read from the block that pop_back destroys.
    where_.erase(list.back().key);
    list.pop_back();
}

void ReadWindow::touch(Place &place, bool keep)
{
    // A block moves to kept_ once and never back, even when later readers do not ask to keep it.
    // splice moves the list node itself, so place.block stays valid. Making room first cannot
    // evict this block, which is still in blocks_.
    if (keep && !place.kept) {
        makeRoom(kept_, kKeptBlocks);
        kept_.splice(kept_.begin(), blocks_, place.block);
        place.kept = true;
        return;
    }
    Blocks &list = place.kept ? kept_ : blocks_;
    list.splice(list.begin(), list, place.block);
}

ssize_t ReadWindow::read(uint64_t file, int fd, int64_t position, uint8_t *into, size_t size, bool sparse,
                         bool keep, bool (*interrupted)())
{
    if (size == 0)
        return 0;
    // Position 200000 is in block 3 (from 196608) at offset 3392.
    const Key key{file, position / static_cast<int64_t>(kBlockBytes)};
    const size_t offset = static_cast<size_t>(position % static_cast<int64_t>(kBlockBytes));
    // One call never crosses a block's end: from offset 3392 at most 62144 bytes come back,
    // whatever `size` is, and the caller asks again for the rest.
    auto copyOut = [&](const std::vector<uint8_t> &bytes) -> ssize_t {
        if (offset >= bytes.size())
            return 0;
        const size_t n = std::min(size, bytes.size() - offset);
        std::memcpy(into, bytes.data() + offset, n);
        return static_cast<ssize_t>(n);
    };
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = where_.find(key);
        if (found != where_.end()) {
            touch(found->second, keep);
            return copyOut(found->second.block->bytes);
        }
    }
    if (sparse && !keep)
        return readFully(fd, position, into, std::min(size, kBlockBytes - offset), interrupted);
    // Read without the lock: the readers of other files go on meanwhile.
    // Two readers missing the same block at once read it twice, and keep one.
    std::vector<uint8_t> bytes(kBlockBytes);
    const ssize_t have = readFully(fd, key.second * static_cast<int64_t>(kBlockBytes), bytes.data(), bytes.size(),
                                   interrupted);
    if (have < 0)
        return have;
    // At or past the file's end the block is short or empty, and is stored so: later reads of it
    // get the same end without the disk.
    bytes.resize(static_cast<size_t>(have));
    const ssize_t copied = copyOut(bytes);
    const std::lock_guard<std::mutex> lock(mutex_);
    // Another reader may have stored the block while the mutex was free. A second copy would leave
    // a list entry the map does not point to.
    if (where_.count(key) == 0) {
        Blocks &list = keep ? kept_ : blocks_;
        makeRoom(list, keep ? kKeptBlocks : kBlocks);
        list.push_front(Block{key, std::move(bytes)});
        where_[key] = Place{list.begin(), keep};
    }
    return copied;
}

void ReadWindow::forget(uint64_t file)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Keys sort by file first, so a file's blocks lie side by side, and INT64_MIN comes before any
    // block number.
    for (auto it = where_.lower_bound(Key{file, INT64_MIN}); it != where_.end() && it->first.first == file;) {
        (it->second.kept ? kept_ : blocks_).erase(it->second.block);
        it = where_.erase(it);
    }
}
