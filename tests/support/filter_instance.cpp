/*
 * Wraps one library handle, from creation to release, and forwards calls to it through the api()
 * table. Usually prepare sets sizes, duration and inputs and opens, begin fetches a frame into the
 * public members, and frameBytes copies it out.
 */
#include "filter_instance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "double_text.h"

FilterInstance::FilterInstance()
{
    // EXPECT, because gtest's ASSERT macros return from the function and can't be used in a
    // constructor.
    EXPECT_EQ(api().initInfoStore(&handle_), 0);
    EXPECT_NE(handle_, nullptr);
}

FilterInstance::~FilterInstance()
{
    EXPECT_EQ(api().releaseInfoStore(handle_), 0);
}

int32_t FilterInstance::set(const char *name, const char *value)
{
    return api().setParam(handle_, name, value);
}

void FilterInstance::setSize(int32_t width, int32_t height)
{
    EXPECT_EQ(set("width", std::to_string(width).c_str()), 0);
    EXPECT_EQ(set("height", std::to_string(height).c_str()), 0);
}

void FilterInstance::setDuration(double duration)
{
    char text[64];
    if (std::isinf(duration))  // the grammar has no word for infinity: it overflows into it
        std::strcpy(text, duration > 0 ? "1e999" : "-1e999");
    else  // an exact text, whatever the locale
        exactDoubleText(text, sizeof text, duration);
    EXPECT_EQ(set("duration", text), 0);
}

int32_t FilterInstance::setInput(int32_t index, const Picture &p)
{
    return api().setInputImage(handle_, index, 0, 0, p.width(), p.height(), p.top(), p.stride());
}

int32_t FilterInstance::open()
{
    return api().open(handle_);
}

int32_t FilterInstance::close()
{
    return api().close(handle_);
}

std::string FilterInstance::lastError() const
{
    return api().getLastError(handle_);
}

int32_t FilterInstance::begin(double time)
{
    return api().beginReadFrame(handle_, time, &frame, &stride);
}

std::vector<uint8_t> FilterInstance::frameBytes(int32_t width, int32_t height) const
{
    // Needs an earlier successful begin and the size that was set: it reads width x height x 4
    // bytes in one run, without using stride.
    return std::vector<uint8_t>(frame, frame + static_cast<size_t>(width) * height * 4);
}

void FilterInstance::prepare(const Picture &curtains, const Picture &background, double duration)
{
    setSize(background.width(), background.height());
    setDuration(duration);
    // A failed ASSERT leaves only prepare; the caller carries on and must check for itself, as
    // libraryFrame does.
    ASSERT_EQ(setInput(0, curtains), 0) << lastError();
    ASSERT_EQ(setInput(1, background), 0) << lastError();
    ASSERT_EQ(open(), 0) << lastError();
}
