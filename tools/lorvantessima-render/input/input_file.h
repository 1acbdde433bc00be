// One input file, opened once: every reader of it (the probe, the scan of
// its packets, the video, the sound, the packets --smart copies) reads the
// same descriptor through a context of its own, by position (pread), so
// that readers never move one another and a file replaced or rewritten by
// name half-way cannot give two of them different contents. Their reads
// go through one window of the bytes read lately (input/read_window.h):
// readers that move through the file together read it once. A pipe (a
// FIFO, standard input as "-") can be read only once: its bytes go into an
// unlinked temporary file first, whose descriptor stands for it.
#ifndef LORVANTESSIMA_RENDER_INPUT_FILE_H
#define LORVANTESSIMA_RENDER_INPUT_FILE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "input/packet_relay.h"
#include "support/memory_budget.h"
#include "support/ffmpeg_ptr.h"

struct AVIOContext;
struct AVInputFormat;

class InputFile;
using InputFilePtr = std::shared_ptr<const InputFile>;

// A format context over a reader of its own, with its streams' parameters
// found. Closed before its reader, which it does not own in FFmpeg's eyes.
class InputReader {
public:
    InputReader() = default;
    InputReader(InputReader &&) noexcept = default;
    InputReader &operator=(InputReader &&) noexcept;
    ~InputReader();

    AVFormatContext *get() const { return format_.get(); }
    AVFormatContext *operator->() const { return format_.get(); }
    AVFormatContext &operator*() const { return *format_; }
    explicit operator bool() const { return format_ != nullptr; }

    // From now on only the packets of `stream` are read, for their times and flags, not their bytes,
    // where the container's own index (MP4's and QuickTime's sample
    // tables) places them and nothing looks into them on their way out of
    // the demuxer but a parser reading headers (H.264's and H.265's):
    // the bytes inside the samples it places are not read but given as
    // zeros, whose headers that parser complains of. Everything else (fragments'
    // headers, a sample the index does not know yet) is read as before.
    // False where the packets' bytes will still be read.
    bool readTimesOnly(int stream);
    // Between the two: only the packets of `stream`, whose samples, where
    // the container's index places them (MP4's and QuickTime's sample
    // tables), are read but for the ranges `bulk` names in each (the bulk
    // of a slice, which a scan of the units' kinds does not look into),
    // given as zeros. `bulk` gets each sample's [from, to) and reads what
    // it needs to tell them (a unit's length and kind) by `peek`, past the
    // readers' window. False where every byte will still be read, and in
    // a file the window holds for the readers after it.
    using Peek = std::function<bool(int64_t position, uint8_t *into, size_t size)>;
    using Bulk = std::function<void(int64_t from, int64_t to, const Peek &peek,
                                    std::vector<std::pair<int64_t, int64_t>> &unread)>;
    bool readHeadsOnly(int stream, const Bulk &bulk);
    // From now on only the packets of `stream`, bytes and all: the other
    // streams are left out, and the bytes of their samples, where the
    // container's index places them (MP4's and QuickTime's sample tables)
    // and none is the stream's own, are not read even where the reader
    // would read through them rather than skip them. False where they
    // may still be read.
    bool readOnly(int stream);

    // From now on what it reads is kept in the readers' window apart from
    // the decoders' stream of blocks, as what it read as it opened is
    // (input/read_window.h): for the ends of a clip that its decoder
    // reads only later.
    void keepWhatItReads(bool keep);

    // Whether it reads one small stream among others (InputFile::readSparse).
    bool sparse() const;
    // Whether readOnly left the other streams' bytes unread; whether it
    // would, for any one stream of the file's.
    bool readsAlone() const { return readsAlone_; }
    bool othersReadAlone() const;
    // The packets its file's readers share (input/packet_relay.h).
    PacketRelay *relay() const;

private:
    friend class InputFile;
    struct IoDeleter {
        void operator()(AVIOContext *io) const;
    };
    std::unique_ptr<AVIOContext, IoDeleter> io_;  // declared first: outlives the format
    InputFormatPtr format_;
    bool readsAlone_ = false;
};

// Whether `stream` of `format` is sound whose rate or channels are not yet
// known (MPEG-TS learns them from the sound's packets), in the programme
// of the video `video` where the container has programmes.
bool undescribedSound(const AVFormatContext &format, int video, int stream);

class InputFile : public std::enable_shared_from_this<InputFile> {
public:
    // Opens `name` ("-" for standard input) and finds its format. Throws
    // RenderError naming it when it is missing, a folder, unreadable, or
    // no kind of media; stops (std::runtime_error) on an interruption
    // while a pipe is read. The same pipe named twice is read once.
    // `allowance` (whose budget outlives the file) limits the pictures of
    // every reader's decoders.
    static InputFilePtr open(const std::string &name, const DecoderAllowance &allowance);
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    const std::string &name() const { return name_; }
    const DecoderAllowance &allowance() const { return allowance_; }
    // True when only the file's name made FFmpeg take it for its format.
    bool knownByNameOnly() const { return byName_; }
    // The format's long name, for messages ("QuickTime / MOV").
    std::string formatName() const;

    // A new reader from the first byte, opened as the file's format, its
    // streams' parameters found without any decoder allocating a picture
    // larger than the memory budget leaves. Throws RenderError naming the
    // file when it is damaged.
    InputReader read() const;
    // The same, for the packets of one stream that takes a small part of
    // the file (the sound): it reads a little at a time, and what the
    // readers' window does not hold only as far as it asks.
    InputReader readSparse() const;

    // Descriptors opened so far by this process for inputs (a pipe's copy
    // counts as its one): for tests that every input is opened once.
    static int descriptorsOpened();

private:
    InputFile(std::string name, int fd, const DecoderAllowance &allowance);
    void probe();
    InputReader read(bool sparse) const;

    std::string name_;
    DecoderAllowance allowance_;
    int fd_ = -1;
    uint64_t id_ = 0;  // in the read window
    const AVInputFormat *format_ = nullptr;
    bool byName_ = false;
    mutable PacketRelay relay_;

    friend class InputReader;
};

#endif
