#include "compose/contact_sheet.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "support/memory_budget.h"
#include "output/png_encoder.h"
#include "support/render_error.h"

namespace {

// The largest sheet made: 1 GiB of pixels.
constexpr int64_t kMaxSheetPixels = int64_t(1) << 28;
constexpr uint8_t kGapColour[4] = {24, 24, 28, 255};

}  // namespace

int32_t sheetGap(Size frame)
{
    return std::max<int32_t>(2, std::min(frame.width, frame.height) / 45);
}

ContactSheet::ContactSheet(std::string path, Size frame, int frames, MemoryBudget &budget, OutputSet &outputs,
                           int rows)
    : path_(std::move(path)), frame_(frame), frames_(frames), rows_(rows)
{
    const int64_t gap = sheetGap(frame);
    // rows <= 2^31 and each row at least 3 pixels high: no product here overflows.
    const int64_t width = frames * (frame.width + gap) + gap, height = rows * (frame.height + gap) + gap;
    if (width * height > kMaxSheetPixels || width > INT32_MAX / 4 || height > INT32_MAX / 4)
        throw RenderError(path_, "would be " + std::to_string(width) + "x" + std::to_string(height) +
                                     " pixels, too large: use --size or fewer --sheet-frames");
    const Size sheet{static_cast<int32_t>(width), static_cast<int32_t>(height)};
    checkFFmpegSize(path_, sheet);
    // The frames it holds, the sheet, and its PNG (no larger than the pixels).
    budget.reserve(path_, "a " + std::to_string(width) + "x" + std::to_string(height) + " sheet",
                   uint64_t(frames) * uint64_t(rows) * pictureBytes(frame) + 2 * pictureBytes(sheet));
    file_ = &outputs.create(path_);
}

void ContactSheet::write(RenderedFrame frame)
{
    pictures_.push_back(std::move(frame.picture));
}

void ContactSheet::finish()
{
    const int32_t gap = sheetGap(frame_);
    Picture sheet(Size{frames_ * (frame_.width + gap) + gap, rows_ * (frame_.height + gap) + gap});
    for (size_t i = 0; i < sheet.bytes.size(); i += 4)
        std::memcpy(&sheet.bytes[i], kGapColour, 4);
    for (size_t n = 0; n < pictures_.size(); ++n) {
        const int32_t column = static_cast<int32_t>(n % static_cast<size_t>(frames_));
        const int32_t row = static_cast<int32_t>(n / static_cast<size_t>(frames_));
        const int32_t left = gap + column * (frame_.width + gap), top = gap + row * (frame_.height + gap);
        for (int32_t y = 0; y < frame_.height; ++y)
            std::memcpy(sheet.row(top + y) + 4 * left, pictures_[n]->row(y),
                        static_cast<size_t>(pictures_[n]->stride()));
    }
    const std::vector<uint8_t> png = encodePng(sheet, path_);
    file_->writeAll(png.data(), png.size());
}
