/*
 * Turns the opened inputs and the optional edit list into what the planner takes: one item per
 * input and one timing per gap between neighbours. Both functions start from the render-wide
 * values and let the list override them by index, so its entries must line up with the inputs. A
 * value that does not fit is thrown as a UsageError that begins with its place in the edit file.
 */
#include "job/edit_items.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "support/render_error.h"

namespace {

std::string seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", s);
    return text;
}

}  // namespace

std::vector<EditItem> editItems(const std::vector<EditInput> &inputs, double hold,
                                const std::optional<EditList> &list)
{
    std::vector<EditItem> items;
    items.reserve(inputs.size());
    for (size_t k = 0; k < inputs.size(); ++k) {
        const EditInput &input = inputs[k];
        // A set length is what marks a clip, so a clip starts with no hold and a picture takes the
        // common one.
        EditItem item{input.name, input.length, input.length ? 0.0 : hold, 0.0};
        if (list) {
            const EditEntry &entry = list->inputs[k];
            if (!input.length && (entry.in || entry.out))
                throw UsageError(entry.where + ": " + input.name + " is a picture: in and out are for a clip");
            if (input.length && entry.hold)
                throw UsageError(entry.where + ": " + input.name + " is a clip: hold is for a picture");
            if (entry.hold)
                item.hold = *entry.hold;
            if (input.length) {
                const double length = *input.length;
                if (entry.in && *entry.in >= length)
                    throw UsageError(entry.where + ": in " + seconds(*entry.in) + " is not before the end of " +
                                     input.name + " at " + seconds(length));
                // The small tolerance admits an out point typed from a rounded length; the min
                // below then cuts it back to the clip's real end.
                if (entry.out && *entry.out > length + 1e-6)
                    throw UsageError(entry.where + ": out " + seconds(*entry.out) + " is past the end of " +
                                     input.name + " at " + seconds(length));
                item.in = entry.in.value_or(0.0);
                // The length is counted from the in point: a 10 s clip with in 2 and out 6 gives 4
                // s.
                item.length = std::min(entry.out.value_or(length), length) - item.in;
            }
        }
        items.push_back(item);
    }
    return items;
}

std::vector<Timing> editTransitions(const Timing &timing, size_t inputs, const std::optional<EditList> &list)
{
    // At least one input is needed, as the unsigned subtraction would wrap at zero.
    std::vector<Timing> transitions(inputs - 1, timing);
    if (!list)
        return transitions;
    for (size_t k = 0; k < transitions.size(); ++k) {
        if (list->transitions[k]) {
            transitions[k].duration = *list->transitions[k];
            // Refused here, naming its line, rather than for --duration; 0
            // is a cut, which has no frame by design.
            if (transitions[k].duration > 0 && std::round(transitions[k].duration * timing.fps.perSecond()) < 1) {
                char length[32];
                std::snprintf(length, sizeof length, "%.3g s", transitions[k].duration);
                throw UsageError(list->transitionWhere[k] + ": transition " + length + " at --fps " +
                                 timing.fps.text() + " leaves no frame for it");
            }
        }
        const EditShape &shape = list->shapes[k];
        if (shape.easing)
            transitions[k].shape.easing = *shape.easing;
        if (shape.closing)
            transitions[k].shape.closing = *shape.closing;
        if (shape.down)
            transitions[k].shape.down = *shape.down;
    }
    return transitions;
}

