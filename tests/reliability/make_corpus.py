#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpus of the host-boundary fuzzer into corpus/ beside this script.

Each seed is a host session in the byte format that host_session.cpp reads; the steps below
spell out the opcodes and table entries of that format, so a seed stays readable here. Run it
again after a change of the format.
"""
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent

# Step selectors (the first byte of a step, modulo 12).
ANY_OPCODE, SET_PARAM, GET_PARAM, PROCESS, _PROCESS2, TRANSPORT, RATE, PROGRAM, NAME, EDITOR, \
    TEXTS, MAINS_OR_NEW = range(12)

# Table positions in host_session.cpp.
F_ZERO, F_NEG_ZERO, F_ONE, F_HALF, F_BELOW_HALF, F_ABOVE_HALF, F_ABOVE_ONE, F_MINUS_ONE, F_NAN, \
    F_NEG_NAN, F_INF, F_NEG_INF, F_MIN_NORMAL, F_DENORM, F_MAX, F_NEG_MAX = range(16)
RATES = [0.0, -44100.0, "nan", "inf", "-inf", 1.0, 1000.0, 1788.0, 1789.0, 1800.0, 1801.0,
         8000.0, 11025.0, 22050.0, 44099.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0,
         384000.0, 768000.0, 3.2e6, 3.3e6, 1e7, "denorm", "max"]
TEMPOS = [0.0, "-0", -120.0, "nan", "inf", "-inf", 1e308, 1e-300, 0.75, 1.0, 1.5, 60.0, 120.0,
          174.0, 256.0, 257.0, 300.0, 768.0, 800.0, 1e6, "denorm"]
POSITIONS = [0.0, -1.0, 44100.0, 1e9, -1e9, 2.0**53, -2.0**53, 1e18, -1e18, 1e300, -1e300, "nan",
             "inf", "-inf", 2.0**32, 0.5]
S_NAN, S_NEG_NAN, S_INF, S_NEG_INF, S_DENORM, S_NEG_DENORM, S_1E40, S_MIN, S_MAX, S_NEG_MAX, \
    S_1E30, S_NEG_1E30, S_1E38, S_NEG_ZERO = range(14)
A_ONE, A_HALF, A_MILLI, A_1E20_SMALL, A_1E38_SMALL, A_1E42_SMALL, A_FOUR, A_MEGA, A_1E20, \
    A_1E30 = range(10)


def u8(v):
    return bytes([v & 0xFF])


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def index(i):  # pickIndex for -2..9
    assert -2 <= i <= 9
    return u8(i + 2)


def value(v):  # pickValue for -2..17
    assert -2 <= v <= 17
    return u8(v + 2)


def table_value(position):  # pickValue from kInterestingValues
    return u8(96) + u8(position)


def flt(position):  # pickFloat from kInterestingFloats
    return u8(0) + u8(position)


def unit(x):  # pickFloat as a value in [0, 1]
    return u8(128) + u16(round(x * 65535))


def raw_float(x):
    return u8(192) + struct.pack("<f", x)


def opcode(op, idx=0, val=0, opt=flt(F_ZERO), extra=b""):
    return u8(ANY_OPCODE) + u8(op) + index(idx) + value(val) + opt + extra


def set_param(i, f):  # i in -1..8
    return u8(SET_PARAM) + u8(i + 1) + f


def block(frames, kind=1, amplitude=A_HALF, accumulate=False, in_place=False, injections=(),
          seed=12345, prefill=0):
    flags = (1 if accumulate else 0) | (2 if in_place else 0)
    data = u8(PROCESS) + u8(flags) + u16(frames)
    data += u8(kind) + u8(amplitude) + u32(seed) + u8(20) + u8(len(injections))
    for at, special, where in injections:
        data += u16(at) + u8(special) + u8(where)
    if accumulate:
        data += u8(prefill)
    return data


def transport(mode, tempo=12, position=0):
    data = u8(TRANSPORT) + u8(mode)
    if mode:
        data += u8(0) + u8(tempo) + u8(0) + u8(position)
        if mode == 2:
            data += u32(0xFFFFFFFF)
    return data


def rate(position, via_set_sample_rate=True):
    data = u8(RATE) + u8(0) + u8(position)
    return data + (u8(1) if via_set_sample_rate else u8(0) + value(512 % 18))


def program(v):
    return u8(PROGRAM) + value(v)


def name(text):
    raw = text.encode("latin-1")
    return u8(NAME) + u16(len(raw)) + raw


def editor(sub, extra=b""):
    return u8(EDITOR) + u8(sub) + extra


def texts(i):
    return u8(TEXTS) + index(i)


def mains(v):
    return u8(MAINS_OR_NEW) + u8(1) + value(v)


def new_instance():
    return u8(MAINS_OR_NEW) + u8(0)


SYNC = 7

SEEDS = {
    # Every opcode once, with neutral arguments.
    "every-opcode": b"".join(opcode(op) for op in range(81) if op != 1),
    # The clamp: each parameter given NaN, infinities, negatives, above one and subnormals.
    "parameter-edges": b"".join(set_param(i, flt(f)) for i in range(-1, 9)
                                for f in (F_NAN, F_INF, F_NEG_INF, F_MINUS_ONE, F_ABOVE_ONE,
                                          F_DENORM, F_NEG_ZERO, F_BELOW_HALF)),
    # Blocks of many sizes, replacing and adding, in place and apart.
    "block-sizes": b"".join(block(n, kind=k, accumulate=a, in_place=p)
                            for n, k, a, p in ((0, 1, False, False), (1, 2, True, False),
                                               (7, 1, False, True), (64, 3, True, True),
                                               (513, 2, False, False), (8192, 1, False, False))),
    # A block with NaN and infinities in it, then clean blocks: the history must recover.
    "non-finite-then-clean": block(256, injections=((10, S_NAN, 1), (100, S_INF, 2),
                                                    (200, S_NEG_INF, 7)))
    + block(256) + block(1024),
    # Huge but finite samples, then clean blocks.
    "huge-then-clean": block(512, kind=4, amplitude=A_1E30) + block(600, injections=(
        (0, S_MAX, 7),)) + block(512) + block(2048),
    # Subnormal input and long silence.
    "subnormal-and-silence": block(4096, kind=2, amplitude=A_1E42_SMALL)
    + block(8192, kind=0) + block(8192, kind=0) + block(512, kind=2, amplitude=A_1E38_SMALL),
    # Host rates that the design cannot serve, each followed by a block.
    "sample-rates": b"".join(rate(r, via_set_sample_rate=(r % 2 == 0)) + block(300)
                             for r in range(len(RATES))),
    # Sync. on with no time information, then tempos and positions no song has.
    "sync-without-transport": set_param(SYNC, flt(F_ONE)) + transport(0) + block(256)
    + b"".join(transport(1 + (t % 3), tempo=t, position=p) + block(128)
               for t, p in ((0, 0), (2, 1), (3, 9), (4, 10), (6, 7), (7, 8), (19, 11), (12, 12),
                            (14, 13), (8, 5), (10, 6), (17, 14))),
    # Program changes, long names and reading every name back.
    "programs-and-names": program(5) + name("x" * 300) + program(16) + program(-1)
    + name("") + program(15) + name("Twenty-three characters") + opcode(29, idx=9)
    + name("\xff\xfe" * 100) + program(0) + texts(0),
    # The editor without a display: rectangle, open with a made-up window, idle, unmatched close.
    "editor-without-display": editor(0) + editor(1, u32(0x1234567)) + editor(2) + editor(3)
    + editor(3) + editor(0) + editor(1, u32(0)) + editor(4, u8(1) + index(5) + value(3)
                                                       + flt(F_NAN)) + editor(3),
    # Closing the instance and going on with a new one; switching off and on between blocks.
    "close-and-new": block(256) + opcode(1) + block(256) + mains(0) + block(64) + mains(1)
    + new_instance() + block(128),
    # Every parameter text for indices from -2 to 9, with values moved between reads.
    "texts": b"".join(set_param(i % 8, unit(i / 9.0)) + texts(i - 2) for i in range(12)),
}


def write_seeds(folder_name, seeds):
    """Writes each seed into a file of its name in folder_name beside this script."""
    folder = HERE / folder_name
    folder.mkdir(exist_ok=True)
    for seed_name, data in seeds.items():
        (folder / seed_name).write_bytes(data)


def main():
    write_seeds("corpus", SEEDS)


if __name__ == "__main__":
    main()
