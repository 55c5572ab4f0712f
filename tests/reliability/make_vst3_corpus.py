#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpus of the VST 3 host-boundary fuzzer into corpus-vst3/ beside this script.

Each seed is a VST 3 host session in the byte format that vst3_session.cpp reads; the steps below
spell out its selectors and table positions, so a seed stays readable here. Run it again after a
change of the format.
"""
import struct

from make_corpus import write_seeds, u8, u16, u32, S_NAN, S_INF, S_NEG_INF, S_DENORM, A_HALF, \
    A_1E30, A_ONE

# Step selectors (the first byte of a step, modulo 16).
CREATE, INITIALIZE, TERMINATE, ACTIVE, SETUP, PROCESSING, PROCESS, SET_PARAM, READ, SET_STATE, \
    GET_STATE, BUS, UNIT, VIEW, INTERFACE, HANDLER = range(16)

# Table positions in vst3_session.cpp.
DOUBLES = [0.0, "-0", 1.0, 0.5, "below half", "above half", "above one", -1.0, "nan", "-nan",
           "inf", "-inf", "min", "denorm", "-denorm", "max", "-max", 1e300, -1e300, 1e-300, 2.0,
           0.25, 0.75, "1/15", "9/15", "14.5/15", 120.0, 90.0, 44100.0, -44100.0, 2.0**53,
           2.0**32]
RATES = [0.0, -44100.0, "nan", "inf", 1.0, 1000.0, 1800.0, 1801.0, 8000.0, 22050.0, 44100.0,
         48000.0, 88200.0, 96000.0, 192000.0, 384000.0, 768000.0, 3.2e6, 1e7, "denorm", "max"]
INTS = [0, 1, 2, -1, 7, 8, 9, 15, 16, 63, 64, 255, 511, 512, 1024, 4095, 4096, 8191, 8192, 65536,
        "max", "min"]
POSITIONS = [0, -1, -768, 44100, 10**9, -10**9, 2**53, "max", "min", 2**32]
STEREO, MONO, EMPTY, SURROUND_51, THREE, ALL = range(6)
VIEW_NAMES = ["editor", "Editor", "", "editor ", None]
PLATFORMS = ["X11EmbedWindowID", "HWND", "NSView", "", None]
NORMAL, NO_BUSES, MONO_BUSES, NO_CHANNELS, NULL_BUSES, NULL_TABLES, IN_PLACE, OUTPUT_ONLY = \
    range(8)
NO_CONTEXT = None

# ProcessContext state bits.
PLAYING, TEMPO_VALID, MUSIC_VALID, BAR_VALID, TIME_SIG_VALID = 2, 1024, 512, 2048, 8192


def dbl(value):
    """pickDouble from the table."""
    return u8(0) + u8(DOUBLES.index(value))


def unit(x):
    """pickDouble as a value in [0, 1]."""
    return u8(144) + u16(round(x * 65535))


def raw_double(x):
    return u8(208) + struct.pack("<d", x)


def integer(value):
    """pickInt from the table, or any 32-bit value."""
    if value in INTS:
        return u8(0) + u8(INTS.index(value))
    return u8(160) + u32(value)


def ident(i):
    """pickId: 0..10 directly, 0xFFFFFFFF, or any."""
    if i == 0xFFFFFFFF:
        return u8(200)
    if 0 <= i <= 10:
        return u8(i)
    return u8(224) + u32(i)


def create(initialize=True):
    return u8(CREATE) + u8(1 if initialize else 0)


def initialize(context="host", controller=False):
    how = {"none": 0, "host": 1, "stream": 2}[context] | (4 if controller else 0)
    return u8(INITIALIZE) + u8(how)


def terminate(controller=False):
    return u8(TERMINATE) + u8(1 if controller else 0)


def active(on):
    return u8(ACTIVE) + u8(1 if on else 0)


def processing(on):
    return u8(PROCESSING) + u8(1 if on else 0)


def setup(rate=44100.0, max_block=1024, sample_size=0, mode=0):
    return u8(SETUP) + u8(mode) + u8(sample_size) + integer(max_block) + u8(0) \
        + u8(RATES.index(rate))


def plausible_context(tempo=120.0, playing=True):
    return u8(1 if playing else 0) + dbl(tempo)


def raw_context(state, sample_rate, position, tempo, music, bar=0.0, numerator=4,
                denominator=4):
    """Every field as given (doubles from the table)."""
    return (u8(96) + u32(state) + dbl(sample_rate) + u8(0) + u8(POSITIONS.index(position))
            + struct.pack("<Q", 0) + u8(0) + dbl(music) + dbl(bar) + dbl(0.0) + dbl(0.0)
            + dbl(tempo) + integer(numerator) + integer(denominator) + integer(0))


def point(offset, value):
    """A point at an exact offset (any 32-bit value) and a value (bytes of pickDouble)."""
    return u8(5) + integer(offset) + value


def queue(param, *points):
    return ident(param) + u8(len(points)) + b"".join(points)


def process(frames, queues=(), context=NO_CONTEXT, buses=NORMAL, kind=1, amplitude=A_HALF,
            injections=(), small=False, sample64=False, output_changes=True, no_changes=False):
    flags = (0x20 if small else 0) | (0x10 if sample64 else 0)
    data = u8(PROCESS) + u8(flags) + u16(frames)
    data += u8(kind) + u8(amplitude) + u32(4242) + u8(20) + u8(len(injections))
    for at, special, where in injections:
        data += u16(at) + u8(special) + u8(where)
    data += u8(buses)
    data += u8(len(queues)) + b"".join(queues)
    extras = (1 if no_changes else 0) | (2 if output_changes else 0) | (4 if context else 0)
    data += u8(extras)
    if context:
        data += context
    return data


def set_param(param, value):
    return u8(SET_PARAM) + ident(param) + value


def read(kind, param=0, value=None, extra=b""):
    return u8(READ) + ident(param) + (value or dbl(0.5)) + u8(kind) + extra


def set_state(how, extra=b""):
    return u8(SET_STATE) + u8(how) + extra


def get_state():
    return u8(GET_STATE)


def arrangements(ins, outs, num_ins=1, num_outs=1):
    assert len(ins) == 3 and len(outs) == 3
    return u8(BUS) + u8(0) + b"".join(u8(a) for a in ins) + b"".join(u8(a) for a in outs) \
        + u8(num_ins + 1) + u8(num_outs + 1)


def view(sub, extra=b""):
    return u8(VIEW) + u8(sub) + extra


def ask(interface):
    return u8(INTERFACE) + u8(interface)


def handler(on):
    return u8(HANDLER) + u8(1 if on else 0)


def start(rate=48000.0, max_block=1024):
    return setup(rate, max_block) + active(True) + processing(True)


def rolling(frames, tempo=120.0):
    return process(frames, context=plausible_context(tempo, True))


SEEDS = {
    # What Ardour 7.3 does: scanner-like questions, the second initialize of a single-object
    # plug-in, the state handed to the controller, set-up at 48 kHz with 1024-frame blocks,
    # export blocks of 768, 256 and 1024 frames, values at offset 0, save and reload, shut down.
    "ardour-order": create() + initialize(controller=True) + handler(True)
    + b"".join(ask(i) for i in range(11))
    + get_state() + set_state(3 | 0x40) + start(48000.0, 1024)
    + process(768, context=plausible_context(120.0, False))
    + process(256, [queue(0, point(0, unit(0.3))), queue(4, point(0, unit(0.65)))],
              plausible_context(90.0, True))
    + rolling(1024, 90.0) + rolling(1024, 90.0) + get_state() + set_state(3) + set_state(3 | 0x40)
    + processing(False) + active(False) + terminate(controller=True) + terminate(),
    # Blocks of every size, small and large, in place and apart.
    "block-sizes": create() + start(44100.0, 8192)
    + b"".join(process(n, context=plausible_context()) for n in (0, 1, 7, 64, 512, 4096, 8192))
    + process(63, small=True, buses=IN_PLACE) + process(1, buses=IN_PLACE),
    # Calls out of VST 3's order: process before initialize and set-up, after terminate, while
    # inactive; setActive without set-up; a double initialize with odd contexts; release while
    # processing.
    "lifecycle-disorder": create(initialize=False) + process(64) + active(True) + process(64)
    + initialize("none") + initialize("stream") + initialize() + processing(True) + process(256)
    + terminate() + process(128) + active(False) + active(False) + setup(1000.0) + active(True)
    + process(32) + terminate(controller=True) + terminate() + initialize() + start()
    + process(512) + create() + start() + process(100) + create(initialize=False),
    # Queues out of order, past the block, negative, of ids that do not exist, one id twice.
    "queues-out-of-order": create() + start()
    + process(512, [queue(1, point(400, unit(0.9)), point(10, unit(0.1)), point(200, unit(0.5))),
                    queue(3, point(-5, unit(0.2)), point(512, unit(0.8)), point(100000, unit(1.0))),
                    queue(9, point(0, unit(0.5))), queue(0xFFFFFFFF, point(3, unit(0.5))),
                    queue(1, point(300, unit(0.7)))])
    + process(64, [queue(8, point(32, dbl("9/15")), point(16, dbl("14.5/15")),
                         point("min", dbl(1.0)))])
    + process(0, [queue(2, point("max", unit(0.25)), point("min", unit(0.75)))])
    + process(256, [queue(5, *[point(i * 7 % 256, unit(i / 40)) for i in range(5)])]),
    # Every float class as a parameter value, for every id.
    "parameter-edges": create() + start()
    + b"".join(set_param(i, dbl(v)) for i in list(range(11)) + [0xFFFFFFFF, 12345]
               for v in ("nan", "-nan", "inf", "-inf", "denorm", "max", -1.0, 2.0,
                         "above one", 0.5))
    + b"".join(process(64, [queue(i, point(0, dbl("nan")), point(10, dbl("inf")),
                                  point(20, dbl(-1.0)), point(30, dbl("denorm")))
                            for i in ids]) for ids in ((0, 1, 2, 3, 4), (5, 6, 7, 8)))
    + process(64),
    # ProcessContext fields of every float class, then a plausible one.
    "context-float-classes": create() + start() + b"".join(
        process(256, context=raw_context(state, rate, position, tempo, music))
        for state, rate, position, tempo, music in (
            (TEMPO_VALID | PLAYING, 44100.0, 0, "nan", 0.0),
            (TEMPO_VALID | PLAYING | MUSIC_VALID, "inf", "max", "inf", "-inf"),
            (TEMPO_VALID, "denorm", "min", "denorm", "nan"),
            (0xFFFFFFFF, "-max", -1, "max", 1e300),
            (TEMPO_VALID | PLAYING | BAR_VALID, 0.0, 2**53, -1.0, -1e300),
            (TEMPO_VALID | PLAYING, -44100.0, -768, 1e-300, "denorm"),
            (PLAYING, 44100.0, 44100, 120.0, 0.0)))
    + set_param(7, dbl(1.0)) + process(512, context=raw_context(TEMPO_VALID | PLAYING, 44100.0,
                                                                 2**32, "nan", "nan"))
    + rolling(512),
    # State streams: the instance's own chunk read a byte at a time, cut short, with bytes
    # changed, random, ending early, for the component and for the controller.
    "state-streams": create() + start() + set_param(8, dbl("9/15")) + set_param(2, unit(0.125))
    + get_state() + set_state(3 | 0x10, u8(0)) + set_state(1, u16(907)) + set_state(1, u16(8))
    + set_state(1, u16(0)) + set_state(1, u16(920)) + set_state(0, u8(3) + u16(4) + u8(9)
                                                                  + u16(20) + u8(0xFF) + u16(800)
                                                                  + u8(0x7F))
    + set_state(2, u16(100) + bytes(range(100))) + set_state(3 | 0x20, u16(450))
    + set_state(3 | 0x40) + set_state(1 | 0x40, u16(12)) + get_state() + process(256),
    # Non-finite and huge samples, then clean blocks that must come out finite.
    "non-finite-then-clean": create() + start()
    + process(512, injections=((10, S_NAN, 1), (100, S_INF, 7), (300, S_NEG_INF, 2)))
    + process(512, kind=4, amplitude=A_1E30) + process(512) + process(512, kind=2, amplitude=A_ONE)
    + process(256, injections=((0, S_DENORM, 7),)) + process(512),
    # Buses that lie: none, mono, no channels, null tables, output only, in place, 64-bit.
    "buses-that-lie": create() + start() + b"".join(process(128, buses=b) for b in range(8))
    + process(128, sample64=True) + process(128, no_changes=True, output_changes=False)
    + arrangements([MONO, STEREO, EMPTY], [MONO, STEREO, EMPTY]) + process(64)
    + arrangements([SURROUND_51, ALL, THREE], [SURROUND_51, ALL, THREE], 2, 2)
    + arrangements([STEREO, STEREO, STEREO], [STEREO, STEREO, STEREO], -1, -1) + process(64)
    + u8(BUS) + u8(1) + u8(0) + u8(0) + integer(5) + u8(0)
    + u8(BUS) + u8(2) + u8(1) + u8(1) + integer(-1) + u8(BUS) + u8(3) + integer(1) + u8(3),
    # Set-up with every rate and sample size, each followed by a block.
    "setups": create() + b"".join(
        setup(r, max_block, size) + active(True) + process(300) + active(False)
        for r, max_block, size in ((0.0, 1024, 0), ("nan", 1024, 0), (1000.0, 0, 0),
                                   (8000.0, -1, 0), (768000.0, 8192, 0), (1e7, 1024, 0),
                                   (44100.0, 1024, 1), (96000.0, "max", 0), ("max", 64, 0))),
    # Texts, values and units with odd ids and values.
    "texts-and-units": create()
    + b"".join(read(1, p, dbl(v)) for p in (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFFFFFFFF)
               for v in ("nan", "inf", -1.0, 2.0, "denorm", 0.5))
    + read(0, extra=integer(-1)) + read(0, extra=integer(9)) + read(0, extra=integer("max"))
    + read(2, 4, extra=u8(10) + b"".join(u8(1) + u8(k) for k in range(10)))
    + read(2, 8, extra=u8(5) + b"".join(u8(0) + u16(0xD800 + k) for k in range(5)))
    + read(2, 1, extra=u8(200) + bytes(600)) + read(3, 8, dbl(0.5)) + read(3, 6, dbl("nan"))
    + read(4) + read(5)
    + b"".join(u8(UNIT) + u8(0) + integer(i) + u8(k) + {2: u16(60), 3: u8(8)}.get(k, b"")
               for k in range(4) for i in (-1, 0, 15, 16, "max")),
    # The view without a display: made, asked, attached to nothing, removed, released.
    "view-without-display": create() + handler(True)
    + b"".join(view(0, u8(n)) for n in range(1, 5))
    + b"".join(view(0, u8(0)) + view(2, u8(p)) for p in range(5))
    + view(0, u8(0)) + view(1, u8(1) + u32(0x1234) + u8(0)) + view(2, u8(0))
    + view(1, u8(0) + u32(0) + u8(1)) + view(3) + view(0, u8(0)) + create(),
    # Every interface asked for, and the handler set and taken away.
    "interfaces": create() + b"".join(ask(i) for i in range(11)) + handler(True) + handler(True)
    + handler(False) + set_param(8, dbl("1/15")) + handler(True) + set_param(8, dbl(1.0)),
    # Program changes inside blocks, with output changes and a handler.
    "program-changes": create() + handler(True) + start()
    + process(512, [queue(8, point(100, dbl("9/15"))), queue(1, point(100, unit(0.1)))],
              plausible_context())
    + process(512, [queue(8, point(0, dbl("14.5/15")), point(511, dbl("1/15")))])
    + set_param(8, dbl(0.25)) + process(0, [queue(8, point(0, dbl(0.0)))]) + get_state(),
}


def main():
    write_seeds("corpus-vst3", SEEDS)


if __name__ == "__main__":
    main()
