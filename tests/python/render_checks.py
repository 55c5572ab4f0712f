# SPDX-License-Identifier: MIT
"""What the Python tests of renders share: the plug-in's names, the test signal, reading a
render, and how closely two renders of the same input through the same engine must agree.

The tests that import this run under Debian's /usr/bin/python3 (python3-numpy,
python3-soundfile).
"""

import os
import struct
import unittest
from pathlib import Path

import numpy as np
import soundfile

RATE = 48000
EFFECT_NAME = "Veltrim Flanger"
VENDOR = "Quellmar Audio"
PARAMETER_NAMES = ["Delay", "Rate", "Depth", "Feedback", "Mix", "Level", "Spread", "Sync."]
PROGRAM_NAMES = [
    "Electric Guitar #1", "Electric Guitar #2", "Electric Guitar #3", "Electric Guitar #4",
    "Electric Guitar #5", "Electric Guitar #6", "Electric Guitar #7", "Electric Guitar #8",
    "Electric Guitar #9", "Waving String Pad", "Spacy Cymbal", "Bucket on Head",
    "Your Sound Here", "Your Sound Here", "Your Sound Here", "Your Sound Here"]
DEPTH = 2  # the parameter's index

# Two renders of the same input with the same parameters run the same engine and differ only
# through the anti-denormal noise: each instance draws its own sequence (|noise| <= 3e-8, so
# two sequences differ by at most 6e-8 per sample); in Ardour about 100 blocks of silence run
# before the export rolls, which leaves only such noise in the lines. The noise enters the write
# path ahead of the low-pass; from there to the output the low-pass (L1 norm 1.17 at the read
# rate), the feedback loop (gain at most 0.95 times the band-pass; at 48 kHz the whole path's
# impulse response has an L1 norm below 46 for every delay and both polarities, largest at
# 10 ms) and the wet gain (at most 2) bound the difference at 6e-8 x 46 x 2 = 5.5e-6. The float
# rounding that follows from the differing noise is of the same order (an ulp of values below 1
# per operation, through the same loop). 1e-5 (-100 dBFS) covers both; a real fault is far above
# it: one sample of misalignment of the 220 Hz test tone alone is about 9e-3.
#
# A sweep that runs from the same phase in both renders moves both read positions alike; the
# read interpolates between neighbouring cells with weights that add up to 1, so the bound
# holds for it too. Only a sweep whose phase differs between the renders (Ardour's pre-roll
# moves a free-running one by an unknown amount) is beyond it.
STATIC_TOLERANCE = 1e-5


def environment_path(name):
    """The existing file or folder that the environment variable `name` names; the test skips
    when it is not set (the tests are meant to run through CTest, which sets it)."""
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest(f"{name} is not set (run through CTest)")
    path = Path(value)
    if not path.exists():
        raise AssertionError(f"{name}={value} does not exist")
    return path


def single(value):
    """The value as a single float, as the plug-in holds it."""
    return struct.unpack("f", struct.pack("f", float(value)))[0]


def exact_text(value):
    """A decimal that reaches a host's parser as exactly the single float `value`: the float,
    widened to double without loss, printed so that it reads back as that double (and so as
    that single, whether the host parses to double or to float)."""
    return repr(single(value))


def write_test_signal(path, seconds=3.0, tail_seconds=0.0, lead_frames=0):
    """A stereo float WAV with tones inside the feedback band, a sweep and some noise, after
    `lead_frames` of silence and followed by `tail_seconds` of silence."""
    n = int(RATE * seconds)
    t = np.arange(n) / RATE
    generator = np.random.default_rng(618)
    left = (0.3 * np.sin(2 * np.pi * 220 * t) + 0.1 * np.sin(2 * np.pi * 1375 * t)
            + 0.03 * generator.standard_normal(n))
    chirp = np.sin(2 * np.pi * (150 * t + 400 * t * t))
    right = 0.25 * chirp * (0.6 + 0.4 * np.sin(2 * np.pi * 1.5 * t)) + 0.02 * np.sin(
        2 * np.pi * 3000 * t)
    audio = np.stack([left, right], axis=1)
    audio = np.concatenate([np.zeros((lead_frames, 2)), audio,
                            np.zeros((round(tail_seconds * RATE), 2))])
    soundfile.write(str(path), audio.astype(np.float32), RATE, subtype="FLOAT")
    return path


def read(path):
    """A stereo render at RATE, as float64 frames x 2."""
    audio, rate = soundfile.read(str(path), dtype="float32", always_2d=True)
    if rate != RATE or audio.shape[1] != 2:
        raise AssertionError(f"{path}: {audio.shape[1]} channels at {rate} Hz")
    return audio.astype(np.float64)


def rms_db(audio):
    return 10 * np.log10(np.mean(audio * audio))


def largest_difference(a, b):
    """The largest absolute sample difference of two renders of the same length."""
    if a.shape != b.shape:
        raise AssertionError(f"renders of different shapes: {a.shape} and {b.shape}")
    return float(np.max(np.abs(a - b)))
