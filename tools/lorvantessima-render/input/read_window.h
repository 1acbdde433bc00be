// The inputs' bytes read lately, in blocks, shared by every reader of every
// input: the readers of one file (its video, its sound, each one's look at
// the file's head) move through it together, a few seconds apart at most,
// so that what one of them reads the others find here and the file is read
// from the disk once. Bounded: the block read longest ago gives way.
// What every reader reads as it opens (a file's head and the tail its
// format reads for a duration) is read long before the decoders come by,
// and again by each reader opened later: kept apart, so that the decoders'
// stream of blocks does not push it out.
#ifndef LORVANTESSIMA_RENDER_READ_WINDOW_H
#define LORVANTESSIMA_RENDER_READ_WINDOW_H

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

class ReadWindow {
public:
    static constexpr size_t kBlockBytes = size_t(64) << 10;
    static constexpr size_t kBlocks = 64;
    // Apart, of what readers read as they open: two clips' heads and tails
    // (MPEG-TS's probe reads 1.6 MB of a 15 Mbit/s clip).
    static constexpr size_t kKeptBlocks = 128;
    // A file this small is scanned whole rather than in parts: the readers
    // that come after the scan find it here.
    static constexpr int64_t kWholeFileBytes = int64_t(2) << 20;
    // What the window holds at most, reserved from a render's budget.
    static constexpr uint64_t kBytes = uint64_t(kBlockBytes) * (kBlocks + kKeptBlocks);

    // The one window of this process.
    static ReadWindow &shared();

    // Up to `size` bytes of the file `file` (a number of its own, read
    // through descriptor `fd`) from `position` into `into`: how many, 0 at
    // its end, or -errno. Stops retrying a read a signal broke off when
    // `interrupted` says so (-EINTR).
    // A `sparse` reader (of one small stream among others) that finds
    // nothing here reads what it asks for alone, and keeps none of it:
    // what falls between its packets is not read for it. What a reader
    // that is opening reads (`keep`) is kept apart.
    ssize_t read(uint64_t file, int fd, int64_t position, uint8_t *into, size_t size, bool sparse, bool keep,
                 bool (*interrupted)());
    // A file closed: its blocks go.
    void forget(uint64_t file);
    // A number no other file of this process has.
    static uint64_t newFile();

private:
    using Key = std::pair<uint64_t, int64_t>;  // the file, the block's number
    struct Block {
        Key key;
        std::vector<uint8_t> bytes;  // shorter than a block at the file's end
    };
    using Blocks = std::list<Block>;  // the block read last first
    struct Place {
        Blocks::iterator block;
        bool kept;
    };
    // `block` at the front of its list, or of kept_ when `keep`.
    void touch(Place &place, bool keep);
    // Room for one more in `list`, which holds at most `most`.
    void makeRoom(Blocks &list, size_t most);

    std::mutex mutex_;
    Blocks blocks_, kept_;
    std::map<Key, Place> where_;
};

#endif
