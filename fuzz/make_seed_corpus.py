#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/.

The call-sequence seeds are small programs in the fuzzer's own encoding
(see call_sequence_fuzzer.cpp): one byte per call, its low four bits the
call and bit 4 the slot, then the call's arguments."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

(INIT, RELEASE, SET_PARAM, GET_INPUT_COUNT, GET_LAST_ERROR, SET_INPUT_IMAGE, OPEN, CLOSE,
 BEGIN, END, NEXT, FAIL_NEXT_ALLOCATION, CHANGE_PICTURE, BEGIN_NULL_RESULT,
 INIT_NULL_ADDRESS, SET_PARAM_NULL) = range(16)

NAMES = {"width": 0, "height": 1, "duration": 2, "Width": 6, "width ": 7}


def call(op, slot=0):
    return bytes([op | slot << 4])


def param(name, text, slot=0):
    raw = text.encode()
    assert len(raw) <= 24
    return call(SET_PARAM, slot) + bytes([NAMES[name], 5, len(raw)]) + raw


def size(width, height, slot=0):
    return param("width", str(width), slot) + param("height", str(height), slot)


# Stride modes: 0 row, 1 -row, 2 row + k, 3 -(row + k), 4 zero, 5 k, 6 -k,
# 7 a huge one (k picks INT32_MAX, INT32_MIN, 2^30, -2^30, -4, 3).
# Index codes: 0 and 2 give 0, 1 and 3 give 1, 4 gives -1, 5 gives 2.
# Dimension modes: 0 the instance's, 5 width + 1, 6 height - 1, 7 explicit.
def register(index_code, stride_mode=0, k=0, null=False, upper=True, seed=1,
             dims=0, width=0, height=0, slot=0):
    out = call(SET_INPUT_IMAGE, slot) + bytes([index_code, dims])
    if dims == 7:
        out += struct.pack("<ii", width, height)
    out += struct.pack("<II", 0xDEADBEEF, 7)
    flags = (0 if null else 1) | (8 if upper else 0)
    return out + bytes([k, stride_mode, flags, seed])


# Time kinds: 0 zero, 1 the duration, 2 duration x b / 255, 4 -0.0, 5 NaN,
# 6 +inf, 7 -inf, 8 raw double, 9 -duration x b / 2550, 10 +-1e308, 11 b / 16.
def begin(kind, arg=None, slot=0):
    out = call(BEGIN, slot) + bytes([kind])
    if kind == 8:
        out += struct.pack("<d", arg)
    elif kind in (2, 3, 9, 10, 11):
        out += bytes([arg])
    return out


def both(stride0=0, k0=0, stride1=0, k1=0, slot=0, seed=1):
    return (register(0, stride0, k0, seed=seed, slot=slot) +
            register(1, stride1, k1, seed=seed + 1, upper=False, slot=slot))


SEQUENCES = {
    "whole_sequence": call(INIT) + size(8, 3) + param("duration", "2") + both() + call(OPEN) +
        begin(0) + call(END) + call(NEXT) + begin(2, 64) + begin(2, 128) + begin(1) +
        begin(6) + call(CLOSE) + call(RELEASE),
    "strides": call(INIT) + size(9, 4) + param("duration", "1") + both(1, 0, 2, 3) + call(OPEN) +
        begin(2, 70) + both(5, 7, 4, 0) + begin(2, 20) + both(3, 2, 6, 5) + begin(0) +
        both(3, 3, 2, 1) + begin(2, 200) + param("height", "1") + both(7, 0, 7, 1) + begin(2, 90) +
        both(7, 2, 7, 3) + begin(0) + call(RELEASE),
    "misuse": call(INIT) + call(OPEN) + begin(0) + register(4) + size(4, 2) +
        register(0, dims=5) + register(0, null=True) + call(BEGIN_NULL_RESULT) + bytes([0, 0]) +
        call(OPEN) + begin(0) + register(0) + begin(0) + register(1) + begin(2, 100) +
        param("width", "5") + begin(0) + param("width", "4") + begin(0) +
        param("height", "-5") + call(OPEN) + begin(0) + param("height", "2") + param("Width", "9") +
        param("width ", "9") + begin(1) + call(CLOSE) + call(CLOSE) + begin(0) +
        call(GET_LAST_ERROR) + call(GET_INPUT_COUNT) + call(INIT_NULL_ADDRESS) +
        call(SET_PARAM_NULL) + bytes([1]) + call(SET_PARAM_NULL) + bytes([0]) + call(RELEASE) +
        param("width", "3") + register(0) + call(OPEN) + call(CLOSE) + begin(0) +
        call(GET_LAST_ERROR) + call(GET_INPUT_COUNT) + call(END) + call(NEXT) + call(RELEASE),
    "out_of_domain": call(INIT) + size(10, 2) + both() + call(OPEN) +
        b"".join(param("duration", d) + begin(5) + begin(6) + begin(7) + begin(10, 1) +
                 begin(10, 0) + begin(8, 0.6) + begin(2, 255) + begin(9, 30) + begin(4)
                 for d in ("3", "0", "-1", "1e400", "-1e400", "1e-320", "-0")) +
        call(RELEASE),
    "memory": call(FAIL_NEXT_ALLOCATION) + call(INIT) + call(INIT) + size(536870911, 16) +
        call(OPEN) + size(536870912, 1) + call(OPEN) + size(600, 600) + call(OPEN) +
        size(2147483647, 2147483647) + call(OPEN) + size(64, 64) + call(FAIL_NEXT_ALLOCATION) +
        call(OPEN) + call(OPEN) + param("duration", "1") + both() + begin(2, 30) + call(RELEASE),
    # The stride width x 4 must be a 32-bit number however little memory the
    # frame needs: 536870912 x 0 and x 1 fail, 536870911 x 0 opens and composes.
    "stride_too_wide": call(INIT) + size(536870912, 0) + call(OPEN) + size(536870912, 1) +
        call(OPEN) + param("duration", "1") + size(536870911, 0) + call(OPEN) + both() +
        begin(2, 100) + call(RELEASE),
    "resize_while_open": call(INIT) + size(12, 4) + param("duration", "1") + both() +
        call(OPEN) + begin(2, 40) + size(6, 3) + begin(0) + both(seed=5) + begin(2, 40) +
        size(20, 4) + both(seed=9) + begin(0) + call(OPEN) + begin(0) + call(CLOSE) +
        call(OPEN) + begin(2, 128) + call(RELEASE),
    "two_instances": call(INIT, 0) + call(INIT, 1) + size(7, 3, 0) + size(16, 2, 1) +
        param("duration", "1", 0) + param("duration", "5", 1) + both(slot=0) +
        both(1, 0, 3, 1, slot=1, seed=4) + call(OPEN, 0) + call(OPEN, 1) + begin(2, 50, 0) +
        begin(2, 50, 1) + begin(0, slot=0) + call(CLOSE, 1) + begin(2, 10, 0) +
        call(RELEASE, 0) + call(OPEN, 1) + begin(1, slot=1) + begin(0, slot=0) + call(RELEASE, 1),
    "zero_sizes": call(INIT) + size(0, 0) + param("duration", "1") + both() + call(OPEN) +
        begin(0) + param("height", "5") + both(7, 0, 7, 1) + begin(2, 10) +
        param("width", "1") + param("height", "0") + both(7, 2, 7, 3) + begin(0) + call(CLOSE) +
        size(1, 1) + call(OPEN) + both() + begin(0) + call(RELEASE),
    # No pixels, but 2^31 - 1 rows: composed at once, not row by row.
    "empty_frame_many_rows": call(INIT) + size(0, 2147483647) + param("duration", "1") +
        both(4, 0, 4, 0) + call(OPEN) + begin(2, 100) + begin(0) + call(RELEASE),
    "pictures_change": call(INIT) + size(9, 2) + param("duration", "1") + both() + call(OPEN) +
        begin(0) + call(CHANGE_PICTURE) + bytes([0, 3]) +
        b"".join(struct.pack("<I", at) + bytes([v]) for at, v in ((0, 1), (13, 250), (40, 7))) +
        begin(0) + call(CHANGE_PICTURE) + bytes([1, 1]) + struct.pack("<I", 5) + bytes([99]) +
        begin(2, 60) + register(2, seed=8) + begin(2, 60) + call(RELEASE),
}

TEXTS = {
    "integer": "640", "suffix": "640px", "spaces": "   480", "plus": "+7", "minus": "-5",
    "decimal": "12.75", "point_first": ".5", "exponent": "2.5e1", "d_exponent": "2.5d1",
    "bare_exponent_letter": "1e", "sign_after": "1.5+3", "comma": "1,5", "hex": "0x20",
    "inf": "inf", "letters": "abc", "empty": "", "int_overflow": "99999999999",
    "int_underflow": "-99999999999", "double_overflow": "1e400", "largest": "1.7976931348623157e308",
    "smallest": "4.9406564584124654e-324", "subnormal": "2.2250738585072011e-308",
    "halfway": "9007199254740993", "halfway_sticky": "9007199254740993.000000000000000000001",
    "long_zeros": "0." + "0" * 300 + "1e301",
    # Past the 800 digits a reader keeps, one non-zero digit still decides a tie.
    "halfway_far_sticky_fraction": "9007199254740993." + "0" * 1000 + "1",
    "halfway_far_sticky_whole": "9007199254740993" + "0" * 1000 + "1e-1001", "negative_zero": "-0.0e5",
    "all_spaces": "\t\n\v\f\r 9", "exponent_sign": "25E-1", "exponent_plus": "2.5D+1",
}


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    for name, data in SEQUENCES.items():
        write(os.path.join(HERE, "corpus", "call_sequence"), name, data)
    for name, text in TEXTS.items():
        write(os.path.join(HERE, "corpus", "param_text"), name, text.encode())


if __name__ == "__main__":
    main()
