#include "input/input_file.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "input/picture_limits.h"
#include "input/read_window.h"
#include "support/interruption.h"
#include "support/render_error.h"

namespace {

// A reader's buffer: FFmpeg's own file reads go 32 KiB at a time. A
// reader of one small stream among others (the sound beside the video)
// reads little at a time, so that what it reads beyond its packets, where
// the window no longer holds them, is little.
constexpr int kReadBuffer = 1 << 15;
constexpr int kSparseReadBuffer = 1 << 12;

std::atomic<int> gOpened{0};

// Pipes already copied, by name: a pipe named as both inputs is read once.
std::mutex gPipesMutex;
std::map<std::string, std::weak_ptr<const InputFile>> gPipes;

// Retries what a signal broke off, unless it was an interruption.
int openRetrying(const std::string &file)
{
    for (;;) {
        const int fd = file == "-" ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0) : open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 || errno != EINTR)
            return fd;
        stopIfInterrupted();
    }
}

// The copy's folder: TMPDIR, else /tmp.
int temporaryCopy(const std::string &file)
{
    const char *base = std::getenv("TMPDIR");
    std::string folder = base && *base ? base : "/tmp";
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::vector<char> name(folder.begin(), folder.end());
        const std::string rest = "/.lvr-pipe-XXXXXX";
        name.insert(name.end(), rest.begin(), rest.end());
        name.push_back('\0');
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            unlink(name.data());
    }
    if (fd < 0)
        throw RenderError(file, "cannot keep a copy of the pipe in " + folder + ": " + std::strerror(errno));
    return fd;
}

// The pipe's bytes from `in` into a new unlinked file; closes `in`.
int spool(const std::string &file, int in)
{
    int copy = -1;
    try {
        copy = temporaryCopy(file);
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t n = read(in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) {
                stopIfInterrupted();
                continue;
            }
            if (n < 0)
                throw RenderError(file, std::strerror(errno));
            if (n == 0)
                break;
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = write(copy, buffer.data() + done, static_cast<size_t>(n - done));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    throw RenderError(file, std::string("cannot keep a copy of the pipe: ") +
                                                std::strerror(w < 0 ? errno : ENOSPC));
                done += w;
            }
        }
    } catch (...) {
        close(in);
        if (copy >= 0)
            close(copy);
        throw;
    }
    close(in);
    return copy;
}

// One reader's place in the file; the descriptor and the bytes read
// lately (input/read_window.h) are shared.
struct Reader {
    InputFilePtr file;  // kept open while the reader lives
    int fd;
    uint64_t id;  // the file's in the read window
    bool sparse;  // of one small stream among others
    // Opening: what it reads every reader reads as it opens, and is kept
    // apart in the window (input/read_window.h).
    bool keep = true;
    int64_t position = 0;
    // Ranges [from, to) of the file given as zeros, not read: the samples
    // of a reader that wants their times alone. Sorted, apart.
    std::vector<std::pair<int64_t, int64_t>> unread;
};

// How many of `size` bytes at `position` lie in one of `reader`'s unread
// ranges (> 0), or before the next one (< 0, negated; all of `size` when
// none follows).
int64_t unreadSpan(const Reader &reader, int64_t size)
{
    const auto next = std::upper_bound(reader.unread.begin(), reader.unread.end(), reader.position,
                                       [](int64_t at, const std::pair<int64_t, int64_t> &range) { return at < range.second; });
    if (next == reader.unread.end())
        return -size;
    if (next->first <= reader.position)
        return std::min(size, next->second - reader.position);
    return -std::min(size, next->first - reader.position);
}

bool interrupted()
{
    return interruptRequested(nullptr) != 0;
}

int readPacket(void *opaque, uint8_t *buffer, int size)
{
    Reader &reader = *static_cast<Reader *>(opaque);
    if (!reader.unread.empty()) {
        const int64_t span = unreadSpan(reader, size);
        if (span > 0) {
            std::memset(buffer, 0, static_cast<size_t>(span));
            reader.position += span;
            return static_cast<int>(span);
        }
        size = static_cast<int>(-span);
    }
    const ssize_t n =
        ReadWindow::shared().read(reader.id, reader.fd, reader.position, buffer, static_cast<size_t>(size),
                                  reader.sparse, reader.keep, interrupted);
    if (n > 0) {
        reader.position += n;
        return static_cast<int>(n);
    }
    if (n == 0)
        return AVERROR_EOF;
    return n == -EINTR ? AVERROR_EXIT : AVERROR(static_cast<int>(-n));
}

int64_t seekTo(void *opaque, int64_t offset, int whence)
{
    Reader &reader = *static_cast<Reader *>(opaque);
    struct stat st;
    if ((whence & AVSEEK_SIZE) || (whence & ~AVSEEK_FORCE) == SEEK_END) {
        if (fstat(reader.fd, &st) != 0)
            return AVERROR(errno);
        if (whence & AVSEEK_SIZE)
            return st.st_size;
    }
    int64_t to = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: to = offset; break;
    case SEEK_CUR: to = reader.position + offset; break;
    case SEEK_END: to = st.st_size + offset; break;
    default: return AVERROR(EINVAL);
    }
    if (to < 0)
        return AVERROR(EINVAL);
    reader.position = to;
    return to;
}

// Whether `stream` is in the programme of the video `video`, where the
// container has programmes: the sound av_find_best_stream would choose.
bool besideVideo(const AVFormatContext &format, int video, int stream)
{
    const AVProgram *programme = nullptr;
    for (unsigned p = 0; p < format.nb_programs && !programme; ++p)
        for (unsigned k = 0; k < format.programs[p]->nb_stream_indexes; ++k)
            if (static_cast<int>(format.programs[p]->stream_index[k]) == video)
                programme = format.programs[p];
    if (!programme)
        return true;
    for (unsigned k = 0; k < programme->nb_stream_indexes; ++k)
        if (static_cast<int>(programme->stream_index[k]) == stream)
            return true;
    return false;
}

// Sound whose rate or channels are still to be found, or a stream whose
// kind its demuxer finds only in its packets (MPEG-TS private data).
bool maybeSound(const AVFormatContext &format, int video, int stream)
{
    const AVCodecParameters &par = *format.streams[stream]->codecpar;
    const bool kindUnknown = par.codec_type == AVMEDIA_TYPE_UNKNOWN ||
                             (par.codec_type == AVMEDIA_TYPE_DATA &&
                              (par.codec_id == AV_CODEC_ID_NONE || par.codec_id == AV_CODEC_ID_BIN_DATA));
    return undescribedSound(format, video, stream) || (kindUnknown && besideVideo(format, video, stream));
}

[[noreturn]] void notMedia(const std::string &file)
{
    throw RenderError(file, "is neither a picture nor a video clip");
}

bool readError(int r)
{
    return r == AVERROR(ENOENT) || r == AVERROR(EACCES) || r == AVERROR(EISDIR) || r == AVERROR(EIO);
}

}  // namespace

void InputReader::IoDeleter::operator()(AVIOContext *io) const
{
    delete static_cast<Reader *>(io->opaque);
    av_freep(&io->buffer);
    avio_context_free(&io);
}

InputReader &InputReader::operator=(InputReader &&other) noexcept
{
    format_ = std::move(other.format_);  // the old format closes before its reader
    io_ = std::move(other.io_);
    readsAlone_ = other.readsAlone_;
    return *this;
}

InputReader::~InputReader()
{
    format_.reset();
}

namespace {

// The samples the index places, [from, to) in the file, of every stream
// of `format` that `chosen` picks, cut at the file's end `size` as a read
// finds them; sorted, and merged where they touch.
template <typename Chosen>
std::vector<std::pair<int64_t, int64_t>> samplesOf(AVFormatContext &format, int64_t size, Chosen chosen)
{
    std::vector<std::pair<int64_t, int64_t>> samples;
    for (unsigned s = 0; s < format.nb_streams; ++s) {
        if (!chosen(static_cast<int>(s)))
            continue;
        AVStream &each = *format.streams[s];
        const int entries = avformat_index_get_entries_count(&each);
        for (int i = 0; i < entries; ++i) {
            const AVIndexEntry *entry = avformat_index_get_entry(&each, i);
            const int64_t from = entry->pos, to = std::min<int64_t>(entry->pos + entry->size, size);
            if (from >= 0 && from < to)
                samples.emplace_back(from, to);
        }
    }
    std::sort(samples.begin(), samples.end());
    std::vector<std::pair<int64_t, int64_t>> merged;
    for (const auto &range : samples) {
        if (!merged.empty() && range.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, range.second);
        else
            merged.push_back(range);
    }
    return merged;
}

// Whether two sorted lists of ranges share a byte.
bool overlap(const std::vector<std::pair<int64_t, int64_t>> &a, const std::vector<std::pair<int64_t, int64_t>> &b)
{
    for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        if (a[i].second <= b[j].first)
            ++i;
        else if (b[j].second <= a[i].first)
            ++j;
        else
            return true;
    }
    return false;
}

// The QuickTime demuxer reads nothing but samples once its header is
// read, unless the file comes in fragments, each with a header of its
// own: those lie outside every sample the index knows, and are read.
bool readsOnlySamples(const AVFormatContext &format)
{
    return std::string(format.iformat->name).find("mov") != std::string::npos;
}

}  // namespace

bool InputReader::readTimesOnly(int stream)
{
    AVFormatContext &format = *format_;
    // A parser looks into a stream's bytes and may cut it into other
    // packets; H.264's and H.265's, there, reads their headers alone, for
    // key frames, every sample being a whole frame with its times from
    // the tables (what it finds in zeros it complains of: the scan mutes
    // it). A DV file's sound is found in its video.
    if (!readsOnlySamples(format))
        return false;
    AVStream &video = *format.streams[stream];
    const AVCodecID codec = video.codecpar->codec_id;
    if ((av_stream_get_parser(&video) && codec != AV_CODEC_ID_H264 && codec != AV_CODEC_ID_HEVC) ||
        codec == AV_CODEC_ID_DVVIDEO)
        return false;
    if (avformat_index_get_entries_count(&video) <= 0)
        return false;
    Reader &reader = *static_cast<Reader *>(io_->opaque);
    struct stat st;
    if (fstat(reader.fd, &st) != 0)
        return false;
    // Every stream's samples: the demuxer skips the other streams' (they
    // are left out), but a short skip forward is made by reading through.
    for (unsigned s = 0; s < format.nb_streams; ++s)
        if (static_cast<int>(s) != stream)
            format.streams[s]->discard = AVDISCARD_ALL;
    reader.unread = samplesOf(format, st.st_size, [](int) { return true; });
    return !reader.unread.empty();
}

void InputReader::keepWhatItReads(bool keep)
{
    static_cast<Reader *>(io_->opaque)->keep = keep;
}

bool InputReader::readHeadsOnly(int stream, const Bulk &bulk)
{
    AVFormatContext &format = *format_;
    if (!readsOnlySamples(format) || format.streams[stream]->codecpar->codec_id == AV_CODEC_ID_DVVIDEO ||
        avformat_index_get_entries_count(format.streams[stream]) <= 0)
        return false;
    Reader &reader = *static_cast<Reader *>(io_->opaque);
    struct stat st;
    if (fstat(reader.fd, &st) != 0 || st.st_size <= ReadWindow::kWholeFileBytes)
        return false;
    std::vector<std::pair<int64_t, int64_t>> own = samplesOf(format, st.st_size, [&](int s) { return s == stream; });
    std::vector<std::pair<int64_t, int64_t>> unread =
        samplesOf(format, st.st_size, [&](int s) { return s != stream; });
    // Samples that share bytes with the stream's own are read, all of them.
    if (overlap(unread, own))
        return false;
    const int fd = reader.fd;
    const Peek peek = [fd](int64_t position, uint8_t *into, size_t size) {
        size_t have = 0;
        while (have < size) {
            const ssize_t n = pread(fd, into + have, size - have, position + static_cast<int64_t>(have));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            have += static_cast<size_t>(n);
        }
        return true;
    };
    // Each sample alone, as the index places it: merged runs may join two.
    AVStream &video = *format.streams[stream];
    const int entries = avformat_index_get_entries_count(&video);
    std::vector<std::pair<int64_t, int64_t>> bulks;
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry *entry = avformat_index_get_entry(&video, i);
        const int64_t from = entry->pos, to = std::min<int64_t>(entry->pos + entry->size, st.st_size);
        if (from >= 0 && from < to)
            bulk(from, to, peek, bulks);
    }
    if (bulks.empty())
        return false;
    for (unsigned s = 0; s < format.nb_streams; ++s)
        if (static_cast<int>(s) != stream)
            format.streams[s]->discard = AVDISCARD_ALL;
    unread.insert(unread.end(), bulks.begin(), bulks.end());
    std::sort(unread.begin(), unread.end());
    std::vector<std::pair<int64_t, int64_t>> merged;
    for (const auto &range : unread) {
        if (!merged.empty() && range.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, range.second);
        else
            merged.push_back(range);
    }
    reader.unread = std::move(merged);
    // Only what is asked for: a slice's head in each block of the window
    // would have it read the whole block.
    reader.sparse = true;
    return true;
}

bool InputReader::readOnly(int stream)
{
    AVFormatContext &format = *format_;
    if (!readsOnlySamples(format) || format.streams[stream]->codecpar->codec_id == AV_CODEC_ID_DVVIDEO)
        return false;
    Reader &reader = *static_cast<Reader *>(io_->opaque);
    struct stat st;
    if (fstat(reader.fd, &st) != 0)
        return false;
    for (unsigned s = 0; s < format.nb_streams; ++s)
        if (static_cast<int>(s) != stream)
            format.streams[s]->discard = AVDISCARD_ALL;
    std::vector<std::pair<int64_t, int64_t>> others =
        samplesOf(format, st.st_size, [&](int s) { return s != stream; });
    // Samples that share bytes with the stream's own are read, all of them.
    if (overlap(others, samplesOf(format, st.st_size, [&](int s) { return s == stream; })))
        return false;
    reader.unread = std::move(others);
    readsAlone_ = !reader.unread.empty();
    return readsAlone_;
}

bool InputReader::othersReadAlone() const
{
    return readsOnlySamples(*format_);
}

bool InputReader::sparse() const
{
    return static_cast<const Reader *>(io_->opaque)->sparse;
}

PacketRelay *InputReader::relay() const
{
    const Reader &reader = *static_cast<const Reader *>(io_->opaque);
    return reader.file ? &reader.file->relay_ : nullptr;
}

InputFile::InputFile(std::string name, int fd, const DecoderAllowance &allowance)
    : name_(std::move(name)), allowance_(allowance), fd_(fd), id_(ReadWindow::newFile())
{
    ++gOpened;
}

InputFile::~InputFile()
{
    ReadWindow::shared().forget(id_);
    close(fd_);
}

int InputFile::descriptorsOpened()
{
    return gOpened;
}

InputFilePtr InputFile::open(const std::string &name, const DecoderAllowance &allowance)
{
    struct stat st;
    if (name != "-" && stat(name.c_str(), &st) != 0)
        throw RenderError(name, std::strerror(errno));
    if (name != "-" && S_ISDIR(st.st_mode))
        throw RenderError(name, std::strerror(EISDIR));
    const bool pipe = name == "-" || !S_ISREG(st.st_mode);

    std::unique_lock<std::mutex> lock(gPipesMutex, std::defer_lock);
    if (pipe) {
        lock.lock();
        if (InputFilePtr copied = gPipes[name].lock())
            return copied;
    }
    const int fd = openRetrying(name);
    if (fd < 0)
        throw RenderError(name, std::strerror(errno));
    std::shared_ptr<InputFile> file(new InputFile(name, pipe ? spool(name, fd) : fd, allowance));
    file->probe();
    if (pipe)
        gPipes[name] = file;
    return file;
}

// The format, from the first bytes; by the name's extension only where
// they tell nothing (a headerless format).
void InputFile::probe()
{
    Reader *reader = new Reader{nullptr, fd_, id_, false, true, 0, {}};
    uint8_t *buffer = static_cast<uint8_t *>(av_malloc(kReadBuffer));
    AVIOContext *io = buffer ? avio_alloc_context(buffer, kReadBuffer, 0, reader, readPacket, nullptr, seekTo) : nullptr;
    if (!io) {
        delete reader;
        av_free(buffer);
        throw RenderError(name_, "out of memory");
    }
    std::unique_ptr<AVIOContext, InputReader::IoDeleter> owned(io);
    const int r = av_probe_input_buffer2(io, &format_, name_.c_str(), nullptr, 0, 0);
    if (readError(r))
        throw RenderError(name_, ffmpegReason(r));
    if (r < 0 || !format_)
        notMedia(name_);
    byName_ = r <= AVPROBE_SCORE_EXTENSION;
}

std::string InputFile::formatName() const
{
    return format_->long_name ? format_->long_name : format_->name;
}

InputReader InputFile::read() const
{
    return read(false);
}

InputReader InputFile::readSparse() const
{
    return read(true);
}

InputReader InputFile::read(bool sparse) const
{
    const std::string damaged = "is a damaged " + formatName() + " file: ";
    InputReader reader;
    Reader *place = new Reader{shared_from_this(), fd_, id_, sparse, true, 0, {}};
    const int size = sparse ? kSparseReadBuffer : kReadBuffer;
    uint8_t *buffer = static_cast<uint8_t *>(av_malloc(static_cast<size_t>(size)));
    AVIOContext *io = buffer ? avio_alloc_context(buffer, size, 0, place, readPacket, nullptr, seekTo) : nullptr;
    if (!io) {
        delete place;
        av_free(buffer);
        throw RenderError(name_, "out of memory");
    }
    reader.io_.reset(io);
    AVFormatContext *opened = avformat_alloc_context();  // freed by FFmpeg when the open fails
    if (!opened)
        throw RenderError(name_, "out of memory");
    opened->interrupt_callback = AVIOInterruptCB{interruptRequested, nullptr};
    opened->pb = io;
    // The name reaches FFmpeg only as the file's own (an image demuxer
    // compares it with the file it reads); no other file is opened by it.
    int r = avformat_open_input(&opened, name_.c_str(), format_, nullptr);
    if (readError(r))
        throw RenderError(name_, ffmpegReason(r));
    if (r < 0)
        throw RenderError(name_, damaged + ffmpegReason(r));
    reader.format_.reset(opened);

    // A size the container states is checked before anything is decoded.
    const int video = av_find_best_stream(opened, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video >= 0)
        checkDecodable(allowance_, name_, opened->streams[video]->codecpar->width,
                       opened->streams[video]->codecpar->height);
    // Only the streams a render uses are examined: finding the parameters
    // of a stream decodes some of it, and a file may carry a hundred. The
    // sound is chosen among those whose rate and channels are known; where
    // none is known yet (MPEG-TS states them in the sound's packets alone,
    // and a private stream's kind is found in its packets too), every
    // stream beside the video that may be sound is examined, and the
    // choice made once their parameters are found.
    const int audio = video >= 0 ? av_find_best_stream(opened, AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0) : -1;
    if (video >= 0)
        for (unsigned i = 0; i < opened->nb_streams; ++i)
            if (static_cast<int>(i) != video && static_cast<int>(i) != audio &&
                !(audio < 0 && maybeSound(*opened, video, static_cast<int>(i))))
                opened->streams[i]->discard = AVDISCARD_ALL;
    // No decoder, not even the one that looks for the stream's parameters,
    // allocates a picture beyond the memory budget.
    std::vector<AVDictionary *> limits(opened->nb_streams, nullptr);
    for (AVDictionary *&limit : limits)
        av_dict_set(&limit, "max_pixels", allowance_.pixelLimit().c_str(), 0);
    r = avformat_find_stream_info(opened, limits.data());
    for (AVDictionary *&limit : limits)
        av_dict_free(&limit);
    if (r < 0)
        throw RenderError(name_, damaged + ffmpegReason(r));
    if (video >= 0 && audio < 0) {
        const int found = av_find_best_stream(opened, AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
        for (unsigned i = 0; i < opened->nb_streams; ++i)
            if (static_cast<int>(i) != video && static_cast<int>(i) != found)
                opened->streams[i]->discard = AVDISCARD_ALL;
    }
    place->keep = false;
    return reader;
}

bool undescribedSound(const AVFormatContext &format, int video, int stream)
{
    const AVCodecParameters &par = *format.streams[stream]->codecpar;
    return par.codec_type == AVMEDIA_TYPE_AUDIO && (par.sample_rate <= 0 || par.ch_layout.nb_channels <= 0) &&
           besideVideo(format, video, stream);
}
