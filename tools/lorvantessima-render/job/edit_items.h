// The plan's view of the render's inputs, from the options: each clip
// whole and each picture held --hold, unless the edit file gives its own
// points, hold and transition lengths.
#ifndef LORVANTESSIMA_RENDER_EDIT_ITEMS_H
#define LORVANTESSIMA_RENDER_EDIT_ITEMS_H

#include <optional>
#include <vector>

#include "cli/edit_file.h"
#include "input/edit_inputs.h"
#include "timeline/edit_plan.h"

// The plan's view of the inputs: each clip whole, each picture held `hold`,
// unless `list` (an edit file's) gives its own points or hold. Throws
// UsageError naming the edit file's line where they do not fit the input.
std::vector<EditItem> editItems(const std::vector<EditInput> &inputs, double hold,
                                const std::optional<EditList> &list);

// Each transition's timing: `timing`, or the edit file's own length and
// whatever of its shape the file's line gives.
std::vector<Timing> editTransitions(const Timing &timing, size_t inputs, const std::optional<EditList> &list);

#endif
