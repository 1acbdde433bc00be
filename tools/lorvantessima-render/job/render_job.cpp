#include "job/render_job.h"

#include "smart/splice_check.h"
#include "support/warning.h"

RenderJob::RenderJob(const Options &options) : options_(options), render_(std::make_unique<Render>(options_)) {}

void RenderJob::run()
{
    try {
        render_->run();
    } catch (const SpliceRejected &rejected) {
        // The spliced file goes with its render, before the render in full
        // checks its outputs again. That keeps the splice's codec: a
        // phone's H.265 clips stay H.265.
        Options full = options_;
        full.smart = false;
        full.encoder.codec = render_->codec();
        render_.reset();
        warning(options_.output, rejected.what());
        render_ = std::make_unique<Render>(full);
        render_->run();
    }
}
