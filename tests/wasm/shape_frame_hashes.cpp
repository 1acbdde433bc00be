// Writes the native side of the shape table (shape_cases.txt): for each
// "curve" line, every curve's value and the opening and closing times of a
// transition of 2.5 at each progress given (and at k / 1000, k = 0 ...
// 1000), as the doubles' bits; for each case, the hash of the frame the
// shape gives, composed through the library and lorvantessima_shape.h as a
// native host composes it. The WebAssembly package's curves and frames,
// under node and in Chromium, must equal these line for line.
//   shape_frame_hashes shape_cases.txt > reference.txt
// Pictures and hashes are made as shape_cases.mjs makes them.

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lorvantessima_shape.h"
#include "frame_hash.h"
#include "support/filter_api.h"

namespace {

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "shape_frame_hashes: %s\n", what.c_str());
    std::exit(1);
}

std::string bits(double value)
{
    uint64_t u;
    std::memcpy(&u, &value, sizeof u);
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, u);
    return text;
}

void check(const FilterApi &api, InfoStore *h, int32_t status, const char *call)
{
    if (status != 0)
        fail(std::string(call) + ": " + api.getLastError(h));
}

// One progress: each curve's f(p), and its opening and closing times of a
// transition of 2.5.
void printCurves(const std::string &text, double progress)
{
    for (int e = 0; e < 4; ++e) {
        const lorvantessima_easing easing = static_cast<lorvantessima_easing>(e);
        const lorvantessima_shape opening = {easing, 0, 0}, closing = {easing, 1, 0};
        std::printf("curve %s %s %s %s %s\n", lorvantessima_easing_name(easing), text.c_str(),
                    bits(lorvantessima_eased(easing, progress)).c_str(),
                    bits(lorvantessima_shaped_time(&opening, progress, 2.5)).c_str(),
                    bits(lorvantessima_shaped_time(&closing, progress, 2.5)).c_str());
    }
}

// The library's time for a host's `time` of a transition of `duration`.
double libraryTime(const lorvantessima_shape &shape, double time, double duration)
{
    return lorvantessima_library_time(&shape, time, duration);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        fail("usage: shape_frame_hashes shape_cases.txt");
    std::ifstream table(argv[1]);
    if (!table)
        fail(std::string("cannot read ") + argv[1]);
    const FilterApi &lib = api();
    InfoStore *h = nullptr;
    if (lib.initInfoStore(&h) != 0 || !h)
        fail("mfilter_initInfoStore failed");

    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string name;
        if (!(fields >> name) || name[0] == '#')
            continue;
        if (name == "curve") {
            std::string text;
            while (fields >> text)
                printCurves(text, std::strtod(text.c_str(), nullptr));
            for (int k = 0; k <= 1000; ++k)
                printCurves("k/1000:" + std::to_string(k), k / 1000.0);
            continue;
        }
        std::string alpha, duration, easingName;
        int32_t width = 0, height = 0;
        uint32_t seed0 = 0, seed1 = 0;
        int closing = 0, down = 0;
        if (!(fields >> width >> height >> seed0 >> seed1 >> alpha >> duration >> easingName >> closing >> down))
            fail("a line of the table lacks a field: " + line);
        const int easing = lorvantessima_easing_named(easingName.c_str());
        if (easing < 0)
            fail("no such easing: " + easingName);
        const lorvantessima_shape shape = {static_cast<lorvantessima_easing>(easing), closing, down};

        // The pictures, packed; closing hands the new one (the case's
        // input 1) to the library as input 0.
        const size_t bytes = size_t(width) * size_t(height) * 4;
        std::vector<uint8_t> pictures[2] = {noise(bytes, seed0), noise(bytes, seed1)};
        if (alpha == "opaque")
            for (std::vector<uint8_t> &picture : pictures)
                for (size_t i = 3; i < bytes; i += 4)
                    picture[i] = 255;
        if (shape.closing)
            std::swap(pictures[0], pictures[1]);
        // Down: the library's instance of height x width, over the
        // pictures transposed.
        const int32_t libWidth = shape.down ? height : width, libHeight = shape.down ? width : height;
        if (shape.down)
            for (std::vector<uint8_t> &picture : pictures) {
                std::vector<uint8_t> turned(bytes);
                lorvantessima_transpose(picture.data(), width * 4, width, height, turned.data(), height * 4);
                picture.swap(turned);
            }

        check(lib, h, lib.close(h), "mfilter_close");
        check(lib, h, lib.setParam(h, "width", std::to_string(libWidth).c_str()), "mfilter_setParam");
        check(lib, h, lib.setParam(h, "height", std::to_string(libHeight).c_str()), "mfilter_setParam");
        check(lib, h, lib.setParam(h, "duration", duration.c_str()), "mfilter_setParam");
        for (int i = 0; i < 2; ++i)
            check(lib, h, lib.setInputImage(h, i, 0, 0, libWidth, libHeight, pictures[i].data(), libWidth * 4),
                  "mfilter_setInputImage");
        check(lib, h, lib.open(h), "mfilter_open");

        std::vector<uint8_t> turnedBack(bytes);
        std::string time;
        while (fields >> time) {
            const uint8_t *frame = nullptr;
            int32_t frameStride = 0;
            const double t = libraryTime(shape, std::strtod(time.c_str(), nullptr), std::strtod(duration.c_str(), nullptr));
            check(lib, h, lib.beginReadFrame(h, t, &frame, &frameStride), "mfilter_beginReadFrame");
            if (shape.down) {
                lorvantessima_transpose(frame, frameStride, libWidth, libHeight, turnedBack.data(), width * 4);
                frame = turnedBack.data();
            }
            std::printf("%s %s %s\n", name.c_str(), time.c_str(), frameHash(frame, bytes).c_str());
            lib.endReadFrame(h);
            lib.nextFrame(h);
        }
    }
    lib.releaseInfoStore(h);
    return 0;
}
