// An input is opened once: every reader reads the one descriptor, so that
// a file replaced by name after it was opened cannot reach a later reader,
// and a pipe is read once however often it is named.

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "input/input_file.h"
#include "support/memory_budget.h"
#include "support/render_error.h"

namespace {

namespace fs = std::filesystem;

// A grey PGM picture of `width` x `height`: its size is in its header.
void writePgm(const std::string &path, int width, int height)
{
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << width << " " << height << "\n255\n" << std::string(static_cast<size_t>(width * height), '\x80');
}

class InputFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/lvr-input-file-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string in(const std::string &name) const { return dir_ + "/" + name; }

    // The picture's width as a reader of `file` finds it.
    static int widthRead(const InputFile &file)
    {
        const InputReader reader = file.read();
        return reader->streams[0]->codecpar->width;
    }

    std::string dir_;
    MemoryBudget budget_;
    DecoderAllowance allowance_{budget_, false};
};

TEST_F(InputFileTest, EveryReaderReadsTheOneDescriptorOpenedFirst)
{
    writePgm(in("a.pgm"), 2, 2);
    writePgm(in("b.pgm"), 4, 4);
    const int before = InputFile::descriptorsOpened();
    const InputFilePtr file = InputFile::open(in("a.pgm"), allowance_);
    EXPECT_EQ(widthRead(*file), 2);
    // Replaced by name, as an editor saving it would: the open input still
    // reads what it opened, reader after reader, each from its own start.
    fs::rename(in("b.pgm"), in("a.pgm"));
    const InputReader first = file->read(), second = file->read();
    EXPECT_EQ(first->streams[0]->codecpar->width, 2);
    EXPECT_EQ(second->streams[0]->codecpar->width, 2);
    EXPECT_EQ(InputFile::descriptorsOpened(), before + 1);
}

TEST_F(InputFileTest, APipeIsCopiedOnceHoweverOftenItIsNamed)
{
    writePgm(in("a.pgm"), 3, 2);
    ASSERT_EQ(mkfifo(in("fifo").c_str(), 0600), 0);
    std::thread writer([&] {
        std::ifstream from(in("a.pgm"), std::ios::binary);
        std::ofstream(in("fifo"), std::ios::binary) << from.rdbuf();
    });
    const int before = InputFile::descriptorsOpened();
    const InputFilePtr once = InputFile::open(in("fifo"), allowance_);
    writer.join();
    const InputFilePtr twice = InputFile::open(in("fifo"), allowance_);  // would block on a second read
    EXPECT_EQ(once, twice);
    EXPECT_EQ(InputFile::descriptorsOpened(), before + 1);
    EXPECT_EQ(widthRead(*twice), 3);
}

TEST_F(InputFileTest, WhatCannotBeOpenedIsRefusedByName)
{
    writePgm(in("a.pgm"), 2, 2);
    std::ofstream(in("text.txt")) << "no picture at all\n";
    const struct {
        std::string name, message;
    } cases[] = {
        {in("missing.png"), in("missing.png") + ": No such file or directory"},
        {dir_, dir_ + ": Is a directory"},
        {in("text.txt"), in("text.txt") + ": is neither a picture nor a video clip"},
    };
    for (const auto &c : cases) {
        try {
            InputFile::open(c.name, allowance_);
            ADD_FAILURE() << c.name << " opened";
        } catch (const RenderError &e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
