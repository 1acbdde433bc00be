// Failing allocations, injected into the library's static test build: no
// record gives a null handle, no frame buffer a clean failure.

#include <gtest/gtest.h>

#include <cstddef>

#include "lorvantessima.h"

namespace {

// Allocations that fail from now on: 0 none, 1 the next one, 2 all.
int failing = 0;

}  // namespace

extern "C" int lorvantessimaAllocationFails(size_t)
{
    if (failing == 0)
        return 0;
    if (failing == 1)
        failing = 0;
    return 1;
}

namespace {

TEST(AllocationFailure, NoRecordGivesANullHandleAndStatus0)
{
    InfoStore *handle = reinterpret_cast<InfoStore *>(&failing);  // anything but null
    failing = 1;
    EXPECT_EQ(mfilter_initInfoStore(&handle), 0);
    EXPECT_EQ(handle, nullptr);
}

TEST(AllocationFailure, NoFrameBufferFailsTheOpenAndChangesNothing)
{
    InfoStore *handle = nullptr;
    ASSERT_EQ(mfilter_initInfoStore(&handle), 0);
    ASSERT_NE(handle, nullptr);
    mfilter_setParam(handle, "width", "4");
    mfilter_setParam(handle, "height", "2");
    failing = 1;
    EXPECT_EQ(mfilter_open(handle), -1);
    EXPECT_STREQ(mfilter_getLastError(handle), "lorvantessima: frame buffer could not be allocated");

    const uint8_t *frame = nullptr;
    int32_t stride = 0;
    static const uint8_t pixels[4 * 2 * 4] = {};
    ASSERT_EQ(mfilter_setInputImage(handle, 0, 0, 0, 4, 2, pixels, 16), 0);
    ASSERT_EQ(mfilter_setInputImage(handle, 1, 0, 0, 4, 2, pixels, 16), 0);
    EXPECT_EQ(mfilter_beginReadFrame(handle, 0, &frame, &stride), -1) << "still closed";

    EXPECT_EQ(mfilter_open(handle), 0) << "the next open may succeed";
    EXPECT_EQ(mfilter_beginReadFrame(handle, 0, &frame, &stride), 0);
    EXPECT_EQ(mfilter_releaseInfoStore(handle), 0);
}

}  // namespace
