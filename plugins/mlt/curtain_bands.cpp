/*
 * Composes a curtain frame in bands of rows, each through a library instance of the band's own
 * size. compose cuts the bands and runs them on MLT's slice threads, where composeSlice leads back
 * into composeBand; composeDown transposes both pictures, goes through the same compose and turns
 * the result back. The threads share the pool of idle instances, under the mutex, and one failure
 * flag for the run. A borrowed instance belongs to one band until it is given back.
 */
#include "curtain_bands.h"

#include <framework/mlt.h>

#include <atomic>
#include <cstring>
#include <string>

#include "library_instance.h"
#include "lorvantessima_shape.h"

// One library instance of width × rows with the two pictures' packed rows
// beside it (YUV only).
class BandInstance {
public:
    // Null when no library instance can be made, which composeBand reports as a failed band. The
    // constructor is private, so width() and rows() can rely on a library being there.
    static std::unique_ptr<BandInstance> create(int width, int rows)
    {
        std::unique_ptr<LibraryInstance> library = LibraryInstance::create(width, rows);
        if (!library)
            return nullptr;
        return std::unique_ptr<BandInstance>(new BandInstance(std::move(library)));
    }

    int width() const { return library_->width(); }
    int rows() const { return library_->height(); }

    // The library's frame, rows packed, or null when it refuses.
    const uint8_t *compose(double time, const uint8_t *curtains, const uint8_t *background)
    {
        return library_->frame(time, curtains, background);
    }

    // Packing room for the two pictures' rows, allocated at first use.
    uint8_t *packed(int which)
    {
        if (packed_[which].empty())
            packed_[which].resize(static_cast<std::size_t>(width()) * rows() * 4);
        return packed_[which].data();
    }

private:
    explicit BandInstance(std::unique_ptr<LibraryInstance> library) : library_(std::move(library)) {}

    std::unique_ptr<LibraryInstance> library_;
    std::vector<uint8_t> packed_[2];
};

// Defined here, where BandInstance is complete: destroying the pool's unique_ptrs needs the full
// type, which the header only declares.
CurtainBands::CurtainBands() = default;
CurtainBands::~CurtainBands() = default;

// Looks for an exact fit in width and rows. The lock covers only the search: an instance taken out
// of the list is reached by no other thread, so composing with it needs no lock.
std::unique_ptr<BandInstance> CurtainBands::borrow(int width, int rows)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = idle_.begin(); it != idle_.end(); ++it) {
            if ((*it)->width() == width && (*it)->rows() == rows) {
                std::unique_ptr<BandInstance> band = std::move(*it);
                idle_.erase(it);
                return band;
            }
        }
    }
    // Made outside the lock: it allocates a frame buffer.
    return BandInstance::create(width, rows);
}

void CurtainBands::giveBack(std::unique_ptr<BandInstance> band)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Bands of another size are of an earlier frame size: let them go.
    for (auto it = idle_.begin(); it != idle_.end();) {
        // Only the width is compared, because the bands of one frame may differ in rows: 1080 rows
        // in 16 bands make fifteen of 68 and one of 60, and both kinds are kept for the next
        // frame.
        if ((*it)->width() != band->width())
            it = idle_.erase(it);
        else
            ++it;
    }
    idle_.push_back(std::move(band));
}

bool CurtainBands::composeBand(double time, const BandPictures &p, int firstRow, int rows)
{
    const int width = p.out.width;
    std::unique_ptr<BandInstance> band = borrow(width, rows);
    if (!band)
        return false;
    const uint8_t *frame = nullptr;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    switch (p.format) {
    case BandFormat::rgba:
        frame = band->compose(time, p.curtains.luma + firstRow * rowBytes, p.background.luma + firstRow * rowBytes);
        // The library composes into its own buffer, so `out` may be an input.
        if (frame)
            std::memcpy(p.out.luma + firstRow * rowBytes, frame, rowBytes * rows);
        break;
    case BandFormat::yuv422:
        // The library reads both pictures at once, hence two buffers. They hold this band alone,
        // so their row 0 is the picture's row firstRow.
        packYuv422Rows(p.curtains, firstRow, rows, band->packed(0));
        packYuv422Rows(p.background, firstRow, rows, band->packed(1));
        frame = band->compose(time, band->packed(0), band->packed(1));
        if (frame)
            unpackYuv422Rows(frame, firstRow, rows, p.out);
        break;
    case BandFormat::yuv420p:
        packYuv420Rows(p.curtains, firstRow, rows, band->packed(0));
        packYuv420Rows(p.background, firstRow, rows, band->packed(1));
        frame = band->compose(time, band->packed(0), band->packed(1));
        if (frame)
            unpackYuv420Rows(frame, firstRow, rows, p.out);
        break;
    }
    // The frame lies in the instance's library, which another thread may borrow and overwrite from
    // here on. Its rows must be copied out before this; afterwards the pointer is only compared
    // with null.
    giveBack(std::move(band));
    return frame != nullptr;
}

namespace {

// Shared by the slices of one compose call and kept on that call's stack, so the slices must end
// before it returns. The flag is atomic because several slices may set it at once; it only goes
// from false to true.
struct SliceWork {
    CurtainBands *bands;
    double time;
    const BandPictures *pictures;
    int count, bandRows;
    std::atomic<bool> failed{false};
};

int composeSlice(int, int index, int, void *cookie)
{
    SliceWork &work = *static_cast<SliceWork *>(cookie);
    const int height = work.pictures->out.height;
    const int first = index * work.bandRows;
    // The last band takes what is left: with 5 rows and bandRows 2, index 2 starts at row 4, and
    // as 4 + 2 exceeds 5 it gets 1 row.
    const int rows = first + work.bandRows <= height ? work.bandRows : height - first;
    if (rows > 0 && !work.bands->composeBand(work.time, *work.pictures, first, rows))
        work.failed = true;
    return 0;
}

}  // namespace

bool CurtainBands::compose(double time, const BandPictures &pictures, int bands)
{
    const int height = pictures.out.height;
    // An empty picture counts as composed. Past this point height is at least 1, so bandRows
    // cannot be 0 as a divisor.
    if (pictures.out.width <= 0 || height <= 0)
        return true;
    if (bands < 1)
        bands = 1;
    // Any row may start a band: a 4:2:0 chroma row is read back by the band
    // that holds its block's top row.
    const int bandRows = (height + bands - 1) / bands;
    // Rounding bandRows up can leave fewer bands than asked for: 5 rows in 4 bands give bandRows
    // 2, then (5 + 1) / 2 = 3 bands.
    const int count = (height + bandRows - 1) / bandRows;
    if (count <= 1)
        return composeBand(time, pictures, 0, height);
    SliceWork work{this, time, &pictures, count, bandRows};
    mlt_slices_run_normal(count, composeSlice, &work);
    return !work.failed;
}

// The bands write into a scratch frame, so pictures.out is touched only once all of them have
// succeeded.
bool CurtainBands::composeDown(double time, const BandPictures &pictures, int bands)
{
    const int width = pictures.out.width, height = pictures.out.height;
    if (width <= 0 || height <= 0)
        return true;
    const std::size_t pixels = static_cast<std::size_t>(width) * height * 4;
    // Both pictures as four-byte pixels, transposed; the library's frame of
    // those in bands of their rows (the pictures' columns); turned back.
    std::vector<uint8_t> packedCurtains, packedBackground;
    const uint8_t *curtains = pictures.curtains.luma, *background = pictures.background.luma;
    if (pictures.format != BandFormat::rgba) {
        packedCurtains.resize(pixels);
        packedBackground.resize(pixels);
        if (pictures.format == BandFormat::yuv422) {
            packYuv422Rows(pictures.curtains, 0, height, packedCurtains.data());
            packYuv422Rows(pictures.background, 0, height, packedBackground.data());
        } else {
            packYuv420Rows(pictures.curtains, 0, height, packedCurtains.data());
            packYuv420Rows(pictures.background, 0, height, packedBackground.data());
        }
        curtains = packedCurtains.data();
        background = packedBackground.data();
    }
    std::vector<uint8_t> turned(pixels * 3);
    uint8_t *turnedCurtains = turned.data(), *turnedBackground = turnedCurtains + pixels,
            *turnedFrame = turnedBackground + pixels;
    lorvantessima_transpose(curtains, width * 4, width, height, turnedCurtains, height * 4);
    lorvantessima_transpose(background, width * 4, width, height, turnedBackground, height * 4);
    BandPictures across;
    across.format = BandFormat::rgba;
    across.curtains.luma = turnedCurtains;
    across.background.luma = turnedBackground;
    across.out.luma = turnedFrame;
    // The sides swap: a 1920x1080 picture becomes 1080 wide and 1920 high, its rows 4320 bytes
    // apart.
    across.curtains.width = across.background.width = across.out.width = height;
    across.curtains.height = across.background.height = across.out.height = width;
    if (!compose(time, across, bands))
        return false;
    if (pictures.format == BandFormat::rgba) {
        lorvantessima_transpose(turnedFrame, height * 4, height, width, pictures.out.luma, width * 4);
        return true;
    }
    // The frame back over the packed curtains, then read back as samples.
    lorvantessima_transpose(turnedFrame, height * 4, height, width, packedCurtains.data(), width * 4);
    if (pictures.format == BandFormat::yuv422)
        unpackYuv422Rows(packedCurtains.data(), 0, height, pictures.out);
    else
        unpackYuv420Rows(packedCurtains.data(), 0, height, pictures.out);
    return true;
}
