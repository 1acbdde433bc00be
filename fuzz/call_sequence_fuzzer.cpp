// Call sequences: the fuzz input is a program of entry point calls on two
// instance slots, with the arguments a careless or hostile host passes:
// sizes of 0, negative and huge, bad indices, null and valid pictures,
// strides negative, odd, zero and huge, times and durations NaN, infinite,
// negative and huge, and open, close and release in any order.
//
// A model of each instance predicts every status and the error text after
// every call. Every frame that comes back with status 0 is compared byte for
// byte with the plain reference composition of the same pictures at the
// opening the documented rules give, and with a pixel-by-pixel model
// (support/curtain_model.h); the one pixel behind the frame must still be 0, and a
// frame stays as it was until the next one. Pictures lie against
// inaccessible pages, so a read past them faults; allocations fail on demand
// or above a cap, as on a host out of memory.
//
// Program: one byte per call, its low four bits the call (enum Call), bit 4
// the slot; the call's arguments follow (see each case below). With the
// environment variable LORVANTESSIMA_FUZZ_TRACE set, each call is printed.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "allocation_control.h"
#include "filter/info_store.h"
#include "filter/param_text.h"
#include "fuzz_input.h"
#include "host_arguments.h"
#include "lorvantessima.h"
#include "reference_frame.h"
#include "support/guarded_picture.h"
#include "support/messages.h"

namespace {

constexpr size_t kMaxAllocationBytes = size_t{1} << 18;  // more fails, as out of memory
constexpr uint64_t kMaxPictureBytes = uint64_t{1} << 20;  // larger pictures get no memory
constexpr size_t kMaxHeldFrameCheck = size_t{64} << 10;   // frames re-checked after every call
constexpr int kMaxCalls = 256;

enum Call : uint8_t {
    kInit,
    kRelease,
    kSetParam,
    kGetInputCount,
    kGetLastError,
    kSetInputImage,
    kOpen,
    kClose,
    kBeginReadFrame,
    kEndReadFrame,
    kNextFrame,
    kFailNextAllocation,
    kChangePicture,
    kBeginWithNullResult,
    kInitWithNullAddress,
    kSetParamWithNull,
};

[[noreturn]] void fail(const char *what, int line)
{
    std::fprintf(stderr, "call_sequence_fuzzer, line %d: %s\n", line, what);
    std::abort();
}

#define REQUIRE(condition, what)          \
    do {                                  \
        if (!(condition))                 \
            fail(what, __LINE__);         \
    } while (0)

bool tracing()
{
    static const bool on = std::getenv("LORVANTESSIMA_FUZZ_TRACE") != nullptr;
    return on;
}

#define TRACE(...)                                \
    do {                                          \
        if (tracing())                            \
            std::fprintf(stderr, __VA_ARGS__);    \
    } while (0)

// A registered input as the host gave it.
struct Input {
    std::unique_ptr<GuardedPicture> picture;  // null: no memory behind the address
    const uint8_t *top = nullptr;
    int32_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// What one instance must hold, by the documented behaviour.
struct Slot {
    InfoStore *handle = nullptr;
    const char *errorAddress = nullptr;
    std::string error;  // what the error text must read
    int32_t width = -1;
    int32_t height = -1;
    double duration = -1.0;
    std::optional<Input> input[2];
    bool open = false;
    uint64_t bufferPixels = 0;
    const uint8_t *buffer = nullptr;
    std::vector<uint8_t> frame;  // the last frame, while it must stay in the buffer
    bool frameHeld = false;
};

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool startsWith(const char *text, const char *prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// After a call on a live instance: a success leaves the text alone; a
// failure writes `message`, or (null) some message of the library's own.
void checkErrorText(Slot &s, bool failed, const char *message = nullptr)
{
    const char *text = mfilter_getLastError(s.handle);
    REQUIRE(text == s.errorAddress, "the error text moved");
    REQUIRE(std::memchr(text, 0, sizeof s.handle->lastError) != nullptr,
            "the error text is not terminated within its 512 bytes");
    if (!failed) {
        REQUIRE(s.error == text, "a successful call changed the error text");
        return;
    }
    if (message)
        REQUIRE(std::strcmp(text, message) == 0, "a failure wrote another message");
    else
        REQUIRE(startsWith(text, "lorvantessima: ") || std::strcmp(text, kPictureMessage) == 0,
                "a failure wrote no message of the library's");
    s.error = text;
}

void checkHeldFrame(const Slot &s)
{
    if (s.frameHeld && !s.frame.empty())
        REQUIRE(std::memcmp(s.buffer, s.frame.data(), s.frame.size()) == 0,
                "the last frame changed without a new one");
}

// The pixel behind the frame belongs to the buffer and is never written.
void checkPixelBehindFrame(const Slot &s)
{
    static const uint8_t zero[4] = {};
    REQUIRE(std::memcmp(s.buffer + s.bufferPixels * 4, zero, 4) == 0,
            "the pixel behind the frame was written");
}

bool registeredAtCurrentSize(const Slot &s, int i)
{
    return s.input[i] && s.input[i]->width == s.width && s.input[i]->height == s.height;
}

// Whether the library is to compose: open, sizes set, both inputs
// registered at them, the stride a 32-bit number and the frame inside the buffer.
bool readyToCompose(const Slot &s)
{
    return s.open && s.width >= 0 && s.height >= 0 &&
           static_cast<int64_t>(s.width) * 4 <= std::numeric_limits<int32_t>::max() &&
           registeredAtCurrentSize(s, 0) && registeredAtCurrentSize(s, 1) &&
           static_cast<uint64_t>(s.width) * static_cast<uint64_t>(s.height) <= s.bufferPixels;
}

void forgetFrame(Slot &s)
{
    s.frameHeld = false;
    s.frame.clear();
}

void init(Slot &s)
{
    if (s.handle)
        return;  // a host keeps one handle per slot
    const bool willFail = allocationWouldFail(sizeof(InfoStore));
    InfoStore *handle = reinterpret_cast<InfoStore *>(&s);  // anything but null
    REQUIRE(mfilter_initInfoStore(&handle) == 0, "mfilter_initInfoStore did not return 0");
    if (willFail) {
        REQUIRE(handle == nullptr, "no memory for the record, yet a handle");
        return;
    }
    REQUIRE(handle != nullptr, "memory for the record, yet no handle");
    s = Slot();
    s.handle = handle;
    s.errorAddress = mfilter_getLastError(handle);
    REQUIRE(s.errorAddress == handle->lastError, "the error text is not the record's");
    REQUIRE(s.errorAddress[0] == '\0', "the error text of a new instance is not empty");
}

void release(Slot &s)
{
    REQUIRE(mfilter_releaseInfoStore(s.handle) == 0, "mfilter_releaseInfoStore did not return 0");
    s = Slot();  // the pictures go only after the instance
}

void setParam(Slot &s, FuzzInput &in)
{
    static const char *const kNames[] = {
        "width", "height", "duration", "width", "height", "duration",
        "Width", "width ", "durations", "", "HEIGHT", "heigh",
    };
    const char *name = kNames[in.byte() % (sizeof kNames / sizeof *kNames)];
    const std::string value = valueText(in);
    const int32_t status = mfilter_setParam(s.handle, name, value.c_str());
    TRACE("  \"%s\" \"%s\" -> %d\n", name, value.c_str(), status);
    if (!s.handle) {
        REQUIRE(status == -1, "mfilter_setParam on a null handle did not return -1");
        return;
    }
    REQUIRE(status == 0, "mfilter_setParam did not return 0");
    if (std::strcmp(name, "width") == 0)
        s.width = textToInt32(value.c_str());
    else if (std::strcmp(name, "height") == 0)
        s.height = textToInt32(value.c_str());
    else if (std::strcmp(name, "duration") == 0)
        s.duration = textToDouble(value.c_str());
    REQUIRE(s.handle->width == s.width && s.handle->height == s.height &&
                sameBits(s.handle->duration, s.duration),
            "mfilter_setParam set another field or value");
    checkErrorText(s, false);
}

// Memory for a picture of width x height whose rows the library steps
// `rowStep` bytes apart; none when the picture cannot be read at all
// (negative sizes) or would be too large.
std::unique_ptr<GuardedPicture> pictureMemory(int32_t width, int32_t height, int64_t rowStep,
                                              bool againstUpperGuard, uint32_t seed)
{
    if (width < 0 || height < 0 ||
        GuardedPicture::spanBytes(width, height, rowStep) > kMaxPictureBytes)
        return nullptr;
    const auto flush = againstUpperGuard ? GuardedBuffer::Flush::End : GuardedBuffer::Flush::Start;
    auto picture = std::make_unique<GuardedPicture>(width, height, rowStep, flush);
    picture->fillNoise(seed);
    return picture;
}

void setInputImage(Slot &s, FuzzInput &in)
{
    static const int32_t kIndices[] = {0, 1, 0, 1, -1, 2, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()};
    const int32_t index = kIndices[in.byte() % 8];
    int32_t width = s.width, height = s.height;
    switch (in.byte() % 8) {
    case 5:
        width = static_cast<int32_t>(static_cast<uint32_t>(width) + 1);
        break;
    case 6:
        height = static_cast<int32_t>(static_cast<uint32_t>(height) - 1);
        break;
    case 7:
        width = static_cast<int32_t>(in.u32());
        height = static_cast<int32_t>(in.u32());
        break;
    default:
        break;  // the instance's own sizes, mostly
    }
    const int32_t reserved0 = static_cast<int32_t>(in.u32());
    const int32_t reserved1 = static_cast<int32_t>(in.u32());
    const int32_t stride = strideFor(in, width);
    const uint8_t flags = in.byte();
    const bool null = flags % 8 == 0;
    const int64_t rowStep = index == 0 ? 4 * static_cast<int64_t>(stride / 4) : stride;

    Input input;
    input.picture = pictureMemory(width, height, rowStep, flags & 8, in.byte());
    input.top = input.picture ? input.picture->top() : GuardedPicture::forbidden();
    input.stride = stride;
    input.width = width;
    input.height = height;
    const uint8_t *pixels = null ? nullptr : input.top;

    const int32_t status = mfilter_setInputImage(s.handle, index, reserved0, reserved1, width,
                                                 height, pixels, stride);
    TRACE("  index %d %dx%d stride %d%s%s -> %d\n", index, width, height, stride,
          pixels ? "" : " null", input.picture ? "" : " (no memory)", status);
    if (!s.handle) {
        REQUIRE(status == -1, "mfilter_setInputImage on a null handle did not return -1");
        return;
    }
    const char *message = nullptr;
    if (index != 0 && index != 1)
        message = kIndexMessage;
    else if (height != s.height || width != s.width)
        message = kDimensionsMessage;
    else if (!pixels)
        message = kNullImageMessage;
    REQUIRE(status == (message ? -1 : 0), "mfilter_setInputImage gave another status");
    checkErrorText(s, message != nullptr, message);
    if (!message)
        s.input[index] = std::move(input);  // the picture it replaces goes now
}

void open(Slot &s)
{
    if (s.handle && !s.open)
        REQUIRE(s.handle->frameBuffer == nullptr, "a closed instance holds a buffer");
    // Past the sizes, the stride width x 4 must be a 32-bit number and the
    // buffer's bytes a size_t, whatever the memory; then the buffer must be had.
    const bool sized = s.width >= 0 && s.height >= 0;
    const uint64_t pixels =
        sized ? static_cast<uint64_t>(s.width) * static_cast<uint64_t>(s.height) : 0;
    const bool fits = static_cast<int64_t>(s.width) * 4 <= std::numeric_limits<int32_t>::max() &&
                      pixels < std::numeric_limits<size_t>::max() / 4;
    const bool noMemory = fits && allocationWouldFail(static_cast<size_t>((pixels + 1) * 4));

    const int32_t status = mfilter_open(s.handle);
    TRACE("  %dx%d -> %d\n", s.width, s.height, status);
    if (!s.handle) {
        REQUIRE(status == -1, "mfilter_open on a null handle did not return -1");
        return;
    }
    if (!sized) {
        REQUIRE(status == -1, "mfilter_open with a negative size did not fail");
        checkErrorText(s, true, kOpenMessage);
        return;
    }
    if (s.open) {
        REQUIRE(status == 0, "a second mfilter_open did not return 0");
        REQUIRE(s.handle->frameBuffer == s.buffer, "a second mfilter_open changed the buffer");
        checkErrorText(s, false);
        return;
    }
    if (!fits || noMemory) {
        REQUIRE(status == -1, "mfilter_open of a buffer it cannot have did not fail");
        REQUIRE(s.handle->frameBuffer == nullptr, "a failed mfilter_open left a buffer");
        checkErrorText(s, true, fits ? kNoMemoryMessage : kTooLargeMessage);
        return;
    }
    REQUIRE(status == 0, "mfilter_open failed");
    s.open = true;
    s.bufferPixels = pixels;
    s.buffer = s.handle->frameBuffer;
    REQUIRE(s.buffer != nullptr, "an open instance holds no buffer");
    const size_t bytes = static_cast<size_t>(pixels + 1) * 4;
    REQUIRE(s.buffer[0] == 0 && std::memcmp(s.buffer, s.buffer + 1, bytes - 1) == 0,
            "a new frame buffer is not all zero");
    checkErrorText(s, false);
}

void close(Slot &s)
{
    const int32_t status = mfilter_close(s.handle);
    if (!s.handle) {
        REQUIRE(status == -1, "mfilter_close on a null handle did not return -1");
        return;
    }
    REQUIRE(status == 0, "mfilter_close did not return 0");
    REQUIRE(s.handle->frameBuffer == nullptr, "mfilter_close kept the buffer");
    s.open = false;
    s.bufferPixels = 0;
    s.buffer = nullptr;
    forgetFrame(s);
    checkErrorText(s, false);
}

void compareFrame(const Slot &s, double time, const uint8_t *frame,
                  const std::vector<uint8_t> &expected, const char *what)
{
    if (expected.empty() || std::memcmp(frame, expected.data(), expected.size()) == 0)
        return;
    size_t i = 0;
    while (frame[i] == expected[i])
        ++i;
    std::fprintf(stderr,
                 "width %d height %d duration %a time %a strides %d %d: byte %zu is %u, "
                 "%s has %u\n",
                 s.width, s.height, s.duration, time, s.input[0]->stride, s.input[1]->stride, i,
                 frame[i], what, expected[i]);
    fail("the frame differs", __LINE__);
}

void beginReadFrame(Slot &s, FuzzInput &in)
{
    const double time = timeFor(in, s.duration);
    const bool ready = s.handle && readyToCompose(s);
    // A host gives memory behind every picture it registers; a frame of
    // pictures this host could not back is not asked for.
    if (ready && (!s.input[0]->picture || !s.input[1]->picture))
        return;

    const uint8_t *const kUntouched = reinterpret_cast<const uint8_t *>(&s);
    const uint8_t *frame = kUntouched;
    int32_t stride = -12345;
    const int32_t status = mfilter_beginReadFrame(s.handle, time, &frame, &stride);
    TRACE("  %dx%d time %.17g duration %.17g -> %d\n", s.width, s.height, time,
          s.duration, status);
    if (!s.handle) {
        REQUIRE(status == -1, "mfilter_beginReadFrame on a null handle did not return -1");
        return;
    }
    if (!ready) {
        REQUIRE(status == -1, "mfilter_beginReadFrame composed in a state it is to refuse");
        REQUIRE(frame == kUntouched && stride == -12345, "a refused frame stored results");
        checkErrorText(s, true);
        checkHeldFrame(s);
        return;
    }
    REQUIRE(status == 0, "mfilter_beginReadFrame refused a frame it is to compose");
    REQUIRE(frame == s.buffer, "the frame is not the instance's buffer");
    REQUIRE(stride == s.width * 4, "the frame stride is not width x 4");
    const FrameRequest request{{s.input[0]->top, s.input[0]->stride},
                               {s.input[1]->top, s.input[1]->stride},
                               s.width, s.height, s.duration, time};
    const std::vector<uint8_t> expected = referenceFrame(request);
    compareFrame(s, time, frame, expected, "the plain reference composition");
    compareFrame(s, time, frame,
                 modelFrame(request.curtains, request.background, s.width, s.height,
                            modelOpening(time, s.duration, s.width)),
                 "the pixel model");
    checkPixelBehindFrame(s);
    checkErrorText(s, false);
    s.frameHeld = expected.size() <= kMaxHeldFrameCheck;
    s.frame = s.frameHeld ? expected : std::vector<uint8_t>();
}

void beginWithNullResult(Slot &s, FuzzInput &in)
{
    const uint8_t *frame = nullptr;
    int32_t stride = 0;
    const uint8_t which = in.byte() % 3;
    const int32_t status = mfilter_beginReadFrame(s.handle, timeFor(in, s.duration),
                                                  which == 1 ? &frame : nullptr,
                                                  which == 2 ? &stride : nullptr);
    REQUIRE(status == -1, "mfilter_beginReadFrame with a null result address did not fail");
    REQUIRE(frame == nullptr && stride == 0, "a refused frame stored a result");
    if (s.handle) {
        checkErrorText(s, true);
        checkHeldFrame(s);
    }
}

// The host changes its pictures between frames, as it may.
void changePicture(Slot &s, FuzzInput &in)
{
    std::optional<Input> &input = s.input[in.byte() % 2];
    const uint8_t count = in.byte() % 8;
    for (uint8_t i = 0; i < count; ++i) {
        const uint32_t at = in.u32();
        const uint8_t value = in.byte();
        if (input && input->picture && input->picture->memory().size() > 0) {
            GuardedBuffer &bytes = input->picture->memory();
            bytes.data()[at % bytes.size()] = value;
        }
    }
}

void runCall(Slot (&slots)[2], FuzzInput &in)
{
    const uint8_t op = in.byte();
    Slot &s = slots[(op >> 4) & 1];
    static const char *const kCallNames[] = {
        "init", "release", "setParam", "getInputCount", "getLastError", "setInputImage",
        "open", "close", "beginReadFrame", "endReadFrame", "nextFrame", "failNextAllocation",
        "changePicture", "beginWithNullResult", "initWithNullAddress", "setParamWithNull",
    };
    TRACE("slot %d%s: %s\n", (op >> 4) & 1, s.handle ? "" : " (no handle)", kCallNames[op & 15]);
    switch (static_cast<Call>(op & 15)) {
    case kInit:
        init(s);
        break;
    case kRelease:
        release(s);
        break;
    case kSetParam:
        setParam(s, in);
        break;
    case kGetInputCount:
        REQUIRE(mfilter_getInputCount(s.handle) == 2, "mfilter_getInputCount did not return 2");
        break;
    case kGetLastError:
        if (s.handle)
            checkErrorText(s, false);
        else
            REQUIRE(mfilter_getLastError(nullptr) != nullptr, "no error text for a null handle");
        break;
    case kSetInputImage:
        setInputImage(s, in);
        break;
    case kOpen:
        open(s);
        break;
    case kClose:
        close(s);
        break;
    case kBeginReadFrame:
        beginReadFrame(s, in);
        break;
    case kEndReadFrame:
        REQUIRE(mfilter_endReadFrame(s.handle) == 0, "mfilter_endReadFrame did not return 0");
        break;
    case kNextFrame:
        REQUIRE(mfilter_nextFrame(s.handle) == 0, "mfilter_nextFrame did not return 0");
        break;
    case kFailNextAllocation:
        failNextAllocation();
        break;
    case kChangePicture:
        changePicture(s, in);
        break;
    case kBeginWithNullResult:
        beginWithNullResult(s, in);
        break;
    case kInitWithNullAddress:
        REQUIRE(mfilter_initInfoStore(nullptr) == -1,
                "mfilter_initInfoStore with a null address did not return -1");
        break;
    case kSetParamWithNull: {
        const bool nullName = in.byte() % 2;
        const int32_t status =
            mfilter_setParam(s.handle, nullName ? nullptr : "width", nullName ? "5" : nullptr);
        REQUIRE(status == (s.handle ? 0 : -1), "mfilter_setParam with a null text: wrong status");
        if (s.handle) {
            REQUIRE(s.handle->width == s.width, "a null text changed a field");
            checkErrorText(s, false);
        }
        break;
    }
    }
    for (const Slot &slot : slots)
        checkHeldFrame(slot);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    resetAllocationControl();
    setAllocationCap(kMaxAllocationBytes);
    FuzzInput in(data, size);
    Slot slots[2];
    for (int calls = 0; calls < kMaxCalls && !in.done(); ++calls)
        runCall(slots, in);
    for (Slot &s : slots)
        release(s);
    resetAllocationControl();
    return 0;
}
