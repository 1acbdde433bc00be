// What --smart did, in words: how much of each clip was copied, what was
// encoded, and why a clip's part was encoded though it is a clip.
#ifndef LORVANTESSIMA_RENDER_SPLICE_SUMMARY_H
#define LORVANTESSIMA_RENDER_SPLICE_SUMMARY_H

#include <string>
#include <vector>

#include "smart/splice.h"
#include "timeline/edit_plan.h"
#include "timeline/frame_rate.h"

// One line: "copied 9.2 s of a.mp4's 10 s and 8.9 s of b.mp4's 10 s;
// encoded 1.9 s in 1 stretch". Each clip is named in an edit of at most
// three clips; beyond, the clips' seconds are added up. `names` are the
// inputs', pictures among them.
std::string spliceSummary(const Splice &splice, const EditPlan &plan, const std::vector<std::string> &names,
                          const std::vector<bool> &clips, FrameRate fps);

// For --verbose: a line a stretch in output order ("frames 0-229 (0 to
// 9.2 s): copied from a.mp4"), then one for each clip whose part was
// encoded, with why.
std::vector<std::string> spliceDetails(const Splice &splice, const std::vector<std::string> &names,
                                       FrameRate fps);

#endif
