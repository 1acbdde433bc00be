// The instance's life through the loaded library: parameters,
// registration, open and close, the error text, and every misuse a host
// can commit.

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "support/curtain_model.h"
#include "support/filter_instance.h"
#include "support/messages.h"

namespace {

// Drives filter instances through the library's function table, mostly by way of the
// FilterInstance helper, and checks status, error text and frame bytes, the last often against a
// model. A frame needs sizes set first, then both pictures registered at those sizes and the
// instance opened, in either order; begin then composes into the instance's buffer. Calls that
// fail return -1 and leave the earlier registrations, buffer and frame in place. The error text
// stays until another failure replaces it, so tests of a message mostly start from a fresh
// instance.
TEST(Instance, NewInstance)
{
    FilterInstance f;
    EXPECT_EQ(api().getInputCount(f.handle()), 2);
    EXPECT_EQ(api().getInputCount(nullptr), 2);
    EXPECT_EQ(f.lastError(), "") << "empty until the first failure";
    // No size has been set yet, so there is nothing to open; the message is the same one a
    // negative size gives.
    EXPECT_EQ(f.open(), -1);
    EXPECT_EQ(f.lastError(), kOpenMessage);
    // Ending a frame and moving to the next succeed even on an instance that never opened.
    EXPECT_EQ(api().endReadFrame(f.handle()), 0);
    EXPECT_EQ(api().nextFrame(f.handle()), 0);
}

// A host may fetch the text pointer once and keep it: the address is the same before a failure,
// after it and after later successes, and success does not clear the text.
TEST(Instance, ErrorTextKeepsItsAddressAndOutlivesSuccesses)
{
    FilterInstance f;
    const char *before = api().getLastError(f.handle());
    EXPECT_EQ(f.open(), -1);
    EXPECT_EQ(api().getLastError(f.handle()), before);
    f.setSize(2, 2);
    Picture p(2, 2);
    EXPECT_EQ(f.setInput(0, p), 0);
    // Opening needs the sizes but not both pictures; input 1 is still unregistered here.
    EXPECT_EQ(f.open(), 0);
    EXPECT_EQ(f.close(), 0);
    EXPECT_EQ(api().getLastError(f.handle()), before);
    EXPECT_EQ(f.lastError(), kOpenMessage);
}

// An unknown name is ignored with status 0 rather than refused, and so is a null name or value.
// Had a near miss such as "widt" or "Width" been accepted, width would now be 9 and the 8-wide
// picture below would fail its dimension check.
TEST(Parameters, NamesMatchExactly)
{
    FilterInstance f;
    f.setSize(8, 2);
    for (const char *name : {"Width", "width ", " width", "WIDTH", "widt", "widths", ""})
        EXPECT_EQ(f.set(name, "9"), 0) << name;
    EXPECT_EQ(f.set(nullptr, "9"), 0);
    EXPECT_EQ(f.set("width", nullptr), 0);
    EXPECT_EQ(f.setInput(0, Picture(8, 2)), 0) << "width is still 8: " << f.lastError();
    EXPECT_EQ(f.lastError(), "") << "setting a parameter never writes the error text";
}

// The value texts reach the fields as the grammar reads them: the sizes
// through the dimension check of a registration.
TEST(Parameters, SizeTexts)
{
    // A size is the whole number at the start of the text, after optional blanks and a sign;
    // reading stops at the first character that does not fit. So "12.75" gives 12, "2.5e1" gives 2
    // because the exponent is not applied, "0x20" gives 0, and a text without leading digits gives
    // 0.
    struct Case {
        const char *text;
        int32_t value;
    } cases[] = {
        {"640", 640},     {"640px", 640}, {"   480", 480}, {"+7", 7},     {"-5", -5},
        {"12.75", 12},    {".5", 0},      {"2.5e1", 2},   {"2.5d1", 2},  {"1e", 1},
        {"1.5+3", 1},     {"1,5", 1},     {"0x20", 0},    {"inf", 0},    {"abc", 0},
        {"", 0},          {"\t\n\v\f\r 3", 3},
    };
    for (const Case &c : cases) {
        FilterInstance f;
        EXPECT_EQ(f.set("width", c.text), 0);
        EXPECT_EQ(f.set("height", c.text), 0);
        // Registration succeeds only if both sizes equal the fields, which is how the parsed value
        // is observed, even -5. The picture is a two-byte string, far smaller than 640 x 640, so
        // registering must not read any pixels.
        EXPECT_EQ(api().setInputImage(f.handle(), 0, 0, 0, c.value, c.value, "x", 4), 0)
            << '"' << c.text << "\" should read as " << c.value << ": " << f.lastError();
    }
}

TEST(Parameters, DurationIsReadWithADecimalPointInAnyLocale)
{
    // A comma-decimal locale must not change how "12.75" reads.
    const char *locales[] = {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "de-DE"};
    // Locale names differ between systems, and setlocale returns null for one that is not
    // installed, so the first that works is taken.
    const char *chosen = nullptr;
    for (const char *name : locales)
        if ((chosen = std::setlocale(LC_ALL, name)))
            break;
    ASSERT_NE(chosen, nullptr) << "no comma-decimal locale is installed";

    // Width 100 at time 6.375: duration 12.75 gives q = 25 (opening 25),
    // 12 would give 26.56, and 12,75 read as 12 too.
    Picture curtains(100, 1), background(100, 1);
    curtains.fillNoise(1);
    background.fillNoise(2);
    FilterInstance f;
    f.setSize(100, 1);
    EXPECT_EQ(f.set("duration", "12.75"), 0);
    ASSERT_EQ(f.setInput(0, curtains), 0);
    ASSERT_EQ(f.setInput(1, background), 0);
    ASSERT_EQ(f.open(), 0);
    ASSERT_EQ(f.begin(6.375), 0);
    // Reset only after the duration was set and the frame composed, so that both steps ran under
    // the comma locale. The setting is process-wide and would otherwise carry over into later
    // tests.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(f.frameBytes(100, 1), modelFrame(curtains, background, 25));
}

TEST(Registration, ChecksInOrder)
{
    // Rows with several faults fix the order of the checks: index, then dimensions, then the null
    // picture. The fourth row has both a wrong width and a null picture and must report the
    // dimensions.
    const Picture right(4, 3);
    struct Case {
        int32_t index, width, height;
        bool null;
        const char *message;
    } cases[] = {
        {2, 4, 3, false, kIndexMessage},
        {-1, 4, 3, false, kIndexMessage},
        {2, 5, 3, true, kIndexMessage},  // the index is checked first
        {0, 5, 3, true, kDimensionsMessage},
        {1, 4, 2, false, kDimensionsMessage},
        {1, 4, 3, true, kNullImageMessage},
    };
    for (const Case &c : cases) {
        // A new instance per row, so the message can only come from this one call.
        FilterInstance f;
        f.setSize(4, 3);
        EXPECT_EQ(api().setInputImage(f.handle(), c.index, 0, 0, c.width, c.height,
                                      c.null ? nullptr : right.top(), 16),
                  -1);
        EXPECT_EQ(f.lastError(), c.message)
            << "index " << c.index << ", " << c.width << "x" << c.height;
    }

    FilterInstance unset;
    // A 0 x 0 picture does not pass for "no size yet": a size has to be set to 0 before it
    // matches.
    EXPECT_EQ(unset.setInput(0, Picture(0, 0)), -1) << "sizes compare equal to the unset -1";
    EXPECT_EQ(unset.lastError(), kDimensionsMessage);
}

// The sizes given are right, so the call gets as far as the null check and fails there. The frame
// composed afterwards still shows the picture registered before.
TEST(Registration, AFailedRegistrationKeepsTheEarlierOne)
{
    Picture curtains(6, 1), first(6, 1);
    curtains.fillNoise(1);
    first.fillNoise(2);
    FilterInstance f;
    f.prepare(curtains, first, 1.0);
    EXPECT_EQ(api().setInputImage(f.handle(), 1, 0, 0, 6, 1, nullptr, 24), -1);
    ASSERT_EQ(f.begin(0), 0);
    EXPECT_EQ(f.frameBytes(6, 1), modelFrame(curtains, first, 0));
}

// A registration replaces the earlier one for the same input while the instance is open, without a
// new open. The replacement has a negative stride, -24 for rows of 6 x 4 bytes, so direction is
// replaced along with the pixels.
TEST(Registration, TheLastRegistrationHolds)
{
    Picture first(6, 2), second(6, 2, -24), background(6, 2);
    first.fillNoise(1);
    second.fillNoise(2);
    background.fillNoise(3);
    FilterInstance f;
    f.prepare(first, background, 1.0);
    ASSERT_EQ(f.setInput(0, second), 0);
    ASSERT_EQ(f.begin(0), 0);
    EXPECT_EQ(f.frameBytes(6, 2), modelFrame(second, background, 0));
    EXPECT_EQ(f.close(), 0);
    EXPECT_EQ(f.open(), 0);
    ASSERT_EQ(f.begin(0), 0) << "close and open keep the registrations";
    EXPECT_EQ(f.frameBytes(6, 2), modelFrame(second, background, 0));
}

// The buffer holds one pixel more than the picture, (0 x 0 + 1) x 4 = 4 bytes here, so the frame
// address is not null and four zero bytes can be read from it although the stride is 0.
TEST(OpenClose, ZeroSizeOpensAOnePixelBuffer)
{
    FilterInstance f;
    f.setSize(0, 0);
    ASSERT_EQ(f.open(), 0);
    const Picture empty(0, 0);
    ASSERT_EQ(f.setInput(0, empty), 0);
    ASSERT_EQ(f.setInput(1, empty), 0);
    ASSERT_EQ(f.begin(0), 0);
    EXPECT_EQ(f.stride, 0);
    ASSERT_NE(f.frame, nullptr);
    EXPECT_EQ(std::memcmp(f.frame, "\0\0\0\0", 4), 0);
}

// Opening an open instance succeeds without allocating or clearing, so a frame address the host
// already holds stays usable. Later frames are composed into the same buffer.
TEST(OpenClose, ASecondOpenKeepsTheBufferAndItsContents)
{
    Picture curtains(640, 2), background(640, 2);
    curtains.fillNoise(1);
    background.fillNoise(2);
    FilterInstance f;
    f.prepare(curtains, background, 1.0);
    ASSERT_EQ(f.begin(0.3), 0);
    const uint8_t *address = f.frame;
    EXPECT_EQ(f.stride, 2560);
    const auto frame = f.frameBytes(640, 2);
    EXPECT_EQ(f.open(), 0);
    EXPECT_EQ(std::vector<uint8_t>(address, address + frame.size()), frame) << "not cleared";
    for (double t : {0.0, 0.5, 1.0}) {
        ASSERT_EQ(f.begin(t), 0);
        EXPECT_EQ(f.frame, address);
        EXPECT_EQ(f.stride, 2560);
    }
}

// Because a second open keeps the old buffer, a larger size needs a close first: 4 x 2 takes 36
// bytes, 9 x 3 takes 112.
TEST(OpenClose, CloseAndOpenAgainWithNewSizes)
{
    Picture small0(4, 2), small1(4, 2), large0(9, 3), large1(9, 3);
    small0.fillNoise(1);
    small1.fillNoise(2);
    large0.fillNoise(3);
    large1.fillNoise(4);
    FilterInstance f;
    f.prepare(small0, small1, 1.0);
    ASSERT_EQ(f.begin(0), 0);
    EXPECT_EQ(f.close(), 0);
    EXPECT_EQ(f.close(), 0) << "a second close does nothing";
    EXPECT_EQ(f.begin(0), -1) << "closed";
    f.setSize(9, 3);
    ASSERT_EQ(f.setInput(0, large0), 0);
    ASSERT_EQ(f.setInput(1, large1), 0);
    ASSERT_EQ(f.open(), 0);
    ASSERT_EQ(f.begin(0.5), 0);
    EXPECT_EQ(f.stride, 36);
    EXPECT_EQ(f.frameBytes(9, 3), modelFrame(large0, large1, modelOpening(0.5, 1, 9)));
    // The extra pixel lies at byte 108, behind the 27 composed ones, so composing does not touch
    // it and it still shows how the buffer started.
    EXPECT_EQ(std::memcmp(f.frame + 9 * 3 * 4, "\0\0\0\0", 4), 0) << "the new buffer was zeroed";
}

// The size is refused before the existing buffer is given up. Once width is 5 again, the pictures
// registered at 5 x 1 match without being registered anew.
TEST(OpenClose, ANegativeSizeFailsTheOpenAndLeavesTheInstanceOpen)
{
    Picture curtains(5, 1), background(5, 1);
    FilterInstance f;
    f.prepare(curtains, background, 1.0);
    ASSERT_EQ(f.begin(0), 0);
    const uint8_t *address = f.frame;
    EXPECT_EQ(f.set("width", "-5"), 0);
    EXPECT_EQ(f.open(), -1);
    EXPECT_EQ(f.lastError(), kOpenMessage);
    EXPECT_EQ(f.set("width", "5"), 0);
    ASSERT_EQ(f.begin(0), 0) << "still open";
    EXPECT_EQ(f.frame, address);
}

// The frame buffer's size is (width x height + 1) x 4 bytes, formed
// without 32-bit overflow; sizes no buffer can have fail the open cleanly,
// on every host, whatever its memory.
TEST(OpenClose, SizesNoBufferCanHave)
{
    // 536870912 x 4 is 2147483648, one more than a signed 32-bit stride can hold. The stride is
    // therefore checked apart from the byte count, which is tiny when the height is 0.
    struct Case {
        const char *width, *height;
    } cases[] = {
        {"2147483647", "2147483647"},
        {"536870912", "1"},  // 2 GiB would do, but the stride width x 4 is not a 32-bit number
        {"536870912", "0"},  // no pixels at all, and still that stride
    };
    for (const Case &c : cases) {
        FilterInstance f;
        EXPECT_EQ(f.set("width", c.width), 0);
        EXPECT_EQ(f.set("height", c.height), 0);
        EXPECT_EQ(f.open(), -1) << c.width << "x" << c.height;
        EXPECT_EQ(f.lastError(), kTooLargeMessage) << c.width << "x" << c.height;
        EXPECT_EQ(f.begin(0), -1) << "still closed";
    }
}

// 32 GiB, the widest stride there is; the pixel count wraps in 32 bits. No
// 32-bit size_t can count its bytes; a 64-bit host may really have them.
TEST(OpenClose, ABufferLargerThanMemoryMayFailOnlyForWantOfIt)
{
    FilterInstance f;
    // The stride is 2147483644, just within range. The pixel count 8589934576 would wrap to -16 in
    // signed 32-bit arithmetic, so a count formed that way would be rejected or would give far too
    // small a buffer.
    f.setSize(536870911, 16);
    const int32_t status = f.open();
    // With a narrow size_t the size is refused before any allocation is tried, hence the other
    // message.
    if (sizeof(size_t) < 8) {
        EXPECT_EQ(status, -1);
        EXPECT_EQ(f.lastError(), kTooLargeMessage);
    } else if (status == 0) {
        // Gives the 32 GiB back at once; nothing is composed into them.
        EXPECT_EQ(f.close(), 0);
    } else {
        EXPECT_EQ(status, -1);
        EXPECT_EQ(f.lastError(), kNoMemoryMessage);
    }
    if (status != 0) {
        EXPECT_EQ(f.begin(0), -1) << "still closed";
    }
}

// beginReadFrame composes only on an open instance whose inputs are both
// registered at the current size; anything else is refused and leaves the
// frame as it was.
TEST(FrameMisuse, RefusedStates)
{
    const Picture curtains6(6, 2), background6(6, 2), curtains8(8, 2), background8(8, 2);
    struct Case {
        const char *what;
        void (*arrange)(FilterInstance &, const Picture &, const Picture &, const Picture &,
                        const Picture &);
        // The text tells which check refused the call, so a row cannot pass because of some other
        // fault.
        const char *message;
        // False for the rows with an unregistered input: the used instance has had both pictures
        // registered, and arranging it again would not take one away.
        bool onUsedInstance;  // the misuse can also be made on an instance with a frame
    } cases[] = {
        {"input 0 never registered",
         [](FilterInstance &f, const Picture &, const Picture &b6, const Picture &,
            const Picture &) { f.setInput(1, b6); },
         kPictureMessage, false},
        {"input 1 never registered",
         [](FilterInstance &f, const Picture &c6, const Picture &, const Picture &,
            const Picture &) { f.setInput(0, c6); },
         kPictureMessage, false},
        {"width changed since the registrations",
         [](FilterInstance &f, const Picture &c6, const Picture &b6, const Picture &,
            const Picture &) {
             // The smaller width would fit the buffer; the refusal comes from the registrations,
             // which were checked against 6 and no longer match.
             f.setInput(0, c6);
             f.setInput(1, b6);
             f.set("width", "5");
         },
         kPictureMessage, true},
        {"height changed, one input registered again",
         [](FilterInstance &f, const Picture &c6, const Picture &b6, const Picture &,
            const Picture &) {
             f.setInput(0, c6);
             f.setInput(1, b6);
             f.set("height", "1");
             // Only input 1 follows the new height. Input 0 is still registered at 6 x 2, and one
             // stale picture is enough to refuse the frame.
             f.setInput(1, Picture(6, 1));
         },
         kPictureMessage, true},
        {"width grown past the buffer, both registered again",
         [](FilterInstance &f, const Picture &, const Picture &, const Picture &c8,
            const Picture &b8) {
             // Registrations and sizes agree here, but the buffer was opened for 6 x 2, 52 bytes
             // with the extra pixel, while 8 x 2 pixels alone take 64. Changing a size does not
             // enlarge an open buffer.
             f.set("width", "8");
             f.setInput(0, c8);
             f.setInput(1, b8);
         },
         kBufferTooSmallMessage, true},
        {"negative sizes, with pictures registered at them",
         [](FilterInstance &f, const Picture &, const Picture &, const Picture &,
            const Picture &) {
             // -1 x -1 is one pixel, which would fit the buffer, so the signs need a check of
             // their own. The registrations match because they are compared only for equality.
             f.set("width", "-1");
             f.set("height", "-1");
             static const uint8_t pixel[4] = {};
             api().setInputImage(f.handle(), 0, 0, 0, -1, -1, pixel, 4);
             api().setInputImage(f.handle(), 1, 0, 0, -1, -1, pixel, 4);
         },
         kNegativeSizeMessage, true},
        {"the width alone negative, with pictures registered at it",
         [](FilterInstance &f, const Picture &, const Picture &, const Picture &,
            const Picture &) {
             // Here the product is -12, which a plain comparison with the buffer's size would also
             // let through.
             f.set("width", "-6");
             static const uint8_t pixel[4] = {};
             api().setInputImage(f.handle(), 0, 0, 0, -6, 2, pixel, 4);
             api().setInputImage(f.handle(), 1, 0, 0, -6, 2, pixel, 4);
         },
         kNegativeSizeMessage, true},
    };
    for (const Case &c : cases) {
        FilterInstance f;
        f.prepare(curtains6, background6, 1.0);
        ASSERT_EQ(f.begin(0.25), 0);
        const uint8_t *address = f.frame;
        const auto before = f.frameBytes(6, 2);

        // A fresh instance opened at 6 x 2 with nothing registered, then arranged.
        FilterInstance g;
        g.setSize(6, 2);
        g.setDuration(1.0);
        ASSERT_EQ(g.open(), 0);
        c.arrange(g, curtains6, background6, curtains8, background8);
        EXPECT_EQ(g.begin(0), -1) << c.what;
        EXPECT_EQ(g.lastError(), c.message) << c.what;

        // The same misuse on an instance that has a frame leaves that frame alone.
        if (!c.onUsedInstance)
            continue;
        c.arrange(f, curtains6, background6, curtains8, background8);
        EXPECT_EQ(f.begin(0.75), -1) << c.what;
        // Read through the saved address, which stays valid because f is not closed in between.
        EXPECT_EQ(std::vector<uint8_t>(address, address + before.size()), before) << c.what;
    }
}

// Both pictures are in place, so only the missing open can be the cause. rfind with position 0
// tests whether the text starts with the library's prefix; the rest of the wording is left free.
TEST(FrameMisuse, NotOpen)
{
    const Picture curtains(4, 1), background(4, 1);
    FilterInstance f;
    f.setSize(4, 1);
    ASSERT_EQ(f.setInput(0, curtains), 0);
    ASSERT_EQ(f.setInput(1, background), 0);
    EXPECT_EQ(f.begin(0), -1);
    EXPECT_EQ(f.lastError().rfind("lorvantessima: ", 0), 0u) << f.lastError();
    EXPECT_EQ(api().endReadFrame(f.handle()), 0);
    EXPECT_EQ(api().nextFrame(f.handle()), 0);
}

// A smaller size needs no new open: 5 x 2 takes 44 bytes of the 100 allocated for 8 x 3. Rows are
// packed at the new width, 20 bytes apart instead of 32.
TEST(FrameMisuse, AShrunkSizeStillComposesInsideTheBuffer)
{
    Picture curtains(8, 3), background(8, 3), small0(5, 2), small1(5, 2);
    small0.fillNoise(1);
    small1.fillNoise(2);
    FilterInstance f;
    f.prepare(curtains, background, 1.0);
    f.setSize(5, 2);
    ASSERT_EQ(f.setInput(0, small0), 0);
    ASSERT_EQ(f.setInput(1, small1), 0);
    ASSERT_EQ(f.begin(0.2), 0) << f.lastError();
    EXPECT_EQ(f.stride, 20) << "the stride follows the new width";
    EXPECT_EQ(f.frameBytes(5, 2), modelFrame(small0, small1, modelOpening(0.2, 1, 5)));
}

// Either address being null refuses the call, and the valid one is not written, so a caller never
// gets half a result.
TEST(FrameMisuse, NullResultAddresses)
{
    Picture curtains(4, 1), background(4, 1);
    FilterInstance f;
    f.prepare(curtains, background, 1.0);
    const uint8_t *frame = nullptr;
    int32_t stride = 0;
    EXPECT_EQ(api().beginReadFrame(f.handle(), 0, nullptr, &stride), -1);
    EXPECT_EQ(api().beginReadFrame(f.handle(), 0, &frame, nullptr), -1);
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(stride, 0);
    EXPECT_EQ(f.lastError().rfind("lorvantessima: ", 0), 0u) << f.lastError();
}

// Without an instance, calls that would have to change or read one return -1. Release, end and
// next return 0, as there is nothing to do, and the input count is 2 regardless.
TEST(NullHandle, EveryEntryPoint)
{
    const FilterApi &a = api();
    const uint8_t *frame = nullptr;
    int32_t stride = 0;
    EXPECT_EQ(a.initInfoStore(nullptr), -1);
    EXPECT_EQ(a.releaseInfoStore(nullptr), 0);
    EXPECT_EQ(a.setParam(nullptr, "width", "5"), -1);
    EXPECT_EQ(a.getInputCount(nullptr), 2);
    // An assertion that stops the test, because strlen on a null pointer below would crash it.
    ASSERT_NE(a.getLastError(nullptr), nullptr);
    EXPECT_GT(std::strlen(a.getLastError(nullptr)), 0u);
    EXPECT_EQ(a.setInputImage(nullptr, 0, 0, 0, 1, 1, "abcd", 4), -1);
    EXPECT_EQ(a.open(nullptr), -1);
    EXPECT_EQ(a.close(nullptr), -1);
    EXPECT_EQ(a.beginReadFrame(nullptr, 0, &frame, &stride), -1);
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(a.endReadFrame(nullptr), 0);
    EXPECT_EQ(a.nextFrame(nullptr), 0);
}

}  // namespace
