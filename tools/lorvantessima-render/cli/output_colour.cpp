/*
 * Turns a colour name into tags by taking off an optional range suffix, then matching the rest
 * exactly, case included.
 */
#include "cli/output_colour.h"

const char *const kOutputColourNames = "bt709, bt709-full, bt601, bt601-full, bt601-625 or bt601-625-full";

std::optional<Colour> outputColourNamed(const std::string &name)
{
    std::string base = name;
    const std::string full = "-full";
    Colour colour;  // BT.709, limited
    // The size test keeps the unsigned subtraction from wrapping; "bt601-full" is compared from 5
    // and leaves "bt601".
    if (base.size() > full.size() && base.compare(base.size() - full.size(), full.size(), full) == 0) {
        colour.fullRange = true;
        base.resize(base.size() - full.size());
    }
    if (base == "bt709")
        return colour;
    if (base == "bt601" || base == "bt601-625") {
        colour.matrix = base == "bt601" ? AVCOL_SPC_SMPTE170M : AVCOL_SPC_BT470BG;
        colour.primaries = base == "bt601" ? AVCOL_PRI_SMPTE170M : AVCOL_PRI_BT470BG;
        // The 525-line and 625-line forms share this transfer.
        colour.transfer = AVCOL_TRC_SMPTE170M;
        return colour;
    }
    return std::nullopt;
}
