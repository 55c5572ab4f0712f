#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpus of the CLAP host-boundary fuzzer into corpus-clap/ beside this script.

Each seed is a CLAP host session in the byte format that clap_session.cpp reads; the steps below
spell out its selectors and table positions, so a seed stays readable here. Run it again after a
change of the format.
"""
import struct

from make_corpus import write_seeds, u8, u16, u32, A_HALF, A_1E30, S_NAN, S_INF

# Step selectors (the first byte of a step, modulo 15).
CREATE, INIT, ACTIVATE, DEACTIVATE, START, STOP, RESET, PROCESS, FLUSH, PARAMS, SAVE, LOAD, \
    OTHER, PANEL, HOST_LOOP = range(15)

# Table positions in clap_session.cpp.
RATES = [0.0, -44100.0, "nan", "inf", 1.0, 1000.0, 1800.0, 1801.0, 8000.0, 22050.0, 44100.0,
         48000.0, 88200.0, 96000.0, 192000.0, 384000.0, 768000.0, 3.2e6, 1e7, "-inf", "denorm"]
DOUBLES = [0.0, "-0", 1.0, 0.5, 0.25, 0.75, "1+ulp", "-1e-300", 2.0, 3.0, 15.0, 15.5, 16.0, -1.0,
           120.0, 1e300, -1e300, "nan", "-nan", "inf", "-inf", "denorm", "min", "max", "2^53+1",
           "0.5-ulp"]
BEATS = [0, 1, -1, "1 beat", "-1 beat", "1.5 beats", "2^50", "max", "min"]
TEXTS = ["1 ms %", "1ms", "10 ms", "50 %", "50 % %", "-100 % %", "1:1 %", "2:0", "0 dB %", "on",
         "off %", "1/4", "16/4 %", "0.3 Hz", "1,5 ms", "", "%", " ", "NaN", "inf", "-1e400",
         "1e-400 ms", ":", "1:", "Electric Guitar #1", "Your Sound Here", "15", "16", "-0"]
EXTENSIONS = ["audio-ports", "params", "state", "latency", "tail", "gui", "timer-support",
              "posix-fd-support", "note-ports", "thread-check", "", "params."]
APIS = ["x11", "wayland", "win32", "", "x11 ", None]

PARAM_VALUE, GESTURE_BEGIN, TRANSPORT_EVENT, NOTE_ON, PARAM_MOD, MIDI = 5, 7, 15, 0, 6, 10
ALL_OFFERS = 0xFF
STEREO, NO_PORTS, ONLY_64, MONO, NULL_CHANNELS, THREE_CHANNELS, NO_CHANNELS = 0, 1, 2, 3, 4, 5, 6
HAS_TEMPO, HAS_BEATS, PLAYING = 1, 2, 16
DELAY, RATE, DEPTH, FEEDBACK, MIX, LEVEL, SPREAD, SYNC, PROGRAM = range(9)
# pickTime kinds
T_ZERO, T_LAST, T_END, T_PAST, T_ANY, T_MAX = range(6)


def create(offers=ALL_OFFERS, deactivate_old=True, skip_init=False):
    return u8(CREATE) + u8(offers) + u8((1 if deactivate_old else 0) | (2 if skip_init else 0))


def activate(rate=48000.0, min_frames=1, max_frames=4096):
    return u8(ACTIVATE) + u8(0) + u8(RATES.index(rate)) + u32(min_frames) + u32(max_frames)


def activate_bits(value):
    return u8(ACTIVATE) + u8(1) + struct.pack("<d", value) + u32(1) + u32(4096)


def double(v):
    """pickDouble: a table value, a value in [0, 1], or any bits."""
    if v in DOUBLES:
        return u8(0) + u8(DOUBLES.index(v))
    if isinstance(v, float) and 0.0 <= v <= 1.0:
        return u8(160) + u16(round(v * 65535))
    return u8(224) + struct.pack("<d", v)


def time(kind, value=0):
    return u8(kind) + (u32(value) if kind == T_ANY else b"")


def value_event(at, param, v, kind=T_ANY, type_=PARAM_VALUE, space=None, short_size=None):
    code = type_ | (0x80 if space is not None else 0) | (0x40 if short_size is not None else 0)
    data = u8(code) + time(kind, at)
    if space is not None:
        data += u16(space)
    if short_size is not None:
        data += u8(short_size)
    return data + u8(param) + double(v)


def transport_fields(flags=HAS_TEMPO | HAS_BEATS | PLAYING, beats="1 beat", tempo=None,
                     tempo_inc=0.0):
    how = 2 if tempo is not None else 0
    data = u8(flags) + u8(how) + u8(BEATS.index(beats)) + u32(0)
    data += double(tempo) if tempo is not None else u8(60)  # 60 + 60 = 120 bpm
    data += double(tempo_inc) + u8(0) + u8(0) + u8(0) + u32(0) + u16(4) + u16(4)
    return data


def transport_event(at, kind=T_ANY, **fields):
    return u8(TRANSPORT_EVENT) + time(kind, at) + transport_fields(**fields)


def process(frames, events=(), layout=STEREO, transport=None, in_place=False, kind=1,
            amplitude=A_HALF, injections=(), no_in_events=False, no_out_events=False,
            out_capacity=None, huge=None):
    flags = (1 if in_place else 0) | (2 if transport is not None else 0) \
        | (4 if out_capacity is not None else 0) | (0x10 if no_in_events else 0) \
        | (0x40 if huge is not None else 0) | (0x80 if no_out_events else 0)
    data = u8(PROCESS) + u8(flags) + u8(layout) + u16(frames)
    if huge is not None:
        data += u32(huge)
    data += u8(kind) + u8(amplitude) + u32(12345) + u8(20) + u8(len(injections))
    for at, special, where in injections:
        data += u16(at) + u8(special) + u8(where)
    data += u8(len(events)) + b"".join(events)
    if transport is not None:
        data += transport
    if out_capacity is not None:
        data += u8(out_capacity)
    return data


def flush(events=(), out_capacity=None, no_in=False, no_out=False):
    how = (1 if out_capacity is not None else 0) | (2 if no_in else 0) | (4 if no_out else 0)
    data = u8(FLUSH) + u8(len(events)) + b"".join(events) + u8(how)
    if out_capacity is not None:
        data += u8(out_capacity)
    return data


def info(param):
    return u8(PARAMS) + u8(param) + u8(0)


def get_value(param):
    return u8(PARAMS) + u8(param) + u8(1)


def value_to_text(param, v, size=64):
    return u8(PARAMS) + u8(param) + u8(2) + double(v) + u8(0) + u8(size)


def text_to_value(param, text):
    return u8(PARAMS) + u8(param) + u8(3) + u8(0) + u8(TEXTS.index(text))


def save(step=908, fail_after=None):
    data = u8(SAVE) + u8(1 if fail_after is not None else 0) + u16(step - 1)
    if fail_after is not None:
        data += u16(fail_after)
    return data


def load_random(payload, step=908, error_at_end=False):
    return u8(LOAD) + u8(1 | (8 if error_at_end else 0)) + u16(len(payload)) + payload \
        + u16(step - 1)


def load_saved(changes=(), cut=None, extra=b"", step=908, error_at_end=False):
    how = (2 if cut is not None else 0) | (4 if extra else 0) | (8 if error_at_end else 0)
    data = u8(LOAD) + u8(how) + u8(len(changes))
    for at, byte in changes:
        data += u16(at) + u8(byte)
    if cut is not None:
        data += u16(cut)
    if extra:
        data += u8(len(extra)) + extra
    return data + u16(step - 1)


def extension(name):
    return u8(OTHER) + u8(0) + u8(EXTENSIONS.index(name))


def ports(index, is_input=True):
    # The step's byte is 1 modulo 5; bit 8 asks for an input.
    return u8(OTHER) + u8(11 if is_input else 6) + u8(0) + u8(index)


def panel(op, api="x11", parent=None):
    data = u8(PANEL) + u8(op) + u8(APIS.index(api))
    data += u8(0) + u32(parent) if parent is not None else u8(200)
    return data + (double(2.0) if op == 6 else b"")  # set_scale's factor


def host_loop(timer=1, fd=3):
    return u8(HOST_LOOP) + u8(1) + u32(timer) + u32(fd) + u8(1)


def values_at(frames):
    return [value_event(0, DELAY, 0.3), value_event(frames // 2, DEPTH, 0.8),
            value_event(frames - 1, FEEDBACK, 0.9)]


SEEDS = {
    # A host as the reference host drives one: init, extensions, activate, process, state, close.
    "usual-host": create() + b"".join(info(i) + get_value(i) for i in range(9))
    + b"".join(ports(i) for i in range(2)) + activate() + u8(START)
    + b"".join(process(256, values_at(256)) for _ in range(4)) + u8(STOP) + save() + u8(DEACTIVATE),
    # Calls out of order: process and flush before activate, start before activate, init twice,
    # activate twice, destroy while active.
    "lifecycle-disorder": create(skip_init=True) + process(64) + u8(START) + flush(values_at(64))
    + u8(INIT) + u8(INIT) + activate() + activate() + activate(44100.0) + u8(STOP) + u8(RESET)
    + process(64) + u8(DEACTIVATE) + u8(DEACTIVATE) + u8(RESET) + activate(96000.0)
    + create(deactivate_old=False) + activate() + create(deactivate_old=False),
    # Every rate of the table, and a few bit patterns.
    "sample-rates": create() + b"".join(activate(r) + process(128) + u8(DEACTIVATE) for r in RATES)
    + activate_bits(5e-324) + activate_bits(-0.0) + activate_bits(3.27e6),
    # Blocks of many sizes, in place and apart, non-finite and huge input, then clean.
    "block-sizes": create() + activate() + b"".join(
        process(n, values_at(max(n, 1)), in_place=p) for n, p in ((0, False), (1, True),
                                                                 (7, False), (64, True),
                                                                 (512, False), (4096, True),
                                                                 (8192, False)))
    + process(256, injections=((10, S_NAN, 1), (100, S_INF, 7))) + process(256)
    + process(512, kind=4, amplitude=A_1E30) + process(512),
    # Buffers a host may hand over: 64-bit only, mono, null channels, no ports, three channels,
    # none counted; a frame count beyond a block with no ports at all.
    "buffer-layouts": create() + activate() + b"".join(
        process(128, values_at(128), layout=l) for l in (ONLY_64, MONO, NULL_CHANNELS, NO_PORTS,
                                                          THREE_CHANNELS, NO_CHANNELS, STEREO))
    + process(0, layout=NO_PORTS, huge=0xFFFFFFFF) + process(0, layout=NO_PORTS, huge=0x7FFFFFFF),
    # Events out of order, past the block, of other types, spaces and short sizes, every id.
    "event-disorder": create() + activate() + u8(START) + process(256, [
        value_event(200, DELAY, 0.9), value_event(10, DELAY, 0.1), value_event(0, 0, 1.0, kind=T_END),
        value_event(0, RATE, "nan", kind=T_PAST), value_event(0, MIX, "inf", kind=T_MAX),
        value_event(5, PROGRAM, 15.5), value_event(6, PROGRAM, "nan"), value_event(7, PROGRAM, 3.0),
        value_event(8, 9, 0.5), value_event(9, 10, 0.5), value_event(9, DEPTH, 0.2, type_=NOTE_ON),
        value_event(9, DEPTH, 0.2, type_=PARAM_MOD), value_event(9, DEPTH, 0.2, type_=MIDI),
        value_event(9, DEPTH, 0.2, space=7), value_event(9, DEPTH, 0.2, short_size=8),
        value_event(9, LEVEL, "denorm"), value_event(9, SPREAD, "-0"), value_event(9, SYNC, 2.0)])
    + process(64, [value_event(i, PROGRAM, float(i % 16)) for i in range(24)])
    + process(64, no_in_events=True, no_out_events=True) + process(64, values_at(64), out_capacity=1),
    # A transport with tempo and beats of every float class, and transport events in the list.
    "transports": create() + activate() + flush([value_event(0, SYNC, 1.0)]) + b"".join(
        process(256, values_at(256), transport=transport_fields(flags=f, beats=b, tempo=t))
        for f, b, t in ((HAS_TEMPO | HAS_BEATS | PLAYING, "1 beat", None),
                        (HAS_TEMPO | HAS_BEATS, "1.5 beats", 93.0),
                        (HAS_TEMPO, "max", "nan"), (HAS_BEATS | PLAYING, "min", "inf"),
                        (0xFF, "2^50", "denorm"), (HAS_TEMPO | HAS_BEATS | PLAYING, -1, 0.0),
                        (HAS_TEMPO | HAS_BEATS | PLAYING, "1 beat", -120.0),
                        (HAS_TEMPO | HAS_BEATS | PLAYING, "1 beat", 1e300)))
    + process(256, [value_event(10, DELAY, 0.2), transport_event(100, tempo=140.0),
                    value_event(100, DEPTH, 0.1), transport_event(0, kind=T_PAST, tempo="nan"),
                    transport_event(300, beats="min", tempo="inf")]),
    # Program changes from process and flush, active and inactive, with the host's callback.
    "programs": create() + flush([value_event(0, PROGRAM, 9.0)]) + activate()
    + process(128, [value_event(40, PROGRAM, 4.0)]) + host_loop() + u8(OTHER) + u8(3)
    + flush([value_event(0, PROGRAM, 15.0), value_event(0, DEPTH, 0.5)], out_capacity=2)
    + flush([value_event(0, PROGRAM, 2.0)], no_out=True) + flush(no_in=True),
    # Parameter texts and values at every id, value and buffer size.
    "parameter-texts": create() + b"".join(value_to_text(i, v, size)
                                           for i in range(11)
                                           for v, size in ((0.5, 64), ("nan", 8), (1e300, 1),
                                                           (15.0, 3), (-1.0, 0), (0.123, 79)))
    + b"".join(text_to_value(i, t) for i in range(10) for t in TEXTS),
    # State: saved and loaded over short streams, failing streams, damaged and cut chunks.
    "state": create() + flush([value_event(0, PROGRAM, 5.0), value_event(0, DELAY, 0.7)])
    + save(1) + save(7) + save(908, fail_after=0) + save(908, fail_after=907)
    + load_saved(step=1) + load_saved(changes=((0, 0x58),)) + load_saved(changes=((4, 2),))
    + load_saved(changes=((8, 16),)) + load_saved(changes=((12 + 3, 0x7F), (12 + 2, 0xC0)))
    + load_saved(changes=((12 + 32 + 23, 0x41),)) + load_saved(cut=907) + load_saved(cut=8)
    + load_saved(cut=0) + load_saved(extra=b"\xde\xad\xbe\xef", step=5)
    + load_saved(cut=500, error_at_end=True)
    + load_random(b"VLTF" + u32(1) + bytes(20)) + load_random(b"VLTF") + load_random(b""),
    # The panel without a display, in any order, and the host's timers and fds fired anyhow.
    "panel-without-display": create() + b"".join(panel(op, api) for op in range(10)
                                                 for api in ("x11", "wayland", None))
    + panel(0) + panel(1, parent=0x400001) + panel(2) + host_loop() + panel(3) + panel(4)
    + create(offers=0) + panel(0) + panel(1, parent=1) + host_loop(0xFFFFFFFF, -1 & 0xFFFFFFFF),
    # A host that offers nothing at all, and extensions asked for by any name.
    "host-offers-nothing": create(offers=0) + activate() + process(64, values_at(64))
    + flush([value_event(0, PROGRAM, 1.0)]) + host_loop()
    + b"".join(extension(e) for e in EXTENSIONS) + u8(OTHER) + u8(130)
    + b"".join(ports(i, d) for i in (0, 1, 2) for d in (True, False)) + u8(OTHER) + u8(2),
}


def main():
    write_seeds("corpus-clap", SEEDS)


if __name__ == "__main__":
    main()
