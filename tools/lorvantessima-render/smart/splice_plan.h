// --smart's plan of a render of two inputs or more: each clip asked in
// turn whether its packets can go into the output as they are (one clip
// read at a time),
// the stretches they can give fitted along the edit (smart/stretches),
// and everything else (the transitions, the frames to the nearest key
// frames, pictures, clips that cannot be copied) encoded between them.
#ifndef LORVANTESSIMA_RENDER_SPLICE_PLAN_H
#define LORVANTESSIMA_RENDER_SPLICE_PLAN_H

#include <memory>
#include <string>
#include <vector>

#include "smart/clip_packets.h"
#include "input/colour_tags.h"
#include "input/picture_fit.h"
#include "input/edit_inputs.h"
#include "output/encoder_profiles.h"
#include "smart/sound_plan.h"
#include "smart/splice.h"
#include "timeline/edit_plan.h"

// The splice of `plan` (of `inputs`, seen by the plan as `items`, at
// `timing`'s rate) into `container` by `encoder`, at the output's `size`
// and `colour`; or nothing, with `why` set to the reason in a few words,
// where no stretch can be copied. With CopiedClips::AnyOf (an edit) a clip
// that cannot be copied has its part encoded; with EveryOne (a join of two)
// a picture, or a clip that cannot be copied, has everything encoded, and
// of two stretches whose frame buffers cannot be ordered the longer is kept.
std::unique_ptr<Splice> planSplice(const std::vector<EditInput> &inputs,
                                  const std::vector<EditItem> &items, const EditPlan &plan, const Timing &timing,
                                  Size size, bool deinterlace, const Colour &colour,
                                  const ContainerProfile &container, const EncoderProfile &encoder,
                                  CopiedClips copies, std::string &why);

// The codec --smart encodes with when --codec names none: H.265 when every
// clip is H.265 (with EveryOne, every input a clip) and `container` carries
// it, so that their packets can be copied at all; else empty for the
// container's own.
std::string splicedCodec(const std::vector<EditInput> &inputs, const ContainerProfile &container,
                             CopiedClips copies);

// Each input's part of the render's sound (timeline/edit_sound), for
// --smart to copy the clips' sound packets between the transitions.
std::vector<SoundClip> editSoundClips(const std::vector<EditInput> &inputs, const EditPlan &plan,
                                      const std::vector<EditItem> &items, int rate);

#endif
