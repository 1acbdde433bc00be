/*
 * lorvantessima_shape.h: the curtain as hosts shape it. Header only, plain
 * C99 (and C++), for every host of the library.
 *
 * The library composes one motion: input 0 opens at its centre column over
 * input 1, its opening growing linearly with time. Hosts offer three more
 * shapes by what they hand the library, so that every frame is still
 * exactly the library's frame, the same in every host:
 *
 *   easing   progress p (0 at the transition's first frame, 1 at its end)
 *            becomes the library's time t = duration x f(p), f one of the
 *            curves below instead of f(p) = p.
 *   closing  the new picture arrives as curtains that close over the old
 *            one: the library's frame at time duration - t, with the NEW
 *            picture as input 0 and the OLD as input 1. (Opening, the
 *            library's own motion, has the old picture as input 0 and the
 *            new as input 1, at time t.)
 *   down     a horizontal split, the curtains parting upwards and
 *            downwards: the library's frame, for an instance of height x
 *            width, of the two pictures transposed (row r of a transposed
 *            picture is column r of the picture), transposed back.
 *
 * The curves, by the names editors give them. p is first clamped to
 * [0, 1] (NaN is taken as 0); then each operation is one IEEE double
 * operation rounded to nearest, in the order written, with no fused
 * multiply-add and no wider intermediate (each result goes through a
 * volatile double, which no compiler may contract or keep wider):
 *
 *   linear        f(p) = p
 *   ease-in       f(p) = (p * p) * p
 *   ease-out      q = 1 - p;  f(p) = 1 - ((q * q) * q)
 *   ease-in-out   p < 0.5:  f(p) = ((4 * p) * p) * p
 *                 else:     q = 2 - (2 * p);  f(p) = 1 - (((q * q) * q) / 2)
 *
 * and t = duration * f(p), the closing time duration - t. Each curve runs
 * from f(0) = 0 to f(1) = 1 without falling. A JavaScript host computes the
 * same doubles with the same operations in the same order.
 */
#ifndef LORVANTESSIMA_SHAPE_H
#define LORVANTESSIMA_SHAPE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* SSE2 moves four by four pixels at once in the transposition. */
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define LORVANTESSIMA_SHAPE_SSE2 1
#include <emmintrin.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The curves. */
typedef enum {
    LORVANTESSIMA_LINEAR = 0,
    LORVANTESSIMA_EASE_IN = 1,
    LORVANTESSIMA_EASE_OUT = 2,
    LORVANTESSIMA_EASE_IN_OUT = 3
} lorvantessima_easing;

/* A shape: its curve, and whether it closes and whether it runs down. */
typedef struct {
    lorvantessima_easing easing;
    int closing; /* 0: the curtains open over the new picture; 1: they close over the old */
    int down;    /* 0: split at the centre column; 1: at the centre row */
} lorvantessima_shape;

/* One operation's result, rounded to a double and kept from contraction. */
static inline double lorvantessima_shape_round_(double x)
{
    volatile double rounded = x;
    return rounded;
}

/* f(p) of `easing`; an unknown curve is linear. */
static inline double lorvantessima_eased(lorvantessima_easing easing, double progress)
{
    double p = progress >= 0.0 ? (progress <= 1.0 ? progress : 1.0) : 0.0; /* NaN fails both: 0 */
    double q;
    switch (easing) {
    case LORVANTESSIMA_EASE_IN:
        return lorvantessima_shape_round_(lorvantessima_shape_round_(p * p) * p);
    case LORVANTESSIMA_EASE_OUT:
        q = lorvantessima_shape_round_(1.0 - p);
        return lorvantessima_shape_round_(
            1.0 - lorvantessima_shape_round_(lorvantessima_shape_round_(q * q) * q));
    case LORVANTESSIMA_EASE_IN_OUT:
        if (p < 0.5)
            return lorvantessima_shape_round_(
                lorvantessima_shape_round_(lorvantessima_shape_round_(4.0 * p) * p) * p);
        q = lorvantessima_shape_round_(2.0 - lorvantessima_shape_round_(2.0 * p));
        return lorvantessima_shape_round_(
            1.0 - lorvantessima_shape_round_(lorvantessima_shape_round_(lorvantessima_shape_round_(q * q) * q) / 2.0));
    default:
        return p;
    }
}

/* The library's time for progress p of a transition of `duration` in
 * `shape`: duration x f(p), or for closing duration - duration x f(p).
 * Whether to swap the pictures (closing) and transpose them (down) is the
 * host's, as the header's top says. */
static inline double lorvantessima_shaped_time(const lorvantessima_shape *shape, double progress, double duration)
{
    double t = lorvantessima_shape_round_(duration * lorvantessima_eased(shape->easing, progress));
    return shape->closing ? lorvantessima_shape_round_(duration - t) : t;
}

/* The library's time for a host's `time` of a transition of `duration`
 * (0 at its first frame, `duration` at its end) in `shape`, the one rule
 * every host that takes a time follows. For linear, the library's own
 * motion: `time` itself, or duration - time when closing, so that a host
 * asked for no curve hands the library exactly the time it always did
 * (duration x (time / duration) may differ from time in its last bit).
 * For the other curves: lorvantessima_shaped_time of the progress
 * time / duration, one rounded division. Hosts that take a progress (0 to
 * 1) call lorvantessima_shaped_time with it and a duration of 1, which is
 * the same rule. */
static inline double lorvantessima_library_time(const lorvantessima_shape *shape, double time, double duration)
{
    if (shape->easing != LORVANTESSIMA_EASE_IN && shape->easing != LORVANTESSIMA_EASE_OUT &&
        shape->easing != LORVANTESSIMA_EASE_IN_OUT)
        return shape->closing ? lorvantessima_shape_round_(duration - time) : time;
    return lorvantessima_shaped_time(shape, lorvantessima_shape_round_(time / duration), duration);
}

/* The curve named `name` ("linear", "ease-in", "ease-out", "ease-in-out"),
 * or -1 for any other text (NULL too). */
static inline int lorvantessima_easing_named(const char *name)
{
    static const char *const names[] = {"linear", "ease-in", "ease-out", "ease-in-out"};
    int i;
    for (i = 0; name && i < 4; ++i)
        if (strcmp(name, names[i]) == 0)
            return i;
    return -1;
}

/* The name of `easing`, "linear" for an unknown one. */
static inline const char *lorvantessima_easing_name(lorvantessima_easing easing)
{
    static const char *const names[] = {"linear", "ease-in", "ease-out", "ease-in-out"};
    return (int)easing >= 0 && (int)easing < 4 ? names[easing] : names[0];
}

/* Transposes a picture of width x height four-byte pixels (rows
 * `src_stride` bytes apart) into `dst`, a picture of height x width whose
 * rows lie `dst_stride` bytes apart: dst pixel (x, y) = src pixel (y, x).
 * Tile by tile, so that both sides are read and written a few cache lines
 * at a time, and within a tile four by four pixels at once where SSE2 is
 * at hand (four rows of four pixels in, four columns out): a 1920x1080
 * picture in about half the time of one pixel at a time while it is in
 * cache. The two must not overlap. Transposing twice gives the picture
 * back. */
static inline void lorvantessima_transpose(const void *src, int32_t src_stride, int32_t width, int32_t height, void *dst,
                                    int32_t dst_stride)
{
    enum { TILE = 16 };
    const unsigned char *from = (const unsigned char *)src;
    unsigned char *to = (unsigned char *)dst;
    int32_t x0, y0, x, y;
    for (y0 = 0; y0 < height; y0 += TILE)
        for (x0 = 0; x0 < width; x0 += TILE) {
            const int32_t y1 = height - y0 < TILE ? height : y0 + TILE;
            const int32_t x1 = width - x0 < TILE ? width : x0 + TILE;
#ifdef LORVANTESSIMA_SHAPE_SSE2
            /* The tile's whole blocks of four by four; the rest below. */
            const int32_t xs = x0 + ((x1 - x0) & ~3), ys = y0 + ((y1 - y0) & ~3);
            /* The tile below is read a row of tiles later: asked of memory
             * now, its rows (a cache line each) come meanwhile, where the
             * hardware's prefetchers lose track of so many strided streams. */
            const int32_t below = height - y1 < TILE ? height : y1 + TILE;
            for (y = y1; y < below; ++y)
                _mm_prefetch((const char *)(from + (ptrdiff_t)y * src_stride + (ptrdiff_t)x0 * 4), _MM_HINT_T0);
            for (y = y0; y < ys; y += 4)
                for (x = x0; x < xs; x += 4) {
                    const unsigned char *s = from + (ptrdiff_t)y * src_stride + (ptrdiff_t)x * 4;
                    unsigned char *d = to + (ptrdiff_t)x * dst_stride + (ptrdiff_t)y * 4;
                    const __m128i r0 = _mm_loadu_si128((const __m128i *)s);
                    const __m128i r1 = _mm_loadu_si128((const __m128i *)(s + src_stride));
                    const __m128i r2 = _mm_loadu_si128((const __m128i *)(s + 2 * (ptrdiff_t)src_stride));
                    const __m128i r3 = _mm_loadu_si128((const __m128i *)(s + 3 * (ptrdiff_t)src_stride));
                    const __m128i low01 = _mm_unpacklo_epi32(r0, r1), low23 = _mm_unpacklo_epi32(r2, r3);
                    const __m128i high01 = _mm_unpackhi_epi32(r0, r1), high23 = _mm_unpackhi_epi32(r2, r3);
                    _mm_storeu_si128((__m128i *)d, _mm_unpacklo_epi64(low01, low23));
                    _mm_storeu_si128((__m128i *)(d + dst_stride), _mm_unpackhi_epi64(low01, low23));
                    _mm_storeu_si128((__m128i *)(d + 2 * (ptrdiff_t)dst_stride), _mm_unpacklo_epi64(high01, high23));
                    _mm_storeu_si128((__m128i *)(d + 3 * (ptrdiff_t)dst_stride), _mm_unpackhi_epi64(high01, high23));
                }
            for (y = y0; y < y1; ++y)
                for (x = y < ys ? xs : x0; x < x1; ++x)
                    memcpy(to + (ptrdiff_t)x * dst_stride + (ptrdiff_t)y * 4,
                           from + (ptrdiff_t)y * src_stride + (ptrdiff_t)x * 4, 4);
#else
            for (x = x0; x < x1; ++x)
                for (y = y0; y < y1; ++y)
                    memcpy(to + (ptrdiff_t)x * dst_stride + (ptrdiff_t)y * 4,
                           from + (ptrdiff_t)y * src_stride + (ptrdiff_t)x * 4, 4);
#endif
        }
}

#ifdef __cplusplus
}
#endif

#endif
