#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpus of the LV2 host-boundary fuzzer into corpus-lv2/ beside this script.

Each seed is an LV2 host session in the byte format that lv2_session.cpp reads; the steps below
spell out its selectors and table positions, so a seed stays readable here. Run it again after a
change of the format.
"""
from make_corpus import write_seeds, u8, u16, u32, flt, F_NAN, F_INF, F_NEG_INF, F_MINUS_ONE, F_ABOVE_ONE, \
    F_ONE, F_ZERO, F_DENORM, F_HALF, S_NAN, S_INF, A_HALF, A_1E30

# Step selectors (the first byte of a step, modulo 10).
INSTANTIATE, CONNECT, ACTIVATE, DEACTIVATE, RUN, CONTROL, EVENTS, RAW, EXTENSION, CLEANUP = \
    range(10)

# Table positions in lv2_session.cpp.
RATES = [0.0, -44100.0, "nan", "inf", 1.0, 1000.0, 1800.0, 1801.0, 8000.0, 22050.0, 44100.0,
         48000.0, 88200.0, 96000.0, 192000.0, 384000.0, 3.2e6, 1e7]
CAPACITIES = [4, 16, 24, 40, 64, 128, 512, 4096, 65536]
NO_MAP, MAP, MAP_ZERO, MAP_ONE = range(4)
NO_OPTION, CAPACITY_INT, CAPACITY_LONG = range(3)
STAMPS = [0, 1, 100, 255, 256, 4096, -1, "min", "max"]
VALUES = [0.0, 1.0, -1.0, -768.0, 120.0, 90.0, 1e300, -1e300, 1e-300, 2.0**53, 0.5, 44100.0,
          "nan", "inf", "-inf", 2.0**32]
INTEGERS = [0, 1, -1, -768, 120, 44100, "int32 min", "int32 max", "int64 min", "int64 max"]
FRAME, SPEED, BPM, BAR, BAR_BEAT = range(5)
FLOAT, DOUBLE, INT, LONG, STRING, OBJECT, BLANK, SEQUENCE, NO_TYPE = range(9)
POSITION, OTHER_OBJECT, ANY_EVENT, EMPTY_EVENT, CUT_OBJECT = range(5)

IN_L, IN_R, OUT_L, OUT_R = range(4)
CONTROL_PORT, SYNC_NOTE = 12, 13
DELAY, RATE, DEPTH, FEEDBACK, MIX, LEVEL, SPREAD, SYNC = range(8)


def instantiate(rate=44100.0, map_kind=MAP, option=CAPACITY_INT, capacity=4096,
                connect_all=True, deactivate_old=True):
    flags = (1 if deactivate_old else 0) | (4 if connect_all else 0)
    return u8(INSTANTIATE) + u8(flags) + u8(RATES.index(rate)) + u8(map_kind) + u8(option) \
        + u8(CAPACITIES.index(capacity))


def connect(port, to_buffer=True):
    return u8(CONNECT) + u8(port) + u8(1 if to_buffer else 0)


def run(frames, in_place=False, kind=1, amplitude=A_HALF, injections=(), huge=None):
    flags = (1 if in_place else 0) | (0x40 if huge is not None else 0)
    data = u8(RUN) + u8(flags) + u16(frames)
    if huge is not None:
        data += u32(huge)
    data += u8(kind) + u8(amplitude) + u32(12345) + u8(20) + u8(len(injections))
    for at, special, where in injections:
        data += u16(at) + u8(special) + u8(where)
    return data


def control(index, value):
    return u8(CONTROL) + u8(index) + value


def value(key, body, number=0.0, integer=0):
    return u8(key) + u8(body) + u8(0) + u8(VALUES.index(number)) + u8(INTEGERS.index(integer))


def lying_value(key, body, size):
    return u8(key) + u8(body) + u8(0x60) + u8(0) + u8(0) + u8(200) + u32(size) + bytes(8)


def nested(key, body, *values):
    return u8(key) + u8(body) + u8(0) + u8(0) + u8(0) + u8(len(values)) + b"".join(values)


def position(*values, stamp=0, blank=False, kind=POSITION):
    return u8(kind | (0x40 if blank else 0)) + u8(STAMPS.index(stamp)) + u8(len(values)) \
        + b"".join(values)


def any_event(body, payload, stamp=0):
    return u8(ANY_EVENT) + u8(STAMPS.index(stamp)) + u8(body) + u8(len(payload)) + payload


def events(*items, beat_time=False, not_a_sequence=False, lie=None):
    how = (1 if beat_time else 0) | (2 if not_a_sequence else 0) | (4 if lie else 0)
    data = u8(EVENTS) + u8(how) + u8(len(items)) + b"".join(items)
    if lie:
        at, size = lie
        data += u16(at // 4) + u32(size)
    return data


def raw(payload):
    return u8(RAW) + u16(len(payload)) + payload


def rolling(frame, bpm=120.0, speed=1.0, body=DOUBLE, stamp=0):
    return position(value(FRAME, body, frame), value(SPEED, body, speed),
                    value(BPM, body, bpm), stamp=stamp)


def usable(rate):
    """Whether instantiate takes the rate; without an instance the following steps do nothing."""
    return isinstance(rate, float) and 1800.0 < rate < 3.27e6


SEEDS = {
    # lv2apply: no features, a float on the control port, one frame per run, wild controls.
    "lv2apply": instantiate(map_kind=NO_MAP, option=NO_OPTION, capacity=4) + u8(ACTIVATE)
    + control(DEPTH, flt(F_NAN)) + control(MIX, flt(F_ABOVE_ONE)) + control(LEVEL, flt(F_MINUS_ONE))
    + b"".join(run(1) for _ in range(64)) + events(rolling(0.0)) + run(1) + u8(DEACTIVATE)
    + u8(CLEANUP) + u8(1),
    # Ardour's export: pre-roll stopped at -768, then a position every block at 90 bpm.
    "ardour-export": instantiate(rate=48000.0) + u8(ACTIVATE) + control(SYNC, flt(F_ONE))
    + events(rolling(-768.0, bpm=90.0, speed=0.0)) + run(768)
    + events(rolling(0.0, bpm=90.0)) + run(256)
    + b"".join(events(position(value(FRAME, LONG, integer=i), value(SPEED, FLOAT, 1.0),
                               value(BPM, FLOAT, 90.0), value(BAR, LONG, integer=1),
                               value(BAR_BEAT, FLOAT, 0.5))) + run(1024)
               for i in (120, 44100, "int32 max"))
    + events(rolling(44100.0, bpm=90.0, speed=0.0)) + run(1024) + u8(DEACTIVATE),
    # jalv: positions only on change, no stated capacity, and a patch:Get on the same port.
    "jalv-on-change": instantiate(option=NO_OPTION, capacity=4096) + u8(ACTIVATE)
    + control(SYNC, flt(F_ONE)) + events(position(value(FRAME, LONG), value(SPEED, FLOAT, 1.0)))
    + run(256) + run(256) + events(rolling(44100.0, body=FLOAT)) + run(256) + run(256)
    + events(position(value(FRAME, DOUBLE, 1.0), kind=OTHER_OBJECT)) + run(256)
    + events(rolling(44100.0, speed=0.0, body=FLOAT)) + run(256) + run(256),
    # Every body type for every field, and the values no song has.
    "every-body-type": instantiate() + u8(ACTIVATE) + control(SYNC, flt(F_ONE))
    + b"".join(events(position(value(FRAME, body, number, integer), value(SPEED, body, 1.0, 1),
                               value(BPM, body, bpm, integer))) + run(64)
               for body in (FLOAT, DOUBLE, INT, LONG, STRING, NO_TYPE)
               for number, integer, bpm in ((-768.0, -768, 120.0), ("nan", "int64 min", "inf"),
                                            (1e300, "int64 max", -1.0), (2.0**53, 0, 1e-300))),
    # A stated capacity, and sizes that lie past it: the sequence's, an event's, a value's.
    "lying-sizes": instantiate(capacity=64) + u8(ACTIVATE)
    + events(rolling(0.0), rolling(1.0), lie=(0, 0xFFFFFFF0)) + run(128)
    + events(rolling(0.0), lie=(24, 0x7FFFFFFF)) + run(128)
    + events(position(lying_value(FRAME, FLOAT, 0xFFFFFFFF), value(BPM, FLOAT, 120.0))) + run(128)
    + raw(bytes([0xFF] * 64)) + run(128) + raw(u32(1 << 31) + u32(1) + bytes(8)) + run(128),
    # No stated capacity: the sequence's size stays honest, everything inside it lies.
    "lying-sizes-no-capacity": instantiate(option=NO_OPTION, capacity=40) + u8(ACTIVATE)
    + events(position(lying_value(BPM, DOUBLE, 7), lying_value(FRAME, LONG, 0x10000))) + run(64)
    + events(rolling(0.0), rolling(0.5), lie=(24, 0x100)) + run(64)
    + raw(bytes(range(40))) + run(64),
    # The capacity as an atom:Long, which the plug-in must not take for a stated capacity.
    "capacity-as-long": instantiate(option=CAPACITY_LONG, capacity=16) + u8(ACTIVATE)
    + events(rolling(0.0)) + run(256),
    # Objects inside objects, objects cut short, events of any type, beat time.
    "nested-and-truncated": instantiate() + u8(ACTIVATE) + control(SYNC, flt(F_ONE))
    + events(position(nested(FRAME, OBJECT, value(FRAME, FLOAT, 120.0),
                             nested(BPM, BLANK, value(BPM, FLOAT, 90.0))),
                      value(BPM, FLOAT, 120.0)),
             u8(CUT_OBJECT) + u8(0) + u8(4), u8(EMPTY_EVENT) + u8(0),
             any_event(SEQUENCE, bytes(16)), any_event(FLOAT, bytes(2)))
    + run(256) + events(rolling(0.0), beat_time=True) + run(256)
    + events(rolling(0.0), not_a_sequence=True) + run(256)
    + events(position(value(FRAME, FLOAT, 0.0), blank=True)) + run(256),
    # Events out of order and outside the block.
    "out-of-order": instantiate() + u8(ACTIVATE) + control(SYNC, flt(F_ONE))
    + events(rolling(44100.0, stamp=4096), rolling(0.0, stamp=100), rolling(-768.0, stamp=-1),
             rolling(1.0, stamp="max"), rolling(0.5, stamp="min")) + run(256),
    # Calls out of LV2's order: run before activate, activate twice, deactivate unmatched,
    # ports left out, disconnected and past the last one, cleanup while active.
    "lifecycle-disorder": instantiate(connect_all=False) + run(64) + connect(IN_L) + run(64)
    + connect(OUT_L) + connect(OUT_R) + connect(IN_R) + run(64) + u8(ACTIVATE) + u8(ACTIVATE)
    + run(64) + u8(DEACTIVATE) + u8(DEACTIVATE) + run(64) + connect(CONTROL_PORT, False)
    + connect(14) + connect(15) + connect(SYNC_NOTE, False) + run(64) + connect(IN_L, False)
    + run(64) + connect(OUT_L, False) + connect(OUT_R, False) + connect(IN_R, False)
    + run(0, huge=0xFFFFFFFF) + run(0, huge=0x80000000) + u8(EXTENSION) + u8(0)
    + u8(EXTENSION) + u8(4) + u8(CLEANUP) + u8(0)
    + instantiate(deactivate_old=False) + u8(ACTIVATE) + instantiate(deactivate_old=False),
    # Every rate, usable or not, each followed by a block.
    "sample-rates": b"".join(instantiate(rate=r) + (u8(ACTIVATE) + run(300) if usable(r) else b"")
                             for r in RATES),
    # A urid:map that fails for every URI, and one that answers 1 for every URI.
    "hostile-maps": instantiate(map_kind=MAP_ZERO) + u8(ACTIVATE) + events(rolling(0.0))
    + run(128) + instantiate(map_kind=MAP_ONE) + u8(ACTIVATE) + events(rolling(0.0)) + run(128)
    + raw(bytes(range(64))) + run(128),
    # Blocks of many sizes, in place and apart, with non-finite samples, then clean ones.
    "block-sizes": instantiate() + u8(ACTIVATE)
    + b"".join(run(n, in_place=p) for n, p in ((0, False), (1, True), (7, False), (64, True),
                                               (513, False), (8192, True)))
    + run(256, injections=((10, S_NAN, 1), (100, S_INF, 7))) + run(256) + run(512, kind=4,
                                                                              amplitude=A_1E30)
    + run(512),
    # Every control given the clamp's edges.
    "control-edges": instantiate() + u8(ACTIVATE)
    + b"".join(control(i, flt(f)) + run(32) for i in range(8)
               for f in (F_NAN, F_INF, F_NEG_INF, F_MINUS_ONE, F_ABOVE_ONE, F_DENORM, F_HALF,
                         F_ZERO, F_ONE)),
}


def main():
    write_seeds("corpus-lv2", SEEDS)


if __name__ == "__main__":
    main()
