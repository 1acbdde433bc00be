// Writes the hashes of the native library's frames over the table of
// frame_cases.txt, one line "name time hash" a frame: the reference that the
// WebAssembly builds' frames, under node and in Chromium, must equal.
//   frame_hashes frame_cases.txt > reference.txt
// Pictures, noise and hashes are made exactly as frame_cases.mjs makes them.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame_hash.h"
#include "support/filter_api.h"

namespace {

// Writes to stderr, which keeps the redirected reference on stdout free of anything but hash
// lines.
[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "frame_hashes: %s\n", what.c_str());
    std::exit(1);
}

// Turns a stride word into signed bytes: a leading '-' means bottom-up, and unless the rest is
// "packed", its first character is skipped and the number after it is added to width x 4. For
// width 10, "packed" gives 40, "+8" gives 48 and "-+8" gives -48.
int64_t strideBytes(const std::string &text, int32_t width)
{
    const bool bottomUp = text[0] == '-';
    const std::string body = bottomUp ? text.substr(1) : text;
    const int64_t magnitude = int64_t(width) * 4 + (body == "packed" ? 0 : std::stoll(body.substr(1)));
    return bottomUp ? -magnitude : magnitude;
}

void check(const FilterApi &api, InfoStore *h, int32_t status, const char *call)
{
    if (status != 0)
        fail(std::string(call) + ": " + api.getLastError(h));
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        fail("usage: frame_hashes frame_cases.txt");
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
        std::string name, stride0, stride1, duration;
        int32_t width = 0, height = 0;
        uint32_t seed0 = 0, seed1 = 0;
        // Skips blank lines and those whose first word starts with '#'.
        if (!(fields >> name) || name[0] == '#')
            continue;
        if (!(fields >> width >> height >> stride0 >> stride1 >> seed0 >> seed1 >> duration))
            fail("a line of the table lacks a field: " + line);

        std::vector<uint8_t> pixels[2];
        const uint8_t *top[2];
        int64_t strides[2] = {strideBytes(stride0, width), strideBytes(stride1, width)};
        const uint32_t seeds[2] = {seed0, seed1};
        for (int i = 0; i < 2; ++i) {
            // The distance from the first row in memory to the last. Width 10, height 3 and stride
            // -48 give 96, so the picture takes 96 + 40 = 136 bytes and its top row starts at byte
            // 96.
            const size_t rows = size_t(height - 1) * size_t(std::llabs(strides[i]));
            pixels[i] = noise(rows + size_t(width) * 4, seeds[i]);
            top[i] = pixels[i].data() + (strides[i] < 0 ? rows : 0);
        }

        // One instance serves the whole table, so it is closed before it gets new settings. On the
        // first line it has not been opened yet, and close must still return 0.
        check(lib, h, lib.close(h), "mfilter_close");
        check(lib, h, lib.setParam(h, "width", std::to_string(width).c_str()), "mfilter_setParam");
        check(lib, h, lib.setParam(h, "height", std::to_string(height).c_str()), "mfilter_setParam");
        check(lib, h, lib.setParam(h, "duration", duration.c_str()), "mfilter_setParam");
        for (int i = 0; i < 2; ++i)
            check(lib, h, lib.setInputImage(h, i, 0, 0, width, height, top[i], int32_t(strides[i])),
                  "mfilter_setInputImage");
        check(lib, h, lib.open(h), "mfilter_open");

        std::string time;
        // Whatever is left on the line is a list of times, of any length.
        while (fields >> time) {
            const uint8_t *frame = nullptr;
            int32_t frameStride = 0;
            check(lib, h, lib.beginReadFrame(h, std::strtod(time.c_str(), nullptr), &frame, &frameStride),
                  "mfilter_beginReadFrame");
            // Prints the time as the table spells it, not as a reformatted number, so that
            // reference lines can be compared as text. The frame is hashed before endReadFrame,
            // while it is still being read.
            std::printf("%s %s %s\n", name.c_str(), time.c_str(),
                        frameHash(frame, size_t(width) * size_t(height) * 4).c_str());
            lib.endReadFrame(h);
            lib.nextFrame(h);
        }
    }
    lib.releaseInfoStore(h);
    return 0;
}
