// The graphics-thread half of the transition: the two scenes' textures read
// back to memory, composed by the library straight into the mapped frame
// texture, and drawn. Its GPU objects are made at the first frame of a size
// and reused for every frame of that size: two staging surfaces (staged
// together, so that the frame waits for the GPU once) and one dynamic
// texture. The frame is composed in bands of rows on a few threads at once,
// each band by a library instance of its own.
// Only for the graphics thread, inside the graphics context.
#ifndef LORVANTESSIMA_OBS_CURTAIN_RENDERER_H
#define LORVANTESSIMA_OBS_CURTAIN_RENDERER_H

#include <cstdint>
#include <memory>
#include <vector>

#include <obs-module.h>

#include "band_workers.h"
#include "curtain_compositor.h"

class CurtainRenderer {
public:
    CurtainRenderer() = default;
    ~CurtainRenderer();  // inside the graphics context
    CurtainRenderer(const CurtainRenderer &) = delete;
    CurtainRenderer &operator=(const CurtainRenderer &) = delete;

    // Draws the frame at `progress` of `curtains` (the scene being left)
    // opening over `background` (the scene coming in), both cx x cy, at the
    // current render target's origin. Should the library or the GPU refuse,
    // it draws the background, as a cut would.
    void render(gs_texture_t *curtains, gs_texture_t *background, float progress, uint32_t cx,
                uint32_t cy);

private:
    struct Band {
        int32_t top, rows;
        std::unique_ptr<CurtainCompositor> compositor;
    };

    bool prepare(uint32_t cx, uint32_t cy);
    void release();
    // Both compose into the frame texture and leave it mapped when they
    // return true, unmapped when false.
    bool composeFrame(gs_texture_t *const textures[2], float progress);
    bool composeBands(const PictureView inputs[2], float progress);

    uint32_t cx_ = 0, cy_ = 0;
    gs_stagesurf_t *staging_[2] = {nullptr, nullptr};
    gs_texture_t *frame_ = nullptr;
    std::vector<Band> bands_;
    std::unique_ptr<BandWorkers> workers_;  // from the first frame on
    // What a missing scene (OBS's placeholder texture) shows: transparent black.
    std::vector<uint8_t> transparent_;
};

#endif
