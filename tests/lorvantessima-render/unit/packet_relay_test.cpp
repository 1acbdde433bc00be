// The sound of a Matroska or MPEG-TS clip, read through the relay of the
// packets its video's reader passes by, is the sound its own reader gets
// alone, frame for frame and byte for byte: whichever of the two readers
// runs ahead, where the video's reader seeks, stops half-way or keeps more
// than the relay holds, and where a parser cuts the container's packets.

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "input/input_file.h"
#include "input/stream_decoder.h"
#include "scratch_folder.h"
#include "support/memory_budget.h"

namespace {

// One stream of an input decoded: the video through a reader of all, the
// sound through a reader of it alone.
struct Decoding {
    InputReader reader;
    std::unique_ptr<StreamDecoder> decoder;
    FramePtr frame{av_frame_alloc()};

    Decoding(const InputFile &file, AVMediaType type)
    {
        reader = type == AVMEDIA_TYPE_AUDIO ? file.readSparse() : file.read();
        const int video = av_find_best_stream(reader.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const int stream = av_find_best_stream(reader.get(), type, -1, type == AVMEDIA_TYPE_AUDIO ? video : -1,
                                               nullptr, 0);
        EXPECT_GE(stream, 0);
        if (type == AVMEDIA_TYPE_AUDIO) {
            for (unsigned i = 0; i < reader->nb_streams; ++i)
                if (static_cast<int>(i) != stream)
                    reader->streams[i]->discard = AVDISCARD_ALL;
            EXPECT_FALSE(reader.readOnly(stream)) << "the sound's reader reads the video's bytes too";
        }
        const AVCodec *codec = nullptr;
        CodecContextPtr context = newDecoder(*reader->streams[stream], codec, file.name());
        EXPECT_EQ(avcodec_open2(context.get(), codec, nullptr), 0);
        decoder = std::make_unique<StreamDecoder>(reader, stream, std::move(context));
    }

    // The next frame, its time and its bytes; empty at the end.
    std::string next()
    {
        if (!decoder->next(*frame, [](int) {}))
            return "";
        std::string bytes = std::to_string(frame->pts) + ":";
        for (int plane = 0; plane < AV_NUM_DATA_POINTERS && frame->buf[plane]; ++plane)
            bytes.append(reinterpret_cast<const char *>(frame->buf[plane]->data), frame->buf[plane]->size);
        return bytes;
    }

    // Up to `n` frames; fewer at the end.
    std::vector<std::string> take(size_t n)
    {
        std::vector<std::string> frames;
        while (frames.size() < n) {
            std::string each = next();
            if (each.empty())
                break;
            frames.push_back(std::move(each));
        }
        return frames;
    }
};

void append(std::vector<std::string> &to, const std::vector<std::string> &more)
{
    to.insert(to.end(), more.begin(), more.end());
}

constexpr size_t kAll = 1u << 30;

// How the video's reader and the sound's take turns; the sound read.
struct Turns {
    const char *what;
    std::function<std::vector<std::string>(Decoding &video, Decoding &sound)> run;
};

const Turns kTurns[] = {
    {"the video read whole first",
     [](Decoding &video, Decoding &sound) {
         video.take(kAll);
         return sound.take(kAll);
     }},
    {"the sound ahead, then behind",
     [](Decoding &video, Decoding &sound) {
         std::vector<std::string> got = sound.take(40);
         video.take(kAll);
         append(got, sound.take(kAll));
         return got;
     }},
    {"the two in step",
     [](Decoding &video, Decoding &sound) {
         std::vector<std::string> got;
         for (;;) {
             const bool more = !video.take(3).empty();
             const std::vector<std::string> some = sound.take(4);
             append(got, some);
             if (!more && some.empty())
                 return got;
         }
     }},
    {"the video seeking back half-way",
     [](Decoding &video, Decoding &sound) {
         video.take(30);
         std::vector<std::string> got = sound.take(10);
         EXPECT_GE(av_seek_frame(video.reader.get(), video.decoder->stream(), 0, AVSEEK_FLAG_BACKWARD), 0);
         video.decoder->restart();
         video.take(kAll);
         append(got, sound.take(kAll));
         return got;
     }},
    {"the video stopping half-way",
     [](Decoding &video, Decoding &sound) {
         video.take(40);
         video.decoder.reset();
         return sound.take(kAll);
     }},
};

TEST(PacketRelayTest, TheSoundTakenIsTheSoundReadAlone)
{
    const struct {
        const char *what, *file, *encode;
    } kinds[] = {
        {"AAC in Matroska", "aac.mkv", "-c:a aac"},
        {"AAC in MPEG-TS, cut by its parser", "aac.ts", "-c:a aac"},
        // 1.5 MB of sound: more than the relay keeps while the video runs ahead.
        {"PCM in Matroska", "pcm.mkv", "-c:a pcm_s16le"},
        {"MP2 in MPEG-TS", "mp2.ts", "-c:a mp2"},
    };
    ScratchFolder folder;
    MemoryBudget budget;
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.what);
        const std::string path = folder / kind.file;
        const std::string command = std::string("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=160x120:r=25:d=8 ") +
                                    "-f lavfi -i sine=f=440:d=8:sample_rate=48000 -ac 2 -c:v libx264 -preset ultrafast "
                                    "-g 25 -pix_fmt yuv420p " + kind.encode + " '" + path + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::vector<std::string> alone;
        {
            const InputFilePtr file = InputFile::open(path, DecoderAllowance(budget, false));
            Decoding sound(*file, AVMEDIA_TYPE_AUDIO);
            alone = sound.take(kAll);
        }
        ASSERT_GT(alone.size(), 100u);
        for (const Turns &turns : kTurns) {
            SCOPED_TRACE(turns.what);
            const InputFilePtr file = InputFile::open(path, DecoderAllowance(budget, false));
            Decoding sound(*file, AVMEDIA_TYPE_AUDIO);
            Decoding video(*file, AVMEDIA_TYPE_VIDEO);
            const std::vector<std::string> got = turns.run(video, sound);
            EXPECT_EQ(got.size(), alone.size());
            EXPECT_TRUE(got == alone);
        }
    }
}

}  // namespace
