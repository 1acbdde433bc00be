// The curtain composed in bands of rows, each band by a library instance
// of the band's size, so that MLT's slice threads compose one frame in
// parallel. A band's frame is the library's frame of the same rows of the
// two pictures (rows are independent in the curtain), so a frame made in
// bands equals the frame made whole.
//
// Instances and their packing buffers are pooled: a call borrows one for
// each band and gives it back, so the pool grows to the most bands that
// ever run at once and is freed with the transition.
#ifndef LORVANTESSIMA_MLT_CURTAIN_BANDS_H
#define LORVANTESSIMA_MLT_CURTAIN_BANDS_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sample_packing.h"

class BandInstance;

enum class BandFormat { rgba, yuv422, yuv420p };

// Two pictures and the picture the frame goes to, all of one size and
// format. For rgba the pictures are `luma` alone, rows packed (width × 4
// bytes); the result may be one of the inputs.
struct BandPictures {
    BandFormat format = BandFormat::rgba;
    YuvPicture curtains, background, out;
};

class CurtainBands {
public:
    CurtainBands();
    ~CurtainBands();
    CurtainBands(const CurtainBands &) = delete;
    CurtainBands &operator=(const CurtainBands &) = delete;

    // The frame at `time` of a transition of duration 1 into `pictures.out`,
    // in `bands` bands of rows (1 or more; fewer where the picture has
    // fewer rows) run on MLT's slice threads when more than one. False,
    // with `out` as it was or partly written, when the library refuses a
    // size or no memory can be had.
    bool compose(double time, const BandPictures &pictures, int bands);

    // The same frame split across, curtains parting upwards and downwards:
    // the library's frame of the two pictures transposed, transposed back.
    bool composeDown(double time, const BandPictures &pictures, int bands);

    // One band: rows [firstRow, firstRow + rows). For the slice threads.
    bool composeBand(double time, const BandPictures &pictures, int firstRow, int rows);

private:
    std::unique_ptr<BandInstance> borrow(int width, int rows);
    void giveBack(std::unique_ptr<BandInstance> instance);

    std::mutex mutex_;
    std::vector<std::unique_ptr<BandInstance>> idle_;
};

#endif
