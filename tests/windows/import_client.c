/*
 * A C host that links the DLL through its import library, as a host built
 * with the header does, and calls all eleven entry points by name. On
 * 32-bit x86 it also checks the calling convention from the outside: each
 * entry point removes exactly its own arguments from the stack, and works
 * from a stack that is only 4-byte aligned, as hosts built by other
 * compilers may call it.
 *
 * Prints one line per failed check and "N passed, N failed" at the end;
 * exits 1 when a check failed.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "lorvantessima.h"

static int passed, failed;

static void check(int ok, const char *what)
{
    if (ok) {
        ++passed;
    } else {
        ++failed;
        printf("FAILED: %s\n", what);
    }
}

enum { kWidth = 64, kHeight = 3 };

static uint8_t curtains[kHeight][kWidth * 4];
static uint8_t background[kHeight][kWidth * 4];

static void fillPictures(void)
{
    uint32_t state = 12345;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth * 4; ++x) {
            state = state * 1664525u + 1013904223u;
            curtains[y][x] = (uint8_t)(state >> 24);
            background[y][x] = (uint8_t)(state >> 16);
        }
}

/* A ready instance, or NULL. */
static InfoStore *readyInstance(void)
{
    InfoStore *filter = NULL;
    if (mfilter_initInfoStore(&filter) != 0 || !filter)
        return NULL;
    mfilter_setParam(filter, "width", "64");
    mfilter_setParam(filter, "height", "3");
    mfilter_setParam(filter, "duration", "2.0");
    if (mfilter_setInputImage(filter, 0, 0, 0, kWidth, kHeight, curtains, kWidth * 4) != 0
        || mfilter_setInputImage(filter, 1, 0, 0, kWidth, kHeight, background, kWidth * 4) != 0
        || mfilter_open(filter) != 0) {
        mfilter_releaseInfoStore(filter);
        return NULL;
    }
    return filter;
}

static void callsByName(void)
{
    InfoStore *filter = readyInstance();
    check(filter != NULL, "a ready instance");
    if (!filter)
        return;
    check(mfilter_getInputCount(filter) == 2, "two inputs");
    check(strcmp(mfilter_getLastError(filter), "") == 0, "no error yet");
    check(mfilter_setInputImage(filter, 2, 0, 0, kWidth, kHeight, curtains, kWidth * 4) == -1,
          "index 2 is refused");
    check(strcmp(mfilter_getLastError(filter),
                 "lorvantessima: index can only be 0 or 1 for this filter") == 0,
          "the index message");

    const uint8_t *frame = NULL;
    int32_t stride = 0;
    check(mfilter_beginReadFrame(filter, 2.0, &frame, &stride) == 0, "the last frame");
    check(stride == kWidth * 4, "stride width x 4");
    check(frame && memcmp(frame, background, sizeof background) == 0,
          "at the duration the frame is input 1");
    check(mfilter_beginReadFrame(filter, 0.0, &frame, &stride) == 0, "the first frame");
    /* At time 0 the centre column shows input 1, column 0 input 0. */
    check(frame && memcmp(frame + 32 * 4, &background[0][32 * 4], 4) == 0, "centre is input 1");
    check(frame && memcmp(frame, &curtains[0][0], 3) == 0
              && frame[3] == background[0][3],
          "column 0 is input 0 with input 1's byte 3");
    check(mfilter_endReadFrame(filter) == 0 && mfilter_nextFrame(filter) == 0, "end and next");
    check(mfilter_close(filter) == 0, "close");
    check(mfilter_releaseInfoStore(filter) == 0, "release");
}

#if defined(__i386__)

/* Calls `function` with `bytes` bytes of stack arguments copied from
 * `arguments`, with the stack pointer `misalign` bytes past a 16-byte
 * boundary at the call, and returns the 32-bit result. *popped receives how
 * many bytes of arguments the function removed on its return. */
int32_t callWithStack(const void *function, const void *arguments, uint32_t bytes,
                      uint32_t misalign, uint32_t *popped);

/* cdecl; ebp, esi and edi are preserved by every callee, and hold the frame,
 * nothing, and the end of the copied arguments. */
__asm__(
    ".text\n"
    ".globl _callWithStack\n"
    "_callWithStack:\n"
    "    pushl %ebp\n"
    "    movl  %esp, %ebp\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    movl  %esp, %edi\n"
    "    subl  16(%ebp), %edi\n"        /* room for the arguments */
    "    subl  $32, %edi\n"
    "    andl  $-16, %edi\n"
    "    addl  20(%ebp), %edi\n"        /* the misalignment asked for */
    "    movl  %edi, %esp\n"
    "    movl  12(%ebp), %esi\n"
    "    movl  16(%ebp), %ecx\n"
    "    cld\n"
    "    rep movsb\n"                   /* edi: the arguments' end */
    "    movl  8(%ebp), %eax\n"
    "    call  *%eax\n"
    "    movl  %esp, %ecx\n"            /* popped = esp - (edi - bytes) */
    "    subl  %edi, %ecx\n"
    "    addl  16(%ebp), %ecx\n"
    "    movl  24(%ebp), %edx\n"
    "    movl  %ecx, (%edx)\n"
    "    leal  -8(%ebp), %esp\n"
    "    popl  %edi\n"
    "    popl  %esi\n"
    "    popl  %ebp\n"
    "    ret\n");

/* Every entry point, called with arguments of zero bits: a NULL handle,
 * NULL addresses, time 0. Each must then do nothing, and still remove its
 * arguments: 4 bytes for each 32-bit value or address, 8 for the time. */
static void calleeRemovesItsArguments(void)
{
    static const struct {
        const char *name;
        const void *function;
        uint32_t bytes;
    } entryPoints[] = {
        {"mfilter_initInfoStore", (const void *)mfilter_initInfoStore, 4},
        {"mfilter_releaseInfoStore", (const void *)mfilter_releaseInfoStore, 4},
        {"mfilter_setParam", (const void *)mfilter_setParam, 12},
        {"mfilter_getInputCount", (const void *)mfilter_getInputCount, 4},
        {"mfilter_getLastError", (const void *)mfilter_getLastError, 4},
        {"mfilter_setInputImage", (const void *)mfilter_setInputImage, 32},
        {"mfilter_open", (const void *)mfilter_open, 4},
        {"mfilter_close", (const void *)mfilter_close, 4},
        {"mfilter_beginReadFrame", (const void *)mfilter_beginReadFrame, 20},
        {"mfilter_endReadFrame", (const void *)mfilter_endReadFrame, 4},
        {"mfilter_nextFrame", (const void *)mfilter_nextFrame, 4},
    };
    static const uint8_t zeros[32];
    for (size_t i = 0; i < sizeof entryPoints / sizeof entryPoints[0]; ++i) {
        uint32_t popped = 0xFFFFFFFF;
        callWithStack(entryPoints[i].function, zeros, entryPoints[i].bytes, 0, &popped);
        char what[96];
        snprintf(what, sizeof what, "%s removes %u bytes (removed %u)", entryPoints[i].name,
                 (unsigned)entryPoints[i].bytes, (unsigned)popped);
        check(popped == entryPoints[i].bytes, what);
    }
}

/* A frame in the middle of the transition, where the inner columns are
 * blended in double arithmetic, is the same from every stack alignment. */
static void framesFromAnyStackAlignment(void)
{
    InfoStore *filter = readyInstance();
    check(filter != NULL, "a ready instance");
    if (!filter)
        return;
    const uint8_t *frame = NULL;
    int32_t stride = 0;
    static uint8_t expected[sizeof background];
    check(mfilter_beginReadFrame(filter, 0.7, &frame, &stride) == 0 && frame, "a middle frame");
    if (frame)
        memcpy(expected, frame, sizeof expected);

    for (uint32_t misalign = 0; misalign < 16; misalign += 4) {
        const uint8_t *again = NULL;
        int32_t againStride = 0;
        const double time = 0.7;
        const uint8_t **frameAddress = &again;
        int32_t *strideAddress = &againStride;
        uint8_t arguments[20];
        memcpy(arguments + 0, &filter, 4);
        memcpy(arguments + 4, &time, 8);
        memcpy(arguments + 12, &frameAddress, 4);
        memcpy(arguments + 16, &strideAddress, 4);
        /* Another frame first, so that only a new composition passes. */
        check(mfilter_beginReadFrame(filter, 0.0, &again, &againStride) == 0, "the first frame");

        uint32_t popped = 0;
        const int32_t status =
            callWithStack((const void *)mfilter_beginReadFrame, arguments, 20, misalign, &popped);
        char what[96];
        snprintf(what, sizeof what, "the frame from a stack %u bytes past 16", (unsigned)misalign);
        check(status == 0 && popped == 20 && again == frame && againStride == kWidth * 4
                  && memcmp(again, expected, sizeof expected) == 0,
              what);
    }
    mfilter_releaseInfoStore(filter);
}

#endif

int main(void)
{
    fillPictures();
    callsByName();
#if defined(__i386__)
    calleeRemovesItsArguments();
    framesFromAnyStackAlignment();
#endif
    printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
