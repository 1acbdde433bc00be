// A copied H.264 clip's parameter sets given other ids and its slices
// rewritten to name them: the stream decodes to the very same frames,
// whatever its slice headers hold (CABAC and CAVLC, B-frames, weighted
// prediction, interlaced macroblock pairs, several slices a picture), and
// what is not read is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "smart/nal/h264_parameter_sets.h"
#include "smart/nal/h264_renumber.h"
#include "smart/nal/nal_bits.h"
#include "smart/nal/parameter_sets.h"
#include "smart/nal/rbsp_bits.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeAll(const std::string &path, const Bytes &bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// x264's Annex B stream of 30 numbered frames, `options` its own.
Bytes x264Stream(const ScratchFolder &folder, const std::string &options, const std::string &pixels = "yuv420p")
{
    const std::string path = folder / "x264.h264";
    const std::string command = "ffmpeg -v error -nostdin -y -f lavfi -i \"testsrc2=s=128x96:r=30,trim=end_frame=30\" "
                                "-pix_fmt " + pixels + " -c:v libx264 " + options + " '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return readAll(path);
}

// The stream's first sequence and picture set.
std::vector<Bytes> firstSets(const Bytes &stream)
{
    std::vector<Bytes> sets;
    forEachNal(stream.data(), stream.size(), 0, [&](const uint8_t *nal, size_t size) {
        const int kind = h264::codec().setKind(nal, size);
        if (kind >= 0 && std::none_of(sets.begin(), sets.end(), [&](const Bytes &set) {
                return h264::codec().setKind(set.data(), set.size()) == kind;
            }))
            sets.emplace_back(nal, nal + size);
    });
    return sets;
}

// The frames' MD5s as ffmpeg decodes `stream` strictly; empty where it
// fails to.
std::string decodedFrames(const ScratchFolder &folder, const Bytes &stream)
{
    const std::string path = folder / "decoded.h264", sums = folder / "sums.txt";
    writeAll(path, stream);
    const std::string command =
        "ffmpeg -v quiet -nostdin -y -xerror -i '" + path + "' -f framemd5 '" + sums + "'";
    if (std::system(command.c_str()) != 0)
        return "";
    std::string frames;
    std::ifstream in(sums);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            frames += line + "\n";
    return frames;
}

// `stream` with each unit as `rewrite` gives it; false where one is refused.
bool rewritten(const Bytes &stream, const std::function<std::optional<Bytes>(const uint8_t *, size_t)> &rewrite,
               Bytes &out)
{
    bool whole = true;
    forEachNal(stream.data(), stream.size(), 0, [&](const uint8_t *nal, size_t size) {
        const std::optional<Bytes> unit = rewrite(nal, size);
        if (!unit) {
            whole = false;
            return;
        }
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), unit->begin(), unit->end());
    });
    return whole;
}

// `stream` with its sets and every other unit as `renumbering` gives them.
bool renumberedWhole(const Bytes &stream, const h264::Renumbering &renumbering, Bytes &out)
{
    return rewritten(stream,
                     [&](const uint8_t *nal, size_t size) {
                         return h264::codec().setKind(nal, size) >= 0 ? renumbering.set(nal, size)
                                                                      : renumbering.unit(nal, size);
                     },
                     out);
}

// Given back their first ids, the renumbered stream is the original byte
// for byte: nothing but the ids changed, and no bit was lost or added.
void expectRenumberedBackToTheOriginal(const Bytes &renumbered, const Bytes &original)
{
    const std::optional<h264::Renumbering> back = h264::Renumbering::of(firstSets(renumbered), {0, 0});
    ASSERT_TRUE(back);
    Bytes again;
    ASSERT_TRUE(renumberedWhole(renumbered, *back, again));
    const auto unitsOf = [](const Bytes &stream) {
        std::vector<Bytes> units;
        forEachNal(stream.data(), stream.size(), 0,
                   [&](const uint8_t *nal, size_t size) { units.emplace_back(nal, nal + size); });
        return units;
    };
    const std::vector<Bytes> given = unitsOf(again), own = unitsOf(original);
    ASSERT_EQ(given.size(), own.size());
    for (size_t i = 0; i < own.size(); ++i)
        EXPECT_TRUE(given[i] == own[i]) << "unit " << i << " given its ids back";
}

bool isSlice(const uint8_t *nal) { return (nal[0] & 0x1f) == 1 || (nal[0] & 0x1f) == h264::kIdrSlice; }

TEST(H264Renumber, X264StreamsDecodeAlikeWithTheirSetsGivenOtherIds)
{
    struct Case {
        const char *options, *pixels;
    };
    const Case kCases[] = {
        {"-preset medium", "yuv420p"},  // CABAC, B-pyramid, weighted P slices
        {"-profile:v baseline", "yuv420p"},  // CAVLC, P slices only
        {"-x264-params cabac=0:bframes=3:weightb=1:weightp=2:ref=4", "yuv420p"},  // CAVLC with B-frames
        {"-x264-params slices=4:bframes=2", "yuv420p"},
        {"-x264-params cabac=0:slices=4", "yuv420p"},
        {"-x264-params interlaced=1:bframes=2", "yuv420p"},  // macroblock pairs (frame_mbs_only_flag 0)
        {"-x264-params cabac=0:interlaced=1:tff=1", "yuv420p"},
        {"-x264-params weightb=1:weightp=2:b-pyramid=normal:ref=5:keyint=8:open-gop=1", "yuv420p"},
        {"-x264-params no-deblock=1:keyint=5", "yuv420p"},
        {"-preset fast", "yuv444p"},  // High 4:4:4, its chroma weights
        {"-preset ultrafast", "yuv420p"},  // no deblocking control, no B-frames
    };
    // New ids whose codes are longer than 0's, so that every bit after
    // them moves.
    const h264::SetIds to{3, 9};
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.options + std::string(" ") + c.pixels);
        ScratchFolder folder;
        const Bytes stream = x264Stream(folder, c.options, c.pixels);
        const std::optional<h264::Renumbering> renumbering = h264::Renumbering::of(firstSets(stream), to);
        ASSERT_TRUE(renumbering) << "the sets are read";

        Bytes out;
        size_t slices = 0;
        ASSERT_TRUE(rewritten(stream,
                              [&](const uint8_t *nal, size_t size) -> std::optional<Bytes> {
                                  const int kind = h264::codec().setKind(nal, size);
                                  const std::optional<Bytes> unit =
                                      kind >= 0 ? renumbering->set(nal, size) : renumbering->unit(nal, size);
                                  if (unit && kind >= 0) {
                                      EXPECT_EQ(h264::codec().setId(unit->data(), unit->size()),
                                                kind == 0 ? to.sequence : to.picture);
                                  }
                                  if (unit && kind == 1) {
                                      EXPECT_EQ(h264::codec().sequenceSetOfPictureSet(unit->data(), unit->size()),
                                                to.sequence);
                                  }
                                  if (unit && isSlice(nal)) {
                                      ++slices;
                                      EXPECT_EQ(h264::codec().pictureSetOfSlice(unit->data(), unit->size()),
                                                to.picture);
                                  }
                                  return unit;
                              },
                              out))
            << "every unit rewritten";
        EXPECT_GE(slices, 30u);
        expectRenumberedBackToTheOriginal(out, stream);
        const std::string frames = decodedFrames(folder, stream);
        EXPECT_EQ(std::count(frames.begin(), frames.end(), '\n'), 30);
        EXPECT_EQ(decodedFrames(folder, out), frames) << "the same frames";
    }
}

// The header's end is where a CABAC slice's alignment starts: a header
// written again one bit short of it (its last bit taken for alignment)
// decodes otherwise, so the length read is the one that matters.
TEST(H264Renumber, AHeaderWrittenOneBitShortDecodesOtherwise)
{
    for (const char *options : {"-preset medium", "-x264-params slices=4:interlaced=1"}) {
        SCOPED_TRACE(options);
        ScratchFolder folder;
        const Bytes stream = x264Stream(folder, options);
        const std::vector<Bytes> sets = firstSets(stream);
        ASSERT_EQ(sets.size(), 2u);
        const std::optional<h264::SliceSyntax> syntax = h264::sliceSyntaxOf(sets[0], sets[1]);
        ASSERT_TRUE(syntax && syntax->cabac);
        const auto headerCut = [&](int shortBy) {
            Bytes out;
            EXPECT_TRUE(rewritten(stream,
                                  [&](const uint8_t *nal, size_t size) -> std::optional<Bytes> {
                                      if (!isSlice(nal))
                                          return Bytes(nal, nal + size);
                                      const std::optional<size_t> end = h264::sliceHeaderEnd(nal, size, *syntax);
                                      if (!end)
                                          return std::nullopt;
                                      const Bytes rbsp = unescapedPayload(nal + 1, size - 1);
                                      RbspWriter header;
                                      header.copy(rbsp, 0, *end - static_cast<size_t>(shortBy));
                                      while (header.size() % 8)
                                          header.bit(1);
                                      Bytes payload = header.bytes();
                                      payload.insert(payload.end(), rbsp.begin() + static_cast<long>((*end + 7) / 8),
                                                     rbsp.end());
                                      Bytes unit{nal[0]};
                                      const Bytes escaped = escapedPayload(payload);
                                      unit.insert(unit.end(), escaped.begin(), escaped.end());
                                      return unit;
                                  },
                                  out));
            return decodedFrames(folder, out);
        };
        const std::string frames = decodedFrames(folder, stream);
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(headerCut(0), frames) << "the header as read";
        EXPECT_NE(headerCut(1), frames) << "one bit short";
    }
}

// A CABAC slice may end in cabac_zero_words (00 00 03 each, escaped):
// the renumbered slice keeps them, its last emulation prevention byte too,
// and decodes alike.
TEST(H264Renumber, KeepsACabacSlicesZeroWords)
{
    ScratchFolder folder;
    const Bytes stream = x264Stream(folder, "-preset medium");
    Bytes padded;
    ASSERT_TRUE(rewritten(stream,
                          [&](const uint8_t *nal, size_t size) {
                              Bytes unit(nal, nal + size);
                              if (isSlice(nal))
                                  unit.insert(unit.end(), {0, 0, 3, 0, 0, 3});
                              return std::optional<Bytes>(unit);
                          },
                          padded));
    const std::optional<h264::Renumbering> renumbering = h264::Renumbering::of(firstSets(stream), {2, 2});
    ASSERT_TRUE(renumbering);
    Bytes out;
    ASSERT_TRUE(rewritten(padded,
                          [&](const uint8_t *nal, size_t size) {
                              std::optional<Bytes> unit = renumbering->unit(nal, size);
                              if (unit && isSlice(nal)) {
                                  EXPECT_TRUE(unit->size() > 7 &&
                                              std::equal(unit->end() - 7, unit->end(), nal + size - 7));
                              }
                              return unit;
                          },
                          out));
    const std::vector<Bytes> sets = firstSets(out);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(h264::codec().setId(sets[0].data(), sets[0].size()), 0u) << "the original sets, not rewritten here";
    Bytes renumberedSets;
    for (const Bytes &set : renumbering->sets()) {
        renumberedSets.insert(renumberedSets.end(), {0, 0, 0, 1});
        renumberedSets.insert(renumberedSets.end(), set.begin(), set.end());
    }
    Bytes slicesOnly = renumberedSets;
    forEachNal(out.data(), out.size(), 0, [&](const uint8_t *nal, size_t size) {
        if (h264::codec().setKind(nal, size) < 0) {
            slicesOnly.insert(slicesOnly.end(), {0, 0, 0, 1});
            slicesOnly.insert(slicesOnly.end(), nal, nal + size);
        }
    });
    EXPECT_EQ(decodedFrames(folder, slicesOnly), decodedFrames(folder, padded));
}

// What is not read is refused, not rewritten wrongly: sets of other ids,
// several of a kind, ids past their range, a buffering period (which names
// the sequence set), units cut short.
TEST(H264Renumber, RefusesWhatItDoesNotRead)
{
    ScratchFolder folder;
    const Bytes stream = x264Stream(folder, "-preset medium");
    const std::vector<Bytes> sets = firstSets(stream);
    ASSERT_EQ(sets.size(), 2u);
    const std::optional<h264::Renumbering> once = h264::Renumbering::of(sets, {1, 2});
    ASSERT_TRUE(once);
    for (const Bytes &set : once->sets())
        EXPECT_FALSE(once->set(set.data(), set.size())) << "its own output has other ids";
    std::vector<Bytes> doubled = sets;
    doubled.push_back(sets[1]);
    EXPECT_FALSE(h264::Renumbering::of(doubled, {1, 2})) << "two picture sets";
    EXPECT_FALSE(h264::Renumbering::of({sets[0]}, {1, 2})) << "no picture set";
    EXPECT_FALSE(h264::Renumbering::of(sets, {32, 2})) << "a sequence set id past 31";
    EXPECT_FALSE(h264::Renumbering::of(sets, {1, 256})) << "a picture set id past 255";
    // The extended profile (data partitions) and the scalable and multiview
    // ones, whose syntax is not read.
    for (uint8_t profile : {88, 83, 118, 128}) {
        Bytes other = sets[0];
        other[1] = profile;
        EXPECT_FALSE(h264::Renumbering::of({other, sets[1]}, {1, 2})) << "profile " << int(profile);
    }

    // A slice naming another picture set.
    Bytes renumbered;
    ASSERT_TRUE(rewritten(stream, [&](const uint8_t *nal, size_t size) { return once->unit(nal, size); }, renumbered));
    size_t refusedSlices = 0;
    forEachNal(renumbered.data(), renumbered.size(), 0, [&](const uint8_t *nal, size_t size) {
        refusedSlices += isSlice(nal) && !once->unit(nal, size);
    });
    EXPECT_GE(refusedSlices, 30u);

    // The units a scalable or multiview stream adds, and data partitions.
    for (uint8_t type : {2, 3, 4, 14, 15, 20, 21}) {
        const Bytes unit{static_cast<uint8_t>(0x60 | type), 0x80, 0x40};
        EXPECT_FALSE(once->unit(unit.data(), unit.size())) << "type " << int(type);
    }

    // A set or slice cut short anywhere is refused or rewritten, and never
    // read past its end (the sanitizer build reads every cut).
    size_t refused = 0;
    forEachNal(stream.data(), stream.size(), 0, [&](const uint8_t *nal, size_t size) {
        for (size_t cut = 0; cut < std::min<size_t>(size, 64); ++cut) {
            const Bytes part(nal, nal + cut);
            const bool set = h264::codec().setKind(nal, size) >= 0;
            const std::optional<Bytes> unit =
                set ? once->set(part.data(), part.size()) : once->unit(part.data(), part.size());
            refused += !unit;
        }
    });
    EXPECT_GT(refused, 0u);
}

// The sequence set id a buffering period names, in each SEI unit that
// holds one.
std::vector<unsigned> bufferingPeriodSets(const Bytes &stream)
{
    std::vector<unsigned> ids;
    forEachNal(stream.data(), stream.size(), 0, [&](const uint8_t *nal, size_t size) {
        if ((nal[0] & 0x1f) != 6)
            return;
        const Bytes rbsp = unescapedPayload(nal + 1, size - 1);
        for (size_t at = 0; at + 2 < rbsp.size() && rbsp[at] != 0x80;) {
            size_t type = 0, length = 0;
            while (rbsp[at] == 0xff)
                type += 255, ++at;
            type += rbsp[at++];
            while (rbsp[at] == 0xff)
                length += 255, ++at;
            length += rbsp[at++];
            if (type == 0) {
                const Bytes payload(rbsp.begin() + static_cast<long>(at), rbsp.end());
                ids.push_back(RbspReader(payload).ue());
            }
            at += length;
        }
    });
    return ids;
}

// A buffering period names its sequence set (its first number, before
// delays whose lengths the set's decoder models give): it is written anew,
// and the stream decodes alike.
TEST(H264Renumber, BufferingPeriodsNameTheNewSequenceSet)
{
    for (const char *options : {"-b:v 300k -x264-params nal-hrd=vbr:vbv-maxrate=400:vbv-bufsize=800",
                                "-b:v 300k -profile:v baseline -x264-params nal-hrd=cbr:vbv-maxrate=300:vbv-bufsize=600"}) {
        SCOPED_TRACE(options);
        ScratchFolder folder;
        const Bytes stream = x264Stream(folder, options);
        ASSERT_FALSE(bufferingPeriodSets(stream).empty());
        const std::optional<h264::Renumbering> renumbering = h264::Renumbering::of(firstSets(stream), {7, 7});
        ASSERT_TRUE(renumbering);
        Bytes out;
        ASSERT_TRUE(renumberedWhole(stream, *renumbering, out));
        expectRenumberedBackToTheOriginal(out, stream);
        const std::vector<unsigned> before = bufferingPeriodSets(stream), after = bufferingPeriodSets(out);
        EXPECT_EQ(after.size(), before.size());
        EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](unsigned id) { return id == 7; }));
        const std::string frames = decodedFrames(folder, stream);
        EXPECT_EQ(std::count(frames.begin(), frames.end(), '\n'), 30);
        EXPECT_EQ(decodedFrames(folder, out), frames);
        // The decoder reads the periods: one naming no set it has is an
        // error it reports.
        const std::string log = folder / "log.txt", path = folder / "renumbered.h264";
        writeAll(path, out);
        const std::string command = "ffmpeg -v error -nostdin -i '" + path + "' -f null - 2>'" + log + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const Bytes said = readAll(log);
        EXPECT_EQ(std::string(said.begin(), said.end()), "");
    }
}

// Slice groups change a slice header's syntax: their picture sets are
// refused. The set is x264's with num_slice_groups_minus1 made 1.
TEST(H264Renumber, RefusesSliceGroups)
{
    ScratchFolder folder;
    const std::vector<Bytes> sets = firstSets(x264Stream(folder, "-profile:v baseline"));
    ASSERT_EQ(sets.size(), 2u);
    const Bytes rbsp = unescapedPayload(sets[1].data() + 1, sets[1].size() - 1);
    RbspReader r(rbsp);
    r.ue(), r.ue(), r.bit(), r.bit();
    const size_t groupsAt = r.position();
    ASSERT_EQ(r.ue(), 0u);
    RbspWriter grouped;
    grouped.copy(rbsp, 0, groupsAt);
    grouped.ue(1);        // two slice groups
    grouped.ue(0);        // slice_group_map_type 0: interleaved runs
    grouped.ue(0), grouped.ue(0);
    grouped.copy(rbsp, groupsAt + 1, rbsp.size() * 8);
    Bytes picture{sets[1][0]};
    picture.insert(picture.end(), grouped.bytes().begin(), grouped.bytes().end());
    ASSERT_TRUE(h264::Renumbering::of(sets, {1, 1}));
    EXPECT_FALSE(h264::Renumbering::of({sets[0], picture}, {1, 1}));
}

}  // namespace
