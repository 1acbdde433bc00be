// The inputs of a render (two joined are an edit of two), each opened and
// examined once before any work (a missing or unreadable one is refused at
// once, naming it) and then closed again but for its file: what the render needs to know of it is
// kept here, and its decoder is made again when its turn comes, so that
// an input not in use holds no decoder and no frame.
#ifndef LORVANTESSIMA_RENDER_EDIT_INPUTS_H
#define LORVANTESSIMA_RENDER_EDIT_INPUTS_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input/colour_tags.h"
#include "input/media_input.h"
#include "support/memory_budget.h"
#include "timeline/edit_plan.h"
#include "timeline/edit_sound.h"
#include "timeline/frame_rate.h"

struct EditInput {
    InputFilePtr file;   // null for a generated picture
    PicturePtr picture;  // a generated picture: the embedded default's
    std::string name;
    std::optional<double> length;  // a clip's; none for a picture
    std::optional<FrameRate> rate;
    double start = 0;  // the clip's first frame on the file's clock
    Size nativeSize;
    Colour colour{true};
    ClipExtent extent;  // what the scan of its packets found, kept for reopening it
    std::shared_ptr<PacketWatcher> watcher;  // what else watched that scan
};

// Opens and examines every input in order, having reserved from `budget`
// the window their readers share (input/read_window.h). Input 0's pictures are limited
// as the render's size when `sizesRender`. Admits to `budget` the decoding
// of the neighbouring pair that costs most, as no more than two are
// decoded at once: of two inputs, each as soon as it is open, so that the
// next one's pictures are limited by what is left.
// The built-in pair, drawn at `size`.
std::vector<EditInput> embeddedInputs(Size size);
// `watchers` gives what else learns from each clip's scan.
std::vector<EditInput> openEditInputs(const std::vector<std::string> &names, MemoryBudget &budget,
                                      bool sizesRender, bool deinterlace, int cores,
                                      const PacketWatchers &watchers = {});

// Input `input`'s decoder again, at the render's size.
std::unique_ptr<MediaInput> reopen(const EditInput &input, Size size, Fit fit, bool deinterlace);

// Every clip's sound crossing into the next one's over each transition,
// on the output's timeline; null when no input is a clip, or of two inputs
// when neither has sound. Reserves from
// `budget` the two sounds decoded at once, from which each clip's is drawn
// when it opens. `reach` is AudioSource's.
std::unique_ptr<EditSound> editSound(const std::vector<EditInput> &inputs, const EditPlan &plan,
                                     const std::vector<EditItem> &items, int rate, double reach,
                                     MemoryBudget &budget);

#endif
