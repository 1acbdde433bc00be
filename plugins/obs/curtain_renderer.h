// The graphics-thread half of the transition: the two scenes' textures read
// back to memory, composed by the library straight into the mapped frame
// texture, and drawn. Its GPU objects are made at the first frame of a size
// and reused for every frame of that size: two staging surfaces (staged
// together, so that the frame waits for the GPU once) and one dynamic
// texture. The frame is composed in bands of rows on a few threads at once,
// each band by a library instance of its own. Split down, the frame is the
// library's of the two scenes transposed, transposed back: each band then
// holds columns, which it transposes in and out itself, a stripe of a few
// columns at a time so that the transposed scenes and frame stay in its
// core's cache.
// Only for the graphics thread, inside the graphics context.
#ifndef LORVANTESSIMA_OBS_CURTAIN_RENDERER_H
#define LORVANTESSIMA_OBS_CURTAIN_RENDERER_H

#include <cstdint>
#include <memory>
#include <vector>

#include <obs-module.h>

#include "band_workers.h"
#include "library_instance.h"
#include "lorvantessima_shape.h"

class CurtainRenderer {
public:
    CurtainRenderer() = default;
    ~CurtainRenderer();  // inside the graphics context
    CurtainRenderer(const CurtainRenderer &) = delete;
    CurtainRenderer &operator=(const CurtainRenderer &) = delete;

    // Draws the frame at `progress` of the transition from `leaving` to
    // `coming`, both cx x cy, in `shape`, at the current render target's
    // origin. Should the library or the GPU refuse, it draws the scene
    // coming in, as a cut would, and says so in OBS's log.
    void render(gs_texture_t *leaving, gs_texture_t *coming, float progress,
                const lorvantessima_shape &shape, uint32_t cx, uint32_t cy);

private:
    // Across, rows top to top + rows of the frame, and an instance of
    // them; down, its columns, an instance of cy x a stripe's columns and
    // one for the band's last, narrower stripe where it has one.
    struct Band {
        int32_t top, rows;
        std::unique_ptr<LibraryInstance> library, lastStripe;
        std::vector<uint8_t> turned;  // down: a stripe of both scenes, transposed
    };

    bool prepare(uint32_t cx, uint32_t cy, bool down);
    void release();
    // Both compose into the frame texture and leave it mapped when they
    // return true, unmapped when false.
    bool composeFrame(gs_texture_t *const textures[2], double time);
    bool composeBands(const PictureView inputs[2], double time);

    uint32_t cx_ = 0, cy_ = 0;
    bool down_ = false;
    gs_stagesurf_t *staging_[2] = {nullptr, nullptr};
    gs_texture_t *frame_ = nullptr;
    std::vector<Band> bands_;
    std::unique_ptr<BandWorkers> workers_;  // from the first frame on
    // What a missing scene (OBS's placeholder texture) shows: transparent black.
    std::vector<uint8_t> transparent_;
};

#endif
