# SPDX-License-Identifier: MIT
"""Proves that the panel is sharp at twice its size in Ardour 7 (Debian), the way a HiDPI user
gets it: in Ardour's LV2 plug-in window with Ardour's interface scale at 200 % (which Ardour hands
the UI as ui:scaleFactor 2), and in its VST 2 plug-in window with VELTRIM_UI_SCALE=2 (VST 2
passes no factor). In each, our window inside Ardour's is 1220 by 260, and its picture is the
panel's own picture at 2x: brought down to 610 by 130 it matches the panel at 1x, which a knob
drawn 2 pixels off would not, and it has the fine detail that an enlarged 1x picture lacks.

Run one case per process: test_panel_2x_in_ardour.py CASE, where CASE is Lv2PanelAt2x or
Vst2PanelAt2x (the CTest tests do). VELTRIM_PLUGIN names the built VST 2 library,
VELTRIM_LV2_BUNDLE the built bundle folder, VELTRIM_ARTIFACTS the folder for the screenshots
(ardour-lv2-panel-2x.png, ardour-lv2-plugin-window-2x.png, ardour-vst2-panel-2x.png,
ardour-vst2-plugin-window-2x.png, and the 1x pictures compared with them). With
VELTRIM_DOCS_PICTURES set to a folder (docs/ for the README), the LV2 case also writes
panel-2x.png (the panel alone) and panel-ardour-lv2-2x.png (Ardour's window) there.
VELTRIM_SKIP_ARDOUR=1 skips (exit status 77), as does a machine without Ardour.
"""

import os
import shutil
import subprocess
import sys
import time
import unittest
from pathlib import Path

import numpy as np

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(Path(__file__).resolve().parent))
import ardour_rig  # noqa: E402
from test_lv2_editor_in_ardour import named_windows  # noqa: E402

RATE = 48000
LV2_URI = "https://quellmar.audio/lv2/veltrim-flanger"
VST2_ID = "1664495928"  # "c618"
EFFECT_NAME = "Veltrim Flanger"
VENDOR = "Quellmar Audio"
PANEL_NAME = "Quellmar Veltrim Flanger"  # the name the panel gives its window
PROGRAM = 9  # "Waving String Pad": Spread off, Sync. on
SPREAD_LED, SYNC_LED = (294, 34), (198, 34)
KNOB_LEFTS, KNOB_TOP, KNOB_SIZE = (31, 106, 202, 294, 369, 444), 52, 41
# Ardour's interface scale is its font scale, 1024 x percent.
FONT_SCALE_200 = 204800
# The mean over a knob's square of the largest channel difference (0 to 255) between the 2x
# picture brought down to 1x and the 1x picture: about 0.2 for the same panel, about 14 for a
# knob drawn 2 pixels off (tests/editor measures both on its own screen).
KNOB_TOLERANCE = 3.0


def read_png(path):
    """The picture as an array of rows of (r, g, b), through ImageMagick."""
    out = subprocess.run(["convert", str(path), "-depth", "8", "rgb:-"], capture_output=True,
                         check=True).stdout
    size = subprocess.run(["identify", "-format", "%w %h", str(path)], capture_output=True,
                          text=True, check=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    return np.frombuffer(out, dtype=np.uint8).reshape(height, width, 3).astype(np.int32)


def shrink(picture, factor=2):
    """Each factor x factor block as its mean."""
    h, w = picture.shape[0] // factor, picture.shape[1] // factor
    blocks = picture[:h * factor, :w * factor].reshape(h, factor, w, factor, 3)
    return np.rint(blocks.mean(axis=(1, 3))).astype(np.int32)


def knob_difference(a, b, left, dx=0):
    """The mean largest channel difference over a knob's square, `b` shifted by `dx`."""
    sa = a[KNOB_TOP:KNOB_TOP + KNOB_SIZE, left:left + KNOB_SIZE]
    sb = b[KNOB_TOP:KNOB_TOP + KNOB_SIZE, left - dx:left - dx + KNOB_SIZE]
    return float(np.abs(sa - sb).max(axis=2).mean())


def write_ui_scale(rig, font_scale):
    """Ardour's interface scale, as its preferences save it (ui_config beside config)."""
    (rig.config / "ardour7" / "ui_config").write_text(f"""<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <UI>
    <Option name="font-scale" value="{font_scale}"/>
  </UI>
</Ardour>
""")


class PanelAt2x(unittest.TestCase):
    """Shared by both editions: open the session in Ardour's GUI, find our window, compare."""

    kind = None

    def open_and_picture(self, rig, session, title, scale, artifacts, name):
        """The panel's picture in Ardour's plug-in window, once it shows program 9."""
        screen = ardour_rig.VirtualScreen(2560, 1600)
        try:
            gui = ardour_rig.ArdourWindow(rig, session, screen)
            try:
                window = gui.wait_for(title)
                panels = [e for e in named_windows(gui, window) if e[2] == PANEL_NAME]
                self.assertEqual(len(panels), 1, f"window tree: {named_windows(gui, window)}")
                _, panel, _, width, height, _ = panels[0]
                self.assertEqual((width, height), (610 * scale, 130 * scale))
                panel_png = artifacts / f"ardour-{name}-panel-{scale}x.png"
                deadline = time.monotonic() + 30
                while True:
                    gui.screenshot(panel, panel_png)
                    picture = read_png(panel_png)
                    lit = [tuple(picture[y * scale, x * scale]) == (255, 0, 0)
                           for x, y in (SPREAD_LED, SYNC_LED)]
                    if lit == [False, True] or time.monotonic() > deadline:
                        break
                    time.sleep(0.5)
                self.assertEqual(lit, [False, True], "the panel does not show program 9")
                window_png = gui.screenshot(
                    window, artifacts / f"ardour-{name}-plugin-window-{scale}x.png")
                print(f"  screenshot of Ardour's plug-in window: {window_png}")
                print(f"  screenshot of the panel alone: {panel_png}")
                return picture
            finally:
                gui.quit()
        finally:
            screen.close()
            for what, seconds in rig.timings:
                print(f"  {what}: {seconds:.1f} s")

    def compare(self, at1, at2):
        self.assertEqual(at2.shape, (260, 1220, 3))
        down = shrink(at2)
        for left in KNOB_LEFTS:
            same = knob_difference(down, at1, left)
            moved = knob_difference(at1, at1, left, dx=2)
            self.assertLess(same, KNOB_TOLERANCE, f"knob at {left}")
            self.assertGreater(moved, KNOB_TOLERANCE, f"knob at {left}: the tolerance is blind")
        # Sharper than the 1x picture enlarged: it has detail within the 2x2 blocks.
        enlarged = np.repeat(np.repeat(at1, 2, axis=0), 2, axis=1)
        self.assertGreater(float(np.abs(at2 - enlarged).max(axis=2).mean()), 1.0)


class Lv2PanelAt2x(PanelAt2x):
    def test_lv2_panel_at_200_percent(self):
        bundle = Path(os.environ["VELTRIM_LV2_BUNDLE"])
        artifacts = Path(os.environ["VELTRIM_ARTIFACTS"])
        artifacts.mkdir(parents=True, exist_ok=True)
        title = f"Flanger: {EFFECT_NAME} (by {VENDOR}) [LV2]"
        pictures = {}
        for scale, font_scale in ((1, 102400), (2, FONT_SCALE_200)):
            with ardour_rig.Rig(RATE) as rig:
                rig.install_lv2(bundle)
                session = "lv2panel"
                rig.build_session(session, LV2_URI, PROGRAM, plugin_type=ardour_rig.LV2)
                rig.show_editor_when_loaded(session, plugin_type=ardour_rig.LV2)
                write_ui_scale(rig, font_scale)
                pictures[scale] = self.open_and_picture(rig, session, title, scale, artifacts,
                                                        "lv2")
        self.compare(pictures[1], pictures[2])
        docs = os.environ.get("VELTRIM_DOCS_PICTURES")
        if docs:
            for made, kept in (("ardour-lv2-panel-2x.png", "panel-2x.png"),
                               ("ardour-lv2-plugin-window-2x.png", "panel-ardour-lv2-2x.png")):
                shutil.copyfile(artifacts / made, Path(docs) / kept)
                print(f"  {Path(docs) / kept}")


class Vst2PanelAt2x(PanelAt2x):
    def test_vst2_panel_with_veltrim_ui_scale_2(self):
        plugin = Path(os.environ["VELTRIM_PLUGIN"])
        artifacts = Path(os.environ["VELTRIM_ARTIFACTS"])
        artifacts.mkdir(parents=True, exist_ok=True)
        title = f"Flanger: {EFFECT_NAME} (by {VENDOR}) [VST]"
        pictures = {}
        for scale in (1, 2):
            with ardour_rig.Rig(RATE) as rig:
                rig.install(plugin)
                session = "vst2panel"
                rig.build_session(session, VST2_ID, PROGRAM)
                rig.show_editor_when_loaded(session)
                rig.env["VELTRIM_UI_SCALE"] = str(scale)
                pictures[scale] = self.open_and_picture(rig, session, title, scale, artifacts,
                                                        "vst2")
        self.compare(pictures[1], pictures[2])


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    if os.environ.get("VELTRIM_SKIP_ARDOUR") == "1":
        print("skipped: VELTRIM_SKIP_ARDOUR=1")
        return 77
    missing = ardour_rig.ardour_missing()
    if missing:
        print(f"skipped: {missing}")
        return 77
    for tool in ("Xvfb", "xdotool", "xwininfo", "import", "convert", "identify"):
        if subprocess.run(["sh", "-c", f"command -v {tool}"], capture_output=True).returncode:
            print(f"{tool} not found: the test cannot look at Ardour's window")
            return 1
    suite = unittest.defaultTestLoader.loadTestsFromName(sys.argv[1], sys.modules[__name__])
    start = time.monotonic()
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    print(f"{sys.argv[1]}: {time.monotonic() - start:.1f} s")
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
