/*
 * Reads rendered video files back through outside programs so that tests can compare them. Two
 * helpers ask ffprobe for packet or stream facts and one has it count frames by decoding. Others
 * run ffmpeg, melt and GStreamer through lumaFrames, which has each write raw 4:2:0 pictures into
 * the test's directory and cuts out their luma planes. The ffmpeg frames are the reference for the
 * other decoders. A failed run is recorded as a test failure and a value is still returned, so
 * callers check sizes before indexing.
 */
#include "spliced_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "run_tool.h"

// Each unit keeps its 00 00 01 in front and runs to the next one. The extra zero of a four-byte
// start code therefore ends the unit before it, and bytes ahead of the first start code are
// dropped. A file that cannot be opened gives no units.
std::vector<std::string> annexBUnits(const std::string &path)
{
    std::ifstream input(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    std::vector<size_t> starts;  // of each 00 00 01
    for (size_t i = 0; i + 3 < bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1)
            starts.push_back(i);
    std::vector<std::string> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t to = k + 1 < starts.size() ? starts[k + 1] : bytes.size();
        units.push_back(bytes.substr(starts[k], to - starts[k]));
    }
    return units;
}

long countedFrames(const std::string &file, const std::string &dir)
{
    const ToolRun probe = runProgram("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0",
                                                 "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", file},
                                     dir);
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    return std::atol(probe.out.c_str());
}

// In the stream's time base, in packet order. Reading ends at the first text that is not a number,
// such as N/A, so the result can be shorter than the packet count.
std::vector<long> decodeTimes(const std::string &file, const std::string &dir)
{
    const ToolRun probe = runProgram(
        "ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=dts", "-of", "csv=p=0", file},
        dir);
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    std::istringstream lines(probe.out);
    std::vector<long> dts;
    for (long t; lines >> t;)
        dts.push_back(t);
    return dts;
}

std::string probedVideo(const std::string &file, const std::string &entries, const std::string &dir)
{
    const ToolRun probe = runProgram(
        "ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", entries, "-of", "default=nw=1", file},
        dir);
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    return probe.out;
}

// "RAW" in an argument stands for the output file, named after the program, so a later run of that
// program in `dir` overwrites it. `luma` is the pixels in one picture and must not be 0, or the
// cutting loop would never end.
std::vector<std::string> lumaFrames(const std::string &program, std::vector<std::string> args,
                                    const std::string &dir, size_t luma)
{
    const std::string raw = program + ".yuv";
    for (std::string &arg : args)
        if (arg.find("RAW") != std::string::npos)
            arg.replace(arg.find("RAW"), 3, raw);
    // melt, on two loaded CPUs, now and then ends at once with status 0
    // having written nothing, or never ends: such a run (killed after two
    // minutes) is made again, up to three times.
    args.insert(args.begin(), {"-s", "KILL", "120", program});
    std::string bytes;
    for (int attempt = 0; attempt < 3 && bytes.empty(); ++attempt) {
        // A file left by an earlier run would otherwise pass for this run's output.
        std::filesystem::remove(std::filesystem::path(dir) / raw);
        const ToolRun run = runProgram("timeout", args, dir);
        // timeout's status when it had to send KILL: 137, retried without a test failure. After
        // three such runs no frames are returned.
        if (run.exitCode == 128 + 9)
            continue;
        EXPECT_EQ(run.exitCode, 0) << program << ": " << run.err;
        if (run.exitCode != 0)
            break;
        std::ifstream in(std::filesystem::path(dir) / raw, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> frames;
    // A 64x48 picture has 3072 luma bytes and takes 4608 with its chroma; an incomplete picture at
    // the end is left out.
    for (size_t at = 0; at + luma * 3 / 2 <= bytes.size(); at += luma * 3 / 2)
        frames.push_back(bytes.substr(at, luma));
    return frames;
}

std::vector<std::string> ffmpegFrames(const std::string &file, const std::string &dir, size_t luma)
{
    return lumaFrames("ffmpeg", {"-v", "error", "-y", "-i", file, "-f", "rawvideo", "-pix_fmt", "yuv420p", "RAW"},
                      dir, luma);
}

void expectEveryDecoderShowsEveryFrame(const std::string &file, const std::string &dir, size_t frames,
                                       const GstreamerDecoder &gstreamer, size_t luma)
{
    const std::vector<std::string> ffmpeg = ffmpegFrames(file, dir, luma);
    ASSERT_EQ(ffmpeg.size(), frames);
    // real_time=-1: melt's consumer drops frames it is late for by default,
    // on a loaded machine some or (seen on two CPUs) all of them.
    const std::vector<std::string> melt = lumaFrames(
        "melt", {"-quiet", file, "-consumer", "avformat:RAW", "f=rawvideo", "pix_fmt=yuv420p", "real_time=-1"}, dir,
        luma);
    ASSERT_EQ(melt.size(), frames);
    for (size_t i = 0; i < frames; ++i)
        EXPECT_TRUE(melt[i] == ffmpeg[i]) << "melt's frame " << i;
    const auto endsWith = [&](const std::string &end) {
        return file.size() > end.size() && file.compare(file.size() - end.size(), end.size(), end) == 0;
    };
    const char *demuxer = endsWith(".mkv") || endsWith(".webm") ? "matroskademux" : "qtdemux";
    const std::vector<std::string> shown = lumaFrames(
        "gst-launch-1.0",
        {"-q", "filesrc", "location=" + file, "!", demuxer, "!", gstreamer.parser, "!", gstreamer.decoder, "!",
         "video/x-raw,format=I420", "!", "filesink", "location=RAW"},
        dir, luma);
    ASSERT_EQ(shown.size(), frames);
    // Without `exact`, only the number of GStreamer's frames is checked.
    for (size_t i = 0; gstreamer.exact && i < frames; ++i)
        EXPECT_TRUE(shown[i] == ffmpeg[i]) << "GStreamer's frame " << i;
}

void expectCloseTo(const std::vector<std::string> &shown, const std::vector<std::string> &inFull)
{
    ASSERT_EQ(shown.size(), inFull.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        // The mean difference per pixel must stay under 2 levels: for 3072 pixels, a sum below
        // 6144. The casts matter where char is signed: 127 and 128 would otherwise differ by 255.
        long difference = 0;
        for (size_t k = 0; k < shown[i].size(); ++k)
            difference += std::abs(static_cast<uint8_t>(shown[i][k]) - static_cast<uint8_t>(inFull[i][k]));
        EXPECT_LT(static_cast<double>(difference) / static_cast<double>(shown[i].size()), 2.0) << "frame " << i;
    }
}
