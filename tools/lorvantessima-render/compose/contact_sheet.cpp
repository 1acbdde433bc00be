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
    // A 1920x1080 frame gives 1080 / 45 = 24; a shorter side under 90 would give less than 2, so 2
    // is the floor.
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
    // The sheet, each frame laid into it as it comes, and its PNG, which
    // FFmpeg's encoder holds twice (its own buffer and the packet's copy)
    // and which may be as large as the pixels: noise does not compress.
    budget.reserve(path_, "a " + std::to_string(width) + "x" + std::to_string(height) + " sheet",
                   3 * pictureBytes(sheet));
    file_ = &outputs.create(path_);
}

void ContactSheet::write(RenderedFrame frame)
{
    // Laid out at once, so that a sheet of many rows never holds its
    // frames beside itself.
    Picture &sheet = blankSheet();
    const int32_t gap = sheetGap(frame_);
    const int32_t column = static_cast<int32_t>(laid_ % static_cast<size_t>(frames_));
    const int32_t row = static_cast<int32_t>(laid_ / static_cast<size_t>(frames_));
    const int32_t left = gap + column * (frame_.width + gap), top = gap + row * (frame_.height + gap);
    const Picture &picture = *frame.picture;
    for (int32_t y = 0; y < frame_.height; ++y)
        std::memcpy(sheet.row(top + y) + 4 * left, picture.row(y), static_cast<size_t>(picture.stride()));
    ++laid_;
}

// The sheet, made in the gaps' colour with the first frame.
Picture &ContactSheet::blankSheet()
{
    if (!sheet_) {
        const int32_t gap = sheetGap(frame_);
        sheet_ = std::make_unique<Picture>(
            Size{frames_ * (frame_.width + gap) + gap, rows_ * (frame_.height + gap) + gap});
        for (size_t i = 0; i < sheet_->bytes.size(); i += 4)
            std::memcpy(&sheet_->bytes[i], kGapColour, 4);
    }
    return *sheet_;
}

void ContactSheet::finish()
{
    encodePng(blankSheet(), path_, [&](const uint8_t *png, size_t size) { file_->writeAll(png, size); });
    sheet_.reset();
}
