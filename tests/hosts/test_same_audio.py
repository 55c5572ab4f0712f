# SPDX-License-Identifier: MIT
"""Proves that the LV2 bundle sounds as the VST 2 library does, whichever host runs it: one
input through lv2apply (a run per frame, no host features), through lv2file (4,096-frame
blocks, presets by label, the last block padded) and through veltrim-render (the VST 2 library,
512-frame blocks) gives the same audio within the noise tolerance, for static programs (Depth 0)
and for a free-running sweep. All three start from a fresh instance, so the sweep starts from
the same phase in each. Catches a wrongly mapped port, a value that does not reach the engine
as the host gave it, and state that depends on the block size.

Run one case per process: test_same_audio.py CASE (the CTest tests do). VELTRIM_PLUGIN names the
VST 2 library, VELTRIM_RENDER veltrim-render, VELTRIM_LV2_BUNDLE the bundle folder.
"""

import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

import numpy as np

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))
import lv2_bundle  # noqa: E402
from render_checks import (PARAMETER_NAMES, PROGRAM_NAMES, STATIC_TOLERANCE,  # noqa: E402
                           environment_path, exact_text, largest_difference, read,
                           write_test_signal)

TAIL_SECONDS = 0.5
PROCESS_TIMEOUT = 300
LV2FILE_BLOCK = 4096

# (program, edits by port symbol). Static: Depth 0, programs whose Delay, Feedback, Mix and
# Level all differ. Sweeps: Sync. off, a shallow and a full sweep, Spread on and off, and a
# program whose label four presets share (lv2file then gets every value by port).
STATIC_CASES = [(1, {"depth": 0.0}), (7, {"depth": 0.0}), (11, {"depth": 0.0})]
SWEEP_CASES = [(2, {}), (5, {}), (9, {"sync": 0.0}),
               (12, {"depth": 0.7, "feedback": 0.05, "mix": 0.9})]


def tool(name, package):
    path = shutil.which(name)
    if path is None:
        raise AssertionError(f"{name} not found (Debian package {package})")
    return path


class SameAudio(unittest.TestCase):
    """One input, rendered by the three hosts from the same program and edits."""

    @classmethod
    def setUpClass(cls):
        cls.plugin = environment_path("VELTRIM_PLUGIN")
        cls.render = environment_path("VELTRIM_RENDER")
        cls.bundle = environment_path("VELTRIM_LV2_BUNDLE")
        cls.lv2apply = tool("lv2apply", "lilv-utils")
        cls.lv2file = tool("lv2file", "lv2file")
        cls.root = Path(tempfile.mkdtemp(prefix="veltrim-hosts-"))
        home = cls.root / "home"
        home.mkdir()
        # A private HOME keeps a user's ~/.lv2 (perhaps an older copy of the bundle) out; the
        # search path holds the built bundle and the system's (LV2's vocabulary, Debian's plug-ins).
        cls.env = {"PATH": "/usr/bin:/bin", "HOME": str(home), "LC_ALL": "C.UTF-8",
                   "LV2_PATH": lv2_bundle.search_path(cls.bundle.resolve().parent)}
        cls.presets = lv2_bundle.read_presets(cls.bundle)
        # The tail is part of the input, so that every host renders the same frames.
        cls.source = write_test_signal(cls.root / "input.wav", tail_seconds=TAIL_SECONDS)
        cls.dry = read(cls.source)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def run_tool(self, argv):
        start = time.monotonic()
        done = subprocess.run([str(a) for a in argv], env=self.env, capture_output=True,
                              text=True, timeout=PROCESS_TIMEOUT)
        self.assertEqual(done.returncode, 0, f"{Path(argv[0]).name} failed:\n{done.stdout}"
                         f"{done.stderr}")
        return time.monotonic() - start

    def values(self, program, edits):
        """The eight control values, by symbol, of the program's preset with the edits."""
        label, values = self.presets[lv2_bundle.preset_uri(program)]
        self.assertEqual(label, PROGRAM_NAMES[program])
        self.assertEqual(sorted(values), sorted(lv2_bundle.CONTROL_SYMBOLS))
        return dict(values, **edits)

    def render_lv2apply(self, name, program, edits):
        output = self.root / f"{name}-lv2apply.wav"
        argv = [self.lv2apply, "-i", self.source, "-o", output]
        # lv2apply knows no presets: a program is all eight values.
        for symbol, value in self.values(program, edits).items():
            argv += ["-c", symbol, exact_text(value)]
        seconds = self.run_tool(argv + [lv2_bundle.PLUGIN_URI])
        return read(output), seconds

    def render_lv2file(self, name, program, edits):
        output = self.root / f"{name}-lv2file.wav"
        # Unless told to ignore clipping, lv2file clips the rest of the block in which the
        # first sample above full scale comes (and warns, and clips no more): part of a float
        # render would then be cut at 1.
        argv = [self.lv2file, "--ignore-clipping", "-i", self.source, "-o", output, "-b",
                LV2FILE_BLOCK]
        label = PROGRAM_NAMES[program]
        if PROGRAM_NAMES.count(label) == 1:
            argv += ["-P", label]
            settings = edits
        else:
            # Of presets that share a label, lv2file picks one of its own choosing.
            settings = self.values(program, edits)
        for symbol, value in settings.items():
            argv += ["-p", f"{symbol}:{exact_text(value)}"]
        seconds = self.run_tool(argv + [lv2_bundle.PLUGIN_URI])
        return read(output), seconds

    def render_vst2(self, name, program, edits):
        output = self.root / f"{name}-vst2.wav"
        argv = [self.render, "--plugin", self.plugin, "--program", program, "--format", "float"]
        for symbol, value in edits.items():
            parameter = PARAMETER_NAMES[lv2_bundle.CONTROL_SYMBOLS.index(symbol)]
            argv += ["--set", f"{parameter}={exact_text(value)}"]
        seconds = self.run_tool(argv + [self.source, output])
        return read(output), seconds

    def check_cases(self, kind, cases, sweeping):
        for program, edits in cases:
            shown = ", ".join(f"{symbol} {value}" for symbol, value in edits.items())
            with self.subTest(program=program, edits=shown):
                values = self.values(program, edits)
                self.assertEqual(values["depth"] > 0, sweeping)
                self.assertLessEqual(values["sync"], 0.5 if sweeping else 1.0)
                name = f"{kind}{program}"
                renders = {}
                for host, render in (("lv2apply", self.render_lv2apply),
                                     ("lv2file", self.render_lv2file),
                                     ("veltrim-render", self.render_vst2)):
                    audio, seconds = render(name, program, edits)
                    self.assertEqual(audio.shape, self.dry.shape, f"{host}'s render")
                    self.assertTrue(np.all(np.isfinite(audio)), f"{host}'s render")
                    renders[host] = audio
                    print(f"  {name}: {host} {seconds:.2f} s")
                # The flanger did something, so agreement means something.
                self.assertGreater(largest_difference(renders["veltrim-render"], self.dry), 1e-2)
                for a, b in (("lv2apply", "veltrim-render"), ("lv2file", "veltrim-render"),
                             ("lv2apply", "lv2file")):
                    difference = largest_difference(renders[a], renders[b])
                    print(f"  program {program} ({PROGRAM_NAMES[program]}; {shown or 'as is'}): "
                          f"{a} against {b}: largest difference {difference:.3g} "
                          f"(tolerance {STATIC_TOLERANCE:g})")
                    self.assertLessEqual(difference, STATIC_TOLERANCE, f"{a} against {b}")


class StaticPrograms(SameAudio):
    """Depth 0: the sweep stands still."""

    def test_hosts_agree(self):
        self.check_cases("static", STATIC_CASES, sweeping=False)


class RunningSweep(SameAudio):
    """Sync. off: the sweep runs at the free rate from the phase every fresh instance starts at."""

    def test_hosts_agree(self):
        self.check_cases("sweep", SWEEP_CASES, sweeping=True)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    suite = unittest.defaultTestLoader.loadTestsFromName(sys.argv[1], sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
