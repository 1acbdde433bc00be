#include "curtain_renderer.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include <util/base.h>
#include <util/profiler.h>

namespace {

// Names for OBS's profiler, which keeps their addresses.
const char kReadBack[] = "lorvantessima: read-back";
const char kCompose[] = "lorvantessima: compose";
const char kUpload[] = "lorvantessima: upload";

// Bands of a frame: one per core, the graphics thread's included, but no
// more than four: at 1920x1080 the copies are bound by memory already, and
// more threads would take cores from OBS's encoders.
constexpr unsigned kMostBands = 4;

// Columns of a stripe of down: two transposed scenes and a frame of 1080
// rows stay within a core's cache at 64.
constexpr int32_t kStripe = 64;

// An instance of this size, or null with the library's reason in OBS's log.
std::unique_ptr<LibraryInstance> openLibrary(int32_t width, int32_t height)
{
    std::string why;
    std::unique_ptr<LibraryInstance> instance = LibraryInstance::create(width, height, &why);
    if (!instance)
        blog(LOG_ERROR, "[lorvantessima-obs] %s", why.c_str());
    return instance;
}

int workerCount()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, kMostBands)) - 1;
}

// Draws `texture` at cx x cy with its bytes unchanged: blending would
// weigh the frame by its alpha, and sRGB-aware sampling or writes would
// move dark values by one.
void drawExact(gs_texture_t *texture, uint32_t cx, uint32_t cy)
{
    gs_effect_t *effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    gs_eparam_t *image = gs_effect_get_param_by_name(effect, "image");
    const bool srgbWrites = gs_framebuffer_srgb_enabled();
    gs_enable_framebuffer_srgb(false);
    gs_blend_state_push();
    gs_enable_blending(false);
    gs_effect_set_texture(image, texture);
    while (gs_effect_loop(effect, "Draw"))
        gs_draw_sprite(texture, 0, cx, cy);
    gs_blend_state_pop();
    gs_enable_framebuffer_srgb(srgbWrites);
}

bool isCanvasTexture(gs_texture_t *texture, uint32_t cx, uint32_t cy)
{
    return texture && gs_texture_get_width(texture) == cx && gs_texture_get_height(texture) == cy &&
           gs_texture_get_color_format(texture) == GS_RGBA;
}

}  // namespace

CurtainRenderer::~CurtainRenderer()
{
    release();
}

void CurtainRenderer::release()
{
    for (gs_stagesurf_t *&surface : staging_) {
        gs_stagesurface_destroy(surface);
        surface = nullptr;
    }
    gs_texture_destroy(frame_);
    frame_ = nullptr;
    bands_.clear();
    transparent_.clear();
    transparent_.shrink_to_fit();
    cx_ = cy_ = 0;
}

bool CurtainRenderer::prepare(uint32_t cx, uint32_t cy, bool down)
{
    if (cx == cx_ && cy == cy_ && down == down_ && !bands_.empty())
        return true;
    release();
    // The library takes signed 32-bit sizes and strides of width x 4 bytes.
    constexpr uint32_t kWidest = std::numeric_limits<int32_t>::max() / 4;
    constexpr uint32_t kTallest = std::numeric_limits<int32_t>::max();
    if (cx == 0 || cy == 0 || cx > kWidest || cy > kTallest)
        return false;
    if (!workers_)
        workers_ = std::make_unique<BandWorkers>(workerCount());
    // Down, the library's instance is of the transposed frame: cy wide, cx high.
    if (down && cy > kWidest)
        return false;
    const int32_t width = static_cast<int32_t>(down ? cy : cx);
    const int32_t height = static_cast<int32_t>(down ? cx : cy);
    const int32_t count = std::min(workers_->bands(), height);
    bool made = true;
    for (int32_t i = 0; i < count && made; ++i) {
        const int32_t top = static_cast<int32_t>(static_cast<int64_t>(height) * i / count);
        const int32_t bottom = static_cast<int32_t>(static_cast<int64_t>(height) * (i + 1) / count);
        const int32_t rows = bottom - top;
        if (!down) {
            bands_.push_back({top, rows, openLibrary(width, rows), nullptr, {}});
            made = bands_.back().library != nullptr;
            continue;
        }
        const int32_t stripe = std::min(rows, kStripe), last = rows % stripe;
        bands_.push_back({top, rows, openLibrary(width, stripe),
                          last ? openLibrary(width, last) : nullptr, {}});
        made = bands_.back().library != nullptr && (last == 0 || bands_.back().lastStripe != nullptr);
        if (made)
            bands_.back().turned.resize(static_cast<size_t>(width) * 4 * static_cast<size_t>(stripe) * 2);
    }
    staging_[0] = gs_stagesurface_create(cx, cy, GS_RGBA);
    staging_[1] = gs_stagesurface_create(cx, cy, GS_RGBA);
    frame_ = gs_texture_create(cx, cy, GS_RGBA, 1, nullptr, GS_DYNAMIC);
    if (!made || !staging_[0] || !staging_[1] || !frame_) {
        blog(LOG_ERROR, "[lorvantessima-obs] cannot make the %ux%u frame's buffers", cx, cy);
        release();
        return false;
    }
    cx_ = cx;
    cy_ = cy;
    down_ = down;
    return true;
}

bool CurtainRenderer::composeBands(const PictureView inputs[2], double time)
{
    uint8_t *texture = nullptr;
    uint32_t linesize = 0;
    const size_t rowBytes = static_cast<size_t>(cx_) * 4;
    bool composed[kMostBands] = {};
    // Made before the map: making it may allocate, and so throw.
    const std::function<void(int)> composeAcross = [&](int b) {
        Band &band = bands_[static_cast<size_t>(b)];
        auto rowsFrom = [&band](PictureView picture) {
            return PictureView{picture.top + static_cast<ptrdiff_t>(band.top) * picture.stride,
                               picture.stride};
        };
        const uint8_t *frame =
            band.library->frame(time, rowsFrom(inputs[0]), rowsFrom(inputs[1]));
        if (!frame)
            return;
        for (int32_t y = 0; y < band.rows; ++y)
            std::memcpy(texture + static_cast<size_t>(linesize) * static_cast<size_t>(band.top + y),
                        frame + rowBytes * static_cast<size_t>(y), rowBytes);
        composed[b] = true;
    };
    // Down: the band's columns of both scenes, a stripe at a time, become
    // the rows of pictures cy wide, and the library's frame of those goes
    // back into the same columns of the texture.
    const std::function<void(int)> composeDown = [&](int b) {
        Band &band = bands_[static_cast<size_t>(b)];
        const int32_t turnedStride = static_cast<int32_t>(cy_) * 4;
        const int32_t stripe = std::min(band.rows, kStripe);
        const size_t turnedBytes = static_cast<size_t>(turnedStride) * static_cast<size_t>(stripe);
        for (int32_t left = band.top; left < band.top + band.rows; left += stripe) {
            const int32_t columns = std::min(stripe, band.top + band.rows - left);
            PictureView turned[2];
            for (int i = 0; i < 2; ++i) {
                uint8_t *to = band.turned.data() + turnedBytes * static_cast<size_t>(i);
                lorvantessima_transpose(inputs[i].top + static_cast<ptrdiff_t>(left) * 4, inputs[i].stride,
                                        columns, static_cast<int32_t>(cy_), to, turnedStride);
                turned[i] = {to, turnedStride};
            }
            LibraryInstance &library = columns == stripe ? *band.library : *band.lastStripe;
            const uint8_t *frame = library.frame(time, turned[0], turned[1]);
            if (!frame)
                return;
            lorvantessima_transpose(frame, turnedStride, static_cast<int32_t>(cy_), columns,
                                    texture + static_cast<size_t>(left) * 4, static_cast<int32_t>(linesize));
        }
        composed[b] = true;
    };
    if (!gs_texture_map(frame_, &texture, &linesize))
        return false;
    constexpr uint32_t kLongestRow = std::numeric_limits<int32_t>::max();
    if (linesize <= kLongestRow)
        workers_->run(static_cast<int>(bands_.size()), down_ ? composeDown : composeAcross);
    if (std::all_of(composed, composed + bands_.size(), [](bool done) { return done; }))
        return true;  // still mapped: the upload is its unmap
    gs_texture_unmap(frame_);
    return false;
}

bool CurtainRenderer::composeFrame(gs_texture_t *const textures[2], double time)
{
    // Made before the read-back, which it must not leave half done: it may throw.
    const bool missing =
        !isCanvasTexture(textures[0], cx_, cy_) || !isCanvasTexture(textures[1], cx_, cy_);
    if (missing && transparent_.empty())
        transparent_.assign(static_cast<size_t>(cx_) * 4 * cy_, 0);

    profile_start(kReadBack);
    // Both copies are queued before either is mapped, so that the frame
    // waits for the GPU once: at the first map where the driver copies in
    // the background, in the copies themselves under Mesa's software
    // renderer, which draws both scenes there.
    bool staged[2];
    for (int i = 0; i < 2; ++i) {
        staged[i] = isCanvasTexture(textures[i], cx_, cy_);
        if (staged[i])
            gs_stage_texture(staging_[i], textures[i]);
    }
    PictureView views[2];
    bool mapped[2] = {false, false};
    bool complete = true;
    for (int i = 0; i < 2; ++i) {
        if (staged[i]) {
            uint8_t *data = nullptr;
            uint32_t linesize = 0;
            mapped[i] = gs_stagesurface_map(staging_[i], &data, &linesize);
            constexpr uint32_t kLongestRow = std::numeric_limits<int32_t>::max();
            if (!mapped[i] || linesize > kLongestRow) {
                complete = false;
                continue;
            }
            views[i] = {data, static_cast<int32_t>(linesize)};
        } else {
            views[i] = {transparent_.data(), static_cast<int32_t>(cx_ * 4)};
        }
    }
    profile_end(kReadBack);

    bool composed = false;
    if (complete) {
        profile_start(kCompose);
        composed = composeBands(views, time);
        profile_end(kCompose);
    }
    for (int i = 0; i < 2; ++i) {
        if (mapped[i])
            gs_stagesurface_unmap(staging_[i]);
    }
    return composed;
}

void CurtainRenderer::render(gs_texture_t *leaving, gs_texture_t *coming, float progress,
                             const lorvantessima_shape &shape, uint32_t cx, uint32_t cy)
{
    // Opening, the scene being left is the library's input 0, the
    // curtains; closing, the scene coming in.
    gs_texture_t *const textures[2] = {shape.closing ? coming : leaving,
                                       shape.closing ? leaving : coming};
    // OBS's progress is a float; the library composes at exactly its
    // shaped time, which for linear opening is the progress itself.
    const double time = lorvantessima_shaped_time(&shape, static_cast<double>(progress), 1.0);
    bool composed = false;
    // OBS is C: no exception may leave its callback. Making buffers and
    // threads throws when memory runs out; that frame is then a cut's.
    try {
        composed = prepare(cx, cy, shape.down != 0) && composeFrame(textures, time);
    } catch (const std::exception &error) {
        blog(LOG_ERROR, "[lorvantessima-obs] %ux%u: %s", cx, cy, error.what());
        release();
    }
    if (!composed) {
        blog(LOG_WARNING, "[lorvantessima-obs] the %ux%u frame at %g could not be composed: "
                          "the new scene is drawn instead, as a cut",
             cx, cy, static_cast<double>(progress));
        if (coming)
            drawExact(coming, cx, cy);
        return;
    }
    profile_start(kUpload);
    gs_texture_unmap(frame_);
    drawExact(frame_, cx, cy);
    profile_end(kUpload);
}
