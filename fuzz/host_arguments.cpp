/*
 * Turns a few fuzz bytes into argument values, with a selector byte choosing the kind and others
 * filling in the detail. Past the end of the input the reads give zeros, which select the plainest
 * choices: the text "0", time 0.0 and a packed stride. Case numbers and the order of reads decide
 * what a stored input means, so changing either gives existing inputs other arguments.
 */
#include "host_arguments.h"

#include <limits>

#include "support/double_text.h"

std::string valueText(FuzzInput &in)
{
    static const char *const kNotable[] = {
        "0",          "1",          "2",          "3",           "5",         "8",
        "9",          "-1",         "-5",         "2147483647",  "-2147483648",
        "536870911",  "536870912",  "1073741824", "65536",       "1e400",     "-1e400",
        "1e-320",     "1e308",      "-1e308",     "nan",         "inf",       "0x10",
        "  7px",      "1.5",        "0.5",        "-0",          "99999999999",
        "4.9e-324",   "1e-5",       "2.5d1",      "16",          "-2",        "",
    };
    switch (in.byte() % 8) {
    case 0:
    case 1:
    case 2:
        return std::to_string(in.byte() % 40);  // small sizes keep the frames fast
    case 3:
        return kNotable[in.byte() % (sizeof kNotable / sizeof *kNotable)];
    case 4: {
        char text[64];
        exactDoubleText(text, sizeof text, in.f64());
        return text;
    }
    case 5:
        return in.text(24);
    case 6:
        return std::to_string(in.byte() % 40) + ".5";
    default:
        return " " + std::to_string(in.u16()) + "px";
    }
}

double timeFor(FuzzInput &in, double duration)
{
    switch (in.byte() % 12) {
    case 0:
        return 0.0;
    case 1:
        return duration;
    case 2:
    case 3:
        // For a finite duration this covers both ends: byte 0 gives 0 and byte 255 the full
        // duration.
        return duration * (in.byte() / 255.0);
    case 4:
        return -0.0;
    case 5:
        return std::numeric_limits<double>::quiet_NaN();
    case 6:
        return std::numeric_limits<double>::infinity();
    case 7:
        return -std::numeric_limits<double>::infinity();
    case 8:
        return in.f64();
    case 9:
        // Reaches at most a tenth of the duration past zero, since 255 / 2550 is 0.1.
        return -duration * (in.byte() / 2550.0);
    case 10:
        return in.byte() % 2 ? 1e308 : -1e308;
    default:
        return in.byte() / 16.0;
    }
}

int32_t strideFor(FuzzInput &in, int32_t width)
{
    const int64_t row = static_cast<int64_t>(width) * 4;
    // Read before the selector and in every case, so a stride takes two bytes of input whichever
    // kind is chosen.
    const int64_t k = in.byte() % 16;  // odd ones included
    int64_t stride;
    switch (in.byte() % 8) {
    case 0:
        stride = row;
        break;
    case 1:
        stride = -row;
        break;
    case 2:
        stride = row + k;
        break;
    case 3:
        stride = -(row + k);
        break;
    case 4:
        stride = 0;  // every row the same memory
        break;
    case 5:
        stride = k;  // rows overlap
        break;
    case 6:
        stride = -k;
        break;
    default: {
        static const int32_t kHuge[] = {std::numeric_limits<int32_t>::max(),
                                        std::numeric_limits<int32_t>::min(), 1 << 30, -(1 << 30),
                                        -4, 3};
        return kHuge[k % (sizeof kHuge / sizeof *kHuge)];
    }
    }
    // The 64-bit value may not fit: width 536870912 makes a packed row of 2147483648 bytes, which
    // becomes -2147483648 here.
    return static_cast<int32_t>(static_cast<uint32_t>(stride));  // wraps like a careless host
}
