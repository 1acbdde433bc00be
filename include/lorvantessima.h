/*
 * lorvantessima.h: the curtain transition filter.
 *
 * Input 0 is cut at its centre column; its two halves, the curtains, slide
 * apart over input 1 as time runs from 0 to the duration. The four innermost
 * columns of each curtain are blended with input 1 at weights 51, 102, 153
 * and 204 (in 255ths); every column further out is input 0 unchanged. Every
 * output byte is defined by IEEE double arithmetic and is the same on every
 * platform the library is built for.
 *
 * Pictures are arrays of 4-byte pixels, rows from top to bottom, with a row
 * stride in bytes. Bytes 0, 1 and 2 of a pixel are colour channels treated
 * alike; byte 3 of every frame pixel is carried over from input 1.
 *
 * Call sequence (examples/curtain_example.c in the source tree is a
 * complete host):
 *   mfilter_initInfoStore(&h);  (a NULL handle: no memory could be had)
 *   mfilter_setParam(h, "width", "640"); mfilter_setParam(h, "height", "360");
 *   mfilter_setParam(h, "duration", "1.0");   (before the first frame)
 *   mfilter_setInputImage(h, 0, 0, 0, 640, 360, pixels0, stride0);
 *   mfilter_setInputImage(h, 1, 0, 0, 640, 360, pixels1, stride1);
 *   mfilter_open(h);
 *   for each frame:
 *     mfilter_beginReadFrame(h, time, &frame, &frameStride);
 *     ... read width x height pixels from frame ...
 *     mfilter_endReadFrame(h); mfilter_nextFrame(h);
 *   mfilter_close(h);          (then new sizes, registrations and an open may follow)
 *   mfilter_releaseInfoStore(h);
 *
 * The library starts no threads, takes no locks, keeps no global state and
 * prints nothing. Separate instances may be driven from separate threads at
 * the same time; one instance is entered by one thread at a time.
 *
 * Behaviour on misuse. Whatever a host does, the library reads nothing
 * outside the two registered pictures and writes nothing outside its frame
 * buffer. Every call that can fail returns -1 (MFILTER_ERROR), does nothing
 * else, and leaves its reason in mfilter_getLastError; successful calls
 * leave that text alone. Given a NULL handle, mfilter_releaseInfoStore
 * returns 0 and does nothing (like free), mfilter_getInputCount returns 2,
 * mfilter_endReadFrame and mfilter_nextFrame return 0, mfilter_getLastError
 * returns a constant text, and every other entry point returns -1 and does
 * nothing. Each entry point below tells what else it refuses.
 */
#ifndef LORVANTESSIMA_H
#define LORVANTESSIMA_H

#include <stdint.h>

/* MFILTER_API marks an exported entry point; MFILTER_CALL is its calling
 * convention: stdcall on 32-bit Windows (the callee pops its arguments),
 * the platform default elsewhere. */
#if defined(_WIN32)
#  if defined(LORVANTESSIMA_BUILDING)
#    define MFILTER_API __declspec(dllexport)
#  else
#    define MFILTER_API __declspec(dllimport)
#  endif
#  if defined(_M_IX86) || defined(__i386__)
#    define MFILTER_CALL __stdcall
#  else
#    define MFILTER_CALL
#  endif
#else
#  if defined(LORVANTESSIMA_BUILDING)
#    define MFILTER_API __attribute__((visibility("default")))
#  else
#    define MFILTER_API
#  endif
#  define MFILTER_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The filter handle: the address of one instance. Opaque to the host. */
typedef struct InfoStore InfoStore;

/* Status codes. */
enum {
    MFILTER_OK = 0,
    MFILTER_ERROR = -1
};

/* Creates an instance and stores its handle in *handle. The host owns it
 * until mfilter_releaseInfoStore. Returns 0; when no memory can be had the
 * handle stored is NULL (and the status is still 0). A NULL handle address
 * gives -1. */
MFILTER_API int32_t MFILTER_CALL mfilter_initInfoStore(InfoStore **handle);

/* Releases the frame buffer, if held, and the instance. The handle and the
 * error text's address are invalid afterwards. Returns 0; a NULL handle is
 * ignored, like free(NULL). */
MFILTER_API int32_t MFILTER_CALL mfilter_releaseInfoStore(InfoStore *handle);

/* Sets parameter `name` from the text `value`. Keys, matched exactly and
 * case-sensitively: "width" and "height" (pixels, read as a signed 32-bit
 * integer) and "duration" (read as a double). Numbers are read from the start
 * of the text after white space, with "." as the decimal point in every
 * locale; the rest of the text is ignored, a text without a number gives 0,
 * integers saturate at the 32-bit limits. Other names are ignored, and so is
 * a NULL name or value. Set width and height before registering inputs and
 * before the open. Returns 0; -1 only for a NULL handle. The texts are not
 * kept. */
MFILTER_API int32_t MFILTER_CALL mfilter_setParam(InfoStore *handle,
                                                  const char *name,
                                                  const char *value);

/* Returns 2, the number of inputs. The handle is not read. */
MFILTER_API int32_t MFILTER_CALL mfilter_getInputCount(InfoStore *handle);

/* Returns the instance's error text: the message of the last failed call,
 * empty before the first failure. The address is the same for the
 * instance's whole life and is owned by it. Never NULL: for a NULL handle
 * it is a constant text. */
MFILTER_API const char *MFILTER_CALL mfilter_getLastError(InfoStore *handle);

/* Registers input `index` (0: the curtains, 1: the background). `reserved0`
 * and `reserved1` are not read. `width` and `height` must equal the
 * instance's parameters; `pixels` is the first byte of the top row and
 * `stride` the signed distance in bytes from one row to the next.
 * Only the address and stride are kept: the pixels stay the host's, are
 * never written, and must stay valid until the last frame composed from
 * them (the host may change them between frames). A registration holds
 * until the same index is registered again; close and open keep it.
 * Returns 0, or -1 with a message: a bad index, other dimensions than the
 * parameters, or a NULL address, checked in this order. */
MFILTER_API int32_t MFILTER_CALL mfilter_setInputImage(InfoStore *handle,
                                                       int32_t index,
                                                       int32_t reserved0,
                                                       int32_t reserved1,
                                                       int32_t width,
                                                       int32_t height,
                                                       const void *pixels,
                                                       int32_t stride);

/* Allocates the frame buffer for the current width and height,
 * (width x height + 1) x 4 bytes, all zero. The sizes are checked first:
 * returns -1 with a message when width or height is negative or not set,
 * also on an instance that is already open (which keeps its buffer and
 * stays open). An open instance with valid sizes stays as it is and returns
 * 0. The size is formed without overflow; returns -1 with a message when
 * it cannot be represented, when width x 4 does not fit the 32-bit frame
 * stride, or when the allocation fails; the instance is then unchanged. */
MFILTER_API int32_t MFILTER_CALL mfilter_open(InfoStore *handle);

/* Releases the frame buffer, if held. Parameters and registrations stay.
 * Returns 0 (-1 for a NULL handle). */
MFILTER_API int32_t MFILTER_CALL mfilter_close(InfoStore *handle);

/* Composes the frame for `time` (only time / duration matters) and stores
 * its address in *frame and its stride, width x 4 bytes, in *frameStride.
 * The frame is width x height pixels, rows packed, owned by the instance:
 * it stays valid and unchanged until the next mfilter_beginReadFrame,
 * mfilter_close or mfilter_releaseInfoStore, and its address is the same
 * for every frame from one open to the next close. Where time / duration
 * lies outside [0, 1] the curtains' opening is clamped: below 0, or NaN (as
 * from 0 / 0), gives the frame of time 0, and above 1 (as from t / 0 with
 * t > 0) gives input 1.
 * Inside [0, duration] nothing is clamped. A width and height set smaller
 * than at the open are composed into the same buffer, with the stride of
 * the new width.
 * Returns 0 for a composed frame. Returns -1 with a message, composing
 * nothing (the previous frame stays as it was), when the instance is not
 * open, when width or height has been
 * set negative since the open, when either input is unregistered or was
 * registered at other dimensions than the current ones ("input picture has
 * not been set"), when the buffer is smaller than the current width x height
 * (close and open again), or when a result address is NULL.
 * Frames assume the calling thread's default floating-point rounding (to
 * nearest), which the library neither sets nor changes: under another
 * rounding mode the curtains' opening and the soft edges come out
 * differently (width 720, duration 3, time 2.3 opens 275 columns instead of
 * 276). */
MFILTER_API int32_t MFILTER_CALL mfilter_beginReadFrame(InfoStore *handle,
                                                        double time,
                                                        const uint8_t **frame,
                                                        int32_t *frameStride);

/* Both do nothing and return 0, in every state; the handle is not read. */
MFILTER_API int32_t MFILTER_CALL mfilter_endReadFrame(InfoStore *handle);
MFILTER_API int32_t MFILTER_CALL mfilter_nextFrame(InfoStore *handle);

#ifdef __cplusplus
}
#endif

#endif /* LORVANTESSIMA_H */
