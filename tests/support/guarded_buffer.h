// Memory between two inaccessible pages, so that a kernel reading or
// writing one byte beyond its buffer faults at once.
#ifndef LORVANTESSIMA_TEST_GUARDED_BUFFER_H
#define LORVANTESSIMA_TEST_GUARDED_BUFFER_H

#include <cstddef>
#include <cstdint>

class GuardedBuffer {
public:
    // Where the bytes sit in their pages: flush with the guard page behind
    // them (an over-run faults) or with the one before them (an under-run
    // faults). The unused rest of the pages holds kSlack.
    enum class Flush { End, Start };
    static constexpr uint8_t kSlack = 0x5A;

    explicit GuardedBuffer(size_t bytes, Flush flush = Flush::End);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer &) = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;

    uint8_t *data() const { return data_; }
    size_t size() const { return bytes_; }

    // Writing to the bytes faults while they are read-only.
    void setReadOnly(bool readOnly);
    // The slack beside the bytes still holds kSlack: nothing wrote there.
    bool slackIntact() const;

private:
    uint8_t *mapping_ = nullptr;  // guard, data pages, guard
    size_t page_ = 0, dataPages_ = 0;
    uint8_t *data_ = nullptr;
    size_t bytes_ = 0;
};

#endif
