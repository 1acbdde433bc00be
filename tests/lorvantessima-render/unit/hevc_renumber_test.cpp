// x265's parameter sets given other ids and its slices rewritten to name
// them: the stream decodes to the very same frames, whatever the slice
// headers hold (wavefront entry points, weighted prediction, several
// slices a picture, clean random access pictures).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "smart/nal/hevc_parameter_sets.h"
#include "smart/nal/hevc_renumber.h"
#include "smart/nal/parameter_sets.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A path that cannot be opened gives an empty vector and no failure here, so both tests assert
// ffmpeg's exit code before they read its output.
Bytes readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The frames' MD5s as ffmpeg decodes `path` strictly.
std::string decodedFrames(const ScratchFolder &folder, const std::string &path)
{
    // Calls with the same folder share this file: `-y` overwrites it, and the sums must be in the
    // returned string before the next call.
    const std::string sums = folder / "sums.txt";
    const std::string command =
        "ffmpeg -v error -nostdin -y -xerror -i '" + path + "' -f framemd5 '" + sums + "'";
    // ASSERT returns from a void function only, so a failed decode is recorded here and the
    // function still returns what it can read.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::string frames;
    std::ifstream in(sums);
    // The '#' lines are the framemd5 header. What stays is one line a frame, which lets the caller
    // count frames by newlines.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            frames += line + "\n";
    return frames;
}

TEST(HevcRenumber, X265StreamsDecodeAlikeWithTheirSetsGivenOtherIds)
{
    const char *kParams[] = {
        "log-level=error",  // wavefronts (entry points), SAO, weighted P slices
        "log-level=error:no-wpp=1:weightb=1:bframes=4:b-pyramid=1:ref=4",
        "log-level=error:slices=3:no-sao=1",
        "log-level=error:keyint=8:min-keyint=8:open-gop=1",
        "log-level=error:keyint=8:no-open-gop=1:no-deblock=1:rc-lookahead=5",
    };
    for (const char *params : kParams) {
        SCOPED_TRACE(params);
        ScratchFolder folder;
        const std::string original = folder / "x265.hevc", renumbered = folder / "renumbered.hevc";
        const std::string command = "ffmpeg -v error -nostdin -y -f lavfi -i \"testsrc2=s=128x96:r=30,trim="
                                    "end_frame=30\" -pix_fmt yuv420p -c:v libx265 -x265-params '" +
                                    std::string(params) + "' '" + original + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const Bytes stream = readAll(original);
        // The ids differ from each other, so one kind written in place of another shows. They also
        // change lengths: a slice header names its picture set in Exp-Golomb code, where 0 takes
        // one bit and 9 takes seven (0001010), moving all the bits behind it.
        const hevc::SetIds to{3, 5, 9};

        std::vector<Bytes> sets;
        forEachNal(stream.data(), stream.size(), 0, [&](const uint8_t *nal, size_t size) {
            // Stops at three, so that a set sent again later in the stream is not taken for a
            // second one.
            if (hevc::codec().setKind(nal, size) >= 0 && sets.size() < 3)
                sets.emplace_back(nal, nal + size);
        });
        const std::optional<hevc::Renumbering> renumbering = hevc::Renumbering::of(sets, to);
        ASSERT_TRUE(renumbering) << "the sets are read";

        Bytes out;
        size_t slices = 0;
        bool whole = true;
        forEachNal(stream.data(), stream.size(), 0, [&](const uint8_t *nal, size_t size) {
            const bool set = hevc::codec().setKind(nal, size) >= 0;
            const std::optional<Bytes> unit = set ? renumbering->set(nal, size) : renumbering->unit(nal, size);
            if (!unit) {
                // Returning leaves only the lambda and the walk goes on to the next unit, so the
                // failure is kept in `whole` and asserted after the walk.
                whole = false;
                return;
            }
            // HEVC unit types below 32 carry slices; parameter sets start at 32.
            if (!set && hevc::nalType(nal, size) < 32) {
                ++slices;
                EXPECT_EQ(hevc::codec().pictureSetOfSlice(unit->data(), unit->size()), to.picture);
            }
            if (set) {
                // Indexed by setKind: 0 video, 1 sequence, 2 picture.
                const unsigned ids[] = {to.video, to.sequence, to.picture};
                EXPECT_EQ(hevc::codec().setId(unit->data(), unit->size()), ids[hevc::codec().setKind(nal, size)]);
            }
            // The start code by which the decoder finds the next unit.
            out.insert(out.end(), {0, 0, 0, 1});
            out.insert(out.end(), unit->begin(), unit->end());
        });
        ASSERT_TRUE(whole) << "every unit rewritten";
        EXPECT_GE(slices, 30u);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // ffmpeg opens it.
        std::ofstream(renumbered, std::ios::binary).write(reinterpret_cast<const char *>(out.data()),
                                                          static_cast<std::streamsize>(out.size()));
        const std::string frames = decodedFrames(folder, original);
        // Without this count, two decodes that both gave nothing would compare equal below.
        EXPECT_EQ(std::count(frames.begin(), frames.end(), '\n'), 30);
        EXPECT_EQ(decodedFrames(folder, renumbered), frames) << "the same frames";
    }
}

// A set the renumbering was not made of is refused, not rewritten wrongly.
TEST(HevcRenumber, RefusesSetsOfOtherIdsAndStreamsOfSeveralSets)
{
    ScratchFolder folder;
    const std::string original = folder / "x265.hevc";
    const std::string command = "ffmpeg -v error -nostdin -y -f lavfi -i \"testsrc2=s=128x96:r=30,trim=end_frame=2\" "
                                "-pix_fmt yuv420p -c:v libx265 -x265-params log-level=error '" + original + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Bytes stream = readAll(original);
    std::vector<Bytes> sets;
    forEachNal(stream.data(), stream.size(), 0, [&](const uint8_t *nal, size_t size) {
        if (hevc::codec().setKind(nal, size) >= 0 && sets.size() < 3)
            sets.emplace_back(nal, nal + size);
    });
    ASSERT_EQ(sets.size(), 3u);
    const std::optional<hevc::Renumbering> once = hevc::Renumbering::of(sets, {1, 2, 3});
    ASSERT_TRUE(once);
    for (const Bytes &set : once->sets())
        EXPECT_FALSE(once->set(set.data(), set.size())) << "its own output has other ids";
    std::vector<Bytes> doubled = sets;
    // Even a byte-for-byte copy of the picture set counts as a second one.
    doubled.push_back(sets[2]);
    EXPECT_FALSE(hevc::Renumbering::of(doubled, {1, 2, 3})) << "two picture sets";
    // The video set id is a four-bit field, so 16 is the first value that does not fit.
    EXPECT_FALSE(hevc::Renumbering::of(sets, {16, 2, 3})) << "a video set id past 15";

    // A slice or set cut short anywhere is refused or rewritten, and never
    // read past its end (the sanitizer build reads every cut).
    size_t refused = 0;
    forEachNal(stream.data(), stream.size(), 0, [&](const uint8_t *nal, size_t size) {
        // A unit of 10 bytes is cut to 0 through 9 bytes, and a long one to 0 through 63, so the
        // whole unit is not among the cuts.
        for (size_t cut = 0; cut < std::min<size_t>(size, 64); ++cut) {
            // The cut gets a buffer of its own: a read past its end then leaves the allocation,
            // where a shorter size over `stream` would still land on valid bytes.
            const Bytes part(nal, nal + cut);
            // Asked of the whole unit, since a cut of 0 or 1 bytes lacks the two-byte header that
            // holds the type.
            const bool set = hevc::codec().setKind(nal, size) >= 0;
            const std::optional<Bytes> unit =
                set ? once->set(part.data(), part.size()) : once->unit(part.data(), part.size());
            refused += !unit;
        }
    });
    // Only some refusals are required, because a cut behind the slice header may still be
    // rewritten.
    EXPECT_GT(refused, 0u);
}

}  // namespace
