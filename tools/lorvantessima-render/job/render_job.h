// The job the command line asks for: its render built and made, and where
// a --smart file fails its check, the same render made again in full.
#ifndef LORVANTESSIMA_RENDER_RENDER_JOB_H
#define LORVANTESSIMA_RENDER_RENDER_JOB_H

#include <memory>

#include "cli/options.h"
#include "job/render.h"

class RenderJob {
public:
    // Builds the render: throws UsageError for what the command line
    // cannot ask, RenderError for what cannot be done, before any frame.
    explicit RenderJob(const Options &options);
    RenderJob(const RenderJob &) = delete;
    RenderJob &operator=(const RenderJob &) = delete;

    // Makes every frame, then gives every output its name together.
    void run();

private:
    Options options_;
    std::unique_ptr<Render> render_;
};

#endif
