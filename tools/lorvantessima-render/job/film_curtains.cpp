/*
 * Resolves the curtains to a picture file or a plain colour, makes an input of either, and adds it
 * to the ends of an edit whose items and transitions are already worked out. The three lists grow
 * together, which keeps one transition fewer than inputs: 3 inputs and 2 transitions become 5 and
 * 4 with both curtains.
 */
#include "job/film_curtains.h"

#include <memory>

#include "support/render_error.h"

std::string curtainFile(const FilmCurtains &film)
{
    return film.any() && !curtainColour(film.curtains) ? film.curtains : std::string();
}

EditInput curtainInput(const FilmCurtains &film, Size size, std::optional<EditInput> opened)
{
    if (opened) {
        if (opened->length)
            throw UsageError("--curtains: " + opened->name + " is a clip: give a colour or a picture");
        return std::move(*opened);
    }
    const std::array<uint8_t, 3> rgb = curtainColour(film.curtains).value_or(std::array<uint8_t, 3>{});
    auto picture = std::make_shared<Picture>(size);
    // Four bytes a pixel, with alpha at 255 so that the colour is opaque.
    for (size_t i = 0; i < picture->bytes.size(); i += 4) {
        picture->bytes[i] = rgb[0];
        picture->bytes[i + 1] = rgb[1];
        picture->bytes[i + 2] = rgb[2];
        picture->bytes[i + 3] = 255;
    }
    EditInput input;
    input.name = "the " + film.curtains + " curtains";
    input.picture = std::move(picture);
    input.nativeSize = size;
    return input;
}

void addFilmCurtains(const FilmCurtains &film, const EditInput &curtain, const Timing &timing,
                     std::vector<EditInput> &inputs, std::vector<EditItem> &items, std::vector<Timing> &transitions)
{
    const EditItem item{curtain.name, std::nullopt, 0.0, 0.0};
    // One copy serves both ends, since each branch sets duration and closing anew.
    Timing shaped = timing;
    if (film.open) {
        shaped.duration = *film.open;
        shaped.shape.closing = 0;
        // Inserting at the front moves every input's index up by one, so indexes taken earlier no
        // longer match.
        inputs.insert(inputs.begin(), curtain);
        items.insert(items.begin(), item);
        transitions.insert(transitions.begin(), shaped);
    }
    if (film.close) {
        shaped.duration = *film.close;
        shaped.shape.closing = 1;
        inputs.push_back(curtain);
        items.push_back(item);
        transitions.push_back(shaped);
    }
}
