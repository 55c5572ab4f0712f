# SPDX-License-Identifier: MIT
"""Proves that Veltrim Flanger works in a real host, Ardour 7 (Debian): Ardour's own scanner finds
the freshly built library and reports its identity, programs and parameters; a session built,
rendered and reloaded headlessly gives the same audio as veltrim-render and keeps the values
Ardour saved; and Ardour's plug-in window shows our 610 by 130 editor.

Run one case per process: test_in_ardour.py CASE (the CTest tests do). VELTRIM_PLUGIN names the
built library, VELTRIM_RENDER the built veltrim-render, VELTRIM_ARTIFACTS the folder for the
screenshots. VELTRIM_SKIP_ARDOUR=1 skips (exit status 77).
"""

import os
import subprocess
import sys
import time
import unittest
from pathlib import Path

import numpy as np

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))
import ardour_rig  # noqa: E402
from render_checks import (DEPTH, EFFECT_NAME, PARAMETER_NAMES, PROGRAM_NAMES,  # noqa: E402
                           RATE, STATIC_TOLERANCE, VENDOR, environment_path, read, rms_db,
                           write_test_signal)

UNIQUE_ID = "1664495928"  # "c618"
TAIL_SECONDS = 0.5
EDITOR_SIZE = (610, 130)

# With the sweep held still (Depth 0), Ardour's render and veltrim-render's differ only
# through the anti-denormal noise (render_checks.STATIC_TOLERANCE says how much).
LOUDNESS_TOLERANCE_DB = 1.0

# Programs whose Delay, Feedback, Mix and Level all differ; each is rendered with Depth 0.
STATIC_PROGRAMS = [1, 7, 11]
SWEEP_PROGRAM = 2  # free-running sweep (Sync. off), Depth 0.5

# A program and two edits made in Ardour (Rate, Mix), for the reload test.
RELOAD_PROGRAM = 9
RELOAD_EDITS = {1: 0.3, 4: 0.65}


class ArdourCase(unittest.TestCase):
    """One private Ardour rig for the whole case, with the built plug-in scanned into it."""

    @classmethod
    def setUpClass(cls):
        missing = ardour_rig.ardour_missing()
        if missing:
            raise AssertionError(f"Ardour is needed for these tests: {missing}")
        cls.plugin = environment_path("VELTRIM_PLUGIN")
        cls.rig = ardour_rig.Rig(RATE)
        try:
            cls.scan = cls.rig.install(cls.plugin)
        except BaseException:
            cls.rig.close()
            raise

    @classmethod
    def tearDownClass(cls):
        for what, seconds in cls.rig.timings:
            print(f"  {what}: {seconds:.1f} s")
        cls.rig.close()

    def render_with_veltrim_render(self, source, output, program, settings, options=()):
        render = environment_path("VELTRIM_RENDER")
        argv = [str(render), "--plugin", str(self.plugin), "--program", str(program),
                "--format", "float", "--tail", str(TAIL_SECONDS), *options]
        for name, value in settings.items():
            argv += ["--set", f"{name}={value}"]
        done = subprocess.run(argv + [str(source), str(output)], capture_output=True, text=True,
                              timeout=ardour_rig.PROCESS_TIMEOUT)
        self.assertEqual(done.returncode, 0, f"veltrim-render failed:\n{done.stderr}")
        return read(output)

    def render_in_ardour(self, name, source, program, assignments):
        session = self.rig.build_session(name, UNIQUE_ID, program, assignments)
        self.rig.place_audio(name, source, TAIL_SECONDS)
        audio = read(self.rig.export(name, self.rig.root / f"{name}-ardour.wav"))
        return session, audio


class Identity(ArdourCase):
    """What Ardour's scanner and plug-in list show of the library."""

    def test_scanner_cache_entry(self):
        self.assertEqual(self.scan["name"], EFFECT_NAME)
        self.assertEqual(self.scan["creator"], VENDOR)
        self.assertEqual(self.scan["id"], UNIQUE_ID)
        self.assertEqual((self.scan["n_inputs"], self.scan["n_outputs"]), ("2", "2"))
        self.assertEqual(self.scan["has_editor"], "1")
        self.assertEqual(self.scan["can_process_replace"], "1")
        self.assertEqual(self.scan["is_instrument"], "0")

    def test_plugin_list_programs_and_parameters(self):
        report = self.rig.build_session("identity", UNIQUE_ID)
        self.assertEqual(report.one("info"), (EFFECT_NAME, VENDOR, UNIQUE_ID, "2", "2"))
        # Ardour shows the sixteen programs as factory presets "<index> - <name>".
        expected = [(f"VST:{UNIQUE_ID}:{i:04d}", f"{i} - {name}")
                    for i, name in enumerate(PROGRAM_NAMES)]
        self.assertEqual(report.all("preset"), expected)
        self.assertEqual(report.one("instance"), (EFFECT_NAME, VENDOR, "8"))
        self.assertEqual(report.all("parameter"),
                         [(str(i), name) for i, name in enumerate(PARAMETER_NAMES)])


class StaticRender(ArdourCase):
    """With Depth 0 set through Ardour, Ardour's export equals veltrim-render's output."""

    def test_matches_veltrim_render(self):
        source = write_test_signal(self.rig.root / "input.wav")
        dry = read(source)
        for program in STATIC_PROGRAMS:
            with self.subTest(program=program, name=PROGRAM_NAMES[program]):
                session, ardour = self.render_in_ardour(f"static{program}", source, program,
                                                        {DEPTH: 0.0})
                self.assertEqual(session.values()[DEPTH], 0.0)
                reference = self.render_with_veltrim_render(
                    source, self.rig.root / f"static{program}-reference.wav", program,
                    {"Depth": 0})
                self.assertEqual(ardour.shape, reference.shape)
                self.assertTrue(np.all(np.isfinite(ardour)))
                # The flanger did something, so agreement means something.
                padded = np.zeros_like(ardour)
                padded[:len(dry)] = dry
                self.assertGreater(np.max(np.abs(ardour - padded)), 1e-2)
                difference = np.max(np.abs(ardour - reference))
                print(f"  program {program}: largest difference {difference:.3g}")
                self.assertLessEqual(difference, STATIC_TOLERANCE)


class SweepRender(ArdourCase):
    """With the sweep running (its phase in Ardour is unknown), the render is finite, differs
    from the input and is as loud as veltrim-render's within 1 dB."""

    def test_level_matches_veltrim_render(self):
        source = write_test_signal(self.rig.root / "input.wav")
        dry = read(source)
        session, ardour = self.render_in_ardour("sweep", source, SWEEP_PROGRAM, {})
        self.assertGreater(session.values()[DEPTH], 0.0)
        reference = self.render_with_veltrim_render(
            source, self.rig.root / "sweep-reference.wav", SWEEP_PROGRAM, {})
        self.assertEqual(ardour.shape, reference.shape)
        self.assertTrue(np.all(np.isfinite(ardour)))
        change = ardour[:len(dry)] - dry
        self.assertGreater(rms_db(change), rms_db(dry) - 20,
                           "the render is hardly different from the input")
        levels = (rms_db(ardour), rms_db(reference))
        print(f"  RMS in Ardour {levels[0]:.2f} dB, veltrim-render {levels[1]:.2f} dB")
        self.assertLessEqual(abs(levels[0] - levels[1]), LOUDNESS_TOLERANCE_DB)


class SessionReload(ArdourCase):
    """Values that Ardour saved in the session are back in the plug-in after a reload."""

    def test_values_come_back(self):
        built = self.rig.build_session("reload", UNIQUE_ID, RELOAD_PROGRAM, RELOAD_EDITS)
        values = built.values()
        for index, value in RELOAD_EDITS.items():
            self.assertAlmostEqual(values[index], value, places=6)
        self.assertEqual(set(values), set(range(8)))
        saved = self.rig.saved_parameters("reload")
        self.assertEqual(saved, values)
        reloaded = self.rig.read_session("reload")
        plugin = reloaded.one("plugin")
        self.assertEqual(plugin[1:3], (EFFECT_NAME, UNIQUE_ID))
        self.assertEqual(plugin[3], f"VST:{UNIQUE_ID}:{RELOAD_PROGRAM:04d}")
        # A new instance starts on the first program, whose Rate and Mix differ from the edits:
        # a load that restored nothing would show here.
        self.assertEqual(reloaded.values(), values)


class EditorWindow(ArdourCase):
    """Ardour opens our editor in its plug-in window: our window, 610 by 130, inside it."""

    def test_editor_inside_ardour_window(self):
        artifacts = Path(os.environ.get("VELTRIM_ARTIFACTS", self.rig.root))
        artifacts.mkdir(parents=True, exist_ok=True)
        self.rig.build_session("editor", UNIQUE_ID, 0)
        self.rig.show_editor_when_loaded("editor")
        screen = ardour_rig.VirtualScreen()
        try:
            gui = ardour_rig.ArdourWindow(self.rig, "editor", screen)
            try:
                title = f"Flanger: {EFFECT_NAME} (by {VENDOR}) [VST]"
                window = gui.wait_for(title)
                panel = self.find_editor(gui, window)
                # The editor draws from the host's idle calls; give it a moment to show.
                panel_png = artifacts / "ardour-editor-panel.png"
                window_png = artifacts / "ardour-plugin-window.png"
                deadline = time.monotonic() + 20
                while True:
                    gui.screenshot(panel, panel_png)
                    if colours(panel_png) >= 16 or time.monotonic() > deadline:
                        break
                    time.sleep(0.5)
                gui.screenshot(window, window_png)
                print(f"  screenshot of Ardour's plug-in window: {window_png}")
                print(f"  screenshot of our editor alone: {panel_png}")
                self.assertEqual(image_size(panel_png), EDITOR_SIZE)
                self.assertGreaterEqual(colours(panel_png), 16, "the editor shows next to nothing")
            finally:
                gui.quit()
        finally:
            screen.close()

    def find_editor(self, gui, window):
        """Our window: the one child of the window Ardour hands the plug-in. Ardour 7 nests it
        as top level > socket > plug-in parent > plug-in window; the plug-in's window belongs to
        the plug-in's own X connection."""
        tree = gui.tree(window)
        parents = [entry for entry in tree if entry[0] == 2]
        children = [entry for entry in tree if entry[0] == 3]
        self.assertEqual(len(parents), 1, f"window tree: {tree}")
        self.assertEqual(len(children), 1, f"window tree: {tree}")
        _, panel, width, height = children[0]
        self.assertNotEqual(client_of(panel), client_of(parents[0][1]),
                            "the window inside the plug-in parent is not the plug-in's own")
        self.assertEqual((width, height), EDITOR_SIZE)
        return panel


def client_of(window_id):
    # X servers hand each client a resource-id base; Xvfb's mask is 0x1fffff.
    return window_id & ~0x1FFFFF


def image_size(png):
    out = subprocess.run(["identify", "-format", "%w %h", str(png)], capture_output=True,
                         text=True, check=True).stdout.split()
    return int(out[0]), int(out[1])


def colours(png):
    out = subprocess.run(["identify", "-format", "%k", str(png)], capture_output=True, text=True,
                         check=True).stdout
    return int(out.strip())


def run_case(module):
    """Runs the case the command line names, of `module`: the main of each Ardour test file."""
    if len(sys.argv) != 2:
        print(module.__doc__)
        return 2
    if os.environ.get("VELTRIM_SKIP_ARDOUR") == "1":
        print("skipped: VELTRIM_SKIP_ARDOUR=1")
        return 77
    suite = unittest.defaultTestLoader.loadTestsFromName(sys.argv[1], module)
    start = time.monotonic()
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    print(f"{sys.argv[1]}: {time.monotonic() - start:.1f} s")
    return 0 if result.wasSuccessful() else 1


def main():
    return run_case(sys.modules[__name__])


if __name__ == "__main__":
    sys.exit(main())
