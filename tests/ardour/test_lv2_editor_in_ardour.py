# SPDX-License-Identifier: MIT
"""Proves that Ardour 7 (Debian's) shows the LV2 edition's panel in its LV2 plug-in window: Ardour
finds the built bundle on LV2_PATH, a session with a factory preset loaded reopens the plug-in's
own UI, our 610 by 130 window (our own X client's) sits inside the window Ardour hands it, the
screen shows the preset's values, which reach the panel only as Ardour's port events, and a click
on the panel is an edit that Ardour saves in the session.

Run through CTest: VELTRIM_LV2_BUNDLE names the built bundle folder, VELTRIM_ARTIFACTS the folder
for the screenshots (lv2-ardour-plugin-window.png, lv2-ardour-panel.png, and the panel after
the click, lv2-ardour-panel-clicked.png).
VELTRIM_SKIP_ARDOUR=1 skips (exit status 77), as does a machine without Ardour.
"""

import os
import re
import subprocess
import sys
import time
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(Path(__file__).resolve().parent))
import ardour_rig  # noqa: E402
from test_in_ardour import client_of, image_size  # noqa: E402

RATE = 48000
PLUGIN_URI = "https://quellmar.audio/lv2/veltrim-flanger"
EFFECT_NAME = "Veltrim Flanger"
VENDOR = "Quellmar Audio"
# Program 9, "Waving String Pad": Spread off, Sync. on. A new instance starts at program 0 (both
# on), so the LEDs show whether Ardour's port events reached the panel.
PRESET_PROGRAM = 9
PRESET_URI = PLUGIN_URI + "#program09"
PRESET_LABEL = "Waving String Pad"
PANEL_NAME = "Quellmar Veltrim Flanger"  # the name the panel gives its window
PANEL_SIZE = (610, 130)
LIT_RED = (255, 0, 0)
SPREAD_LED = (294, 34)
SPREAD_CLICK = (271, 51)
SESSION = "lv2editor"
SYNC_LED = (198, 34)


def named_windows(gui, window):
    """(depth, id, name, width, height, parent id) for each window under `window`."""
    lines = gui.x("xwininfo", "-tree", "-id", str(window)).splitlines()
    found = []
    parents = {0: window}
    for line in lines:
        match = re.match(r'^(\s+)(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)).*?\s(\d+)x(\d+)'
                         r'(?:[+-]-?\d+){2}\s', line)
        if match:
            # xwininfo indents the children of the given window by 5, each level by 3 more.
            depth = (len(match.group(1)) - 5) // 3 + 1
            ident = int(match.group(2), 16)
            parents[depth] = ident
            found.append((depth, ident, match.group(3) or "", int(match.group(4)),
                          int(match.group(5)), parents[depth - 1]))
    return found


def absolute_position(gui, window):
    """Where `window` lies on the screen."""
    info = gui.x("xwininfo", "-id", str(window))
    x = re.search(r"Absolute upper-left X:\s+(-?\d+)", info)
    y = re.search(r"Absolute upper-left Y:\s+(-?\d+)", info)
    return int(x.group(1)), int(y.group(1))


def saved_ports(path):
    """The LV2 plug-in's control values in a saved session ({symbol: value})."""
    processors = [p for p in ET.parse(path).getroot().iter("Processor") if p.get("type") == "lv2"]
    if len(processors) != 1:
        raise ardour_rig.ArdourError(f"expected one LV2 plug-in in {path}, found {len(processors)}")
    return {port.get("symbol"): float(port.get("value")) for port in processors[0].iter("Port")}


def pixel(png, x, y):
    out = subprocess.run(["convert", str(png), "-format", f"%[fx:int(255*p{{{x},{y}}}.r)],"
                          f"%[fx:int(255*p{{{x},{y}}}.g)],%[fx:int(255*p{{{x},{y}}}.b)]", "info:"],
                         capture_output=True, text=True, check=True).stdout
    return tuple(int(v) for v in out.strip().split(","))


class LV2EditorWindow(unittest.TestCase):
    """Ardour's LV2 plug-in window holds our panel and shows the preset Ardour loaded."""

    def test_panel_inside_ardour_lv2_window(self):
        bundle = Path(os.environ["VELTRIM_LV2_BUNDLE"])
        self.assertTrue((bundle / "manifest.ttl").exists(), f"no bundle at {bundle}")
        artifacts = Path(os.environ["VELTRIM_ARTIFACTS"])
        artifacts.mkdir(parents=True, exist_ok=True)
        with ardour_rig.Rig(RATE) as rig:
            # Ardour reads LV2 bundles through lilv at start; LV2's own bundles in /usr/lib/lv2
            # let it resolve the plug-in's class.
            rig.env["LV2_PATH"] = f"{bundle.parent}:/usr/lib/lv2"
            built = rig.build_session(SESSION, PLUGIN_URI, PRESET_PROGRAM,
                                      plugin_type=ardour_rig.LV2)
            self.assertEqual(built.one("info"), (EFFECT_NAME, VENDOR, PLUGIN_URI, "2", "2"))
            self.assertEqual(built.one("category"), ("Flanger Plugin",))
            self.assertIn((PRESET_URI, PRESET_LABEL), built.all("preset"))
            rig.show_editor_when_loaded(SESSION, plugin_type=ardour_rig.LV2)
            screen = ardour_rig.VirtualScreen()
            try:
                gui = ardour_rig.ArdourWindow(rig, SESSION, screen)
                try:
                    self.check_window(gui, artifacts)
                finally:
                    gui.quit()
            finally:
                screen.close()
                for what, seconds in rig.timings:
                    print(f"  {what}: {seconds:.1f} s")

    def check_window(self, gui, artifacts):
        window = gui.wait_for(f"Flanger: {EFFECT_NAME} (by {VENDOR}) [LV2]")
        tree = named_windows(gui, window)
        panels = [entry for entry in tree if entry[2] == PANEL_NAME]
        self.assertEqual(len(panels), 1, f"window tree: {tree}")
        _, panel, _, width, height, parent = panels[0]
        self.assertEqual((width, height), PANEL_SIZE)
        self.assertNotEqual(client_of(panel), client_of(parent),
                            "the window inside Ardour's is not the panel's own")
        self.assertEqual(client_of(parent), client_of(window))
        panel_png = artifacts / "lv2-ardour-panel.png"
        window_png = artifacts / "lv2-ardour-plugin-window.png"
        # The panel draws from Ardour's idle calls, and takes the preset's values from the port
        # events of the first ones: wait until the LEDs show program 9.
        deadline = time.monotonic() + 30
        while True:
            gui.screenshot(panel, panel_png)
            leds = (pixel(panel_png, *SPREAD_LED), pixel(panel_png, *SYNC_LED))
            if (leds[0] != LIT_RED and leds[1] == LIT_RED) or time.monotonic() > deadline:
                break
            time.sleep(0.5)
        gui.screenshot(window, window_png)
        print(f"  screenshot of Ardour's LV2 plug-in window: {window_png}")
        print(f"  screenshot of the panel alone: {panel_png}")
        self.assertEqual(image_size(panel_png), PANEL_SIZE)
        self.assertNotEqual(leds[0], LIT_RED, "Spread is lit: the preset did not reach the panel")
        self.assertEqual(leds[1], LIT_RED, "Sync. is not lit")
        self.check_edit_reaches_ardour(gui, panel, panel_png)

    def check_edit_reaches_ardour(self, gui, panel, panel_png):
        """A click on Spread in the panel is an edit in Ardour: Ardour marks the session
        changed, and saves Spread on."""
        x, y = absolute_position(gui, panel)
        gui.x("xdotool", "mousemove", str(x + SPREAD_CLICK[0]), str(y + SPREAD_CLICK[1]),
              "click", "1")
        main = gui.wait_for(f"*{SESSION} - Ardour")  # a changed session's title
        clicked_png = panel_png.with_name("lv2-ardour-panel-clicked.png")
        gui.screenshot(panel, clicked_png)
        self.assertEqual(pixel(clicked_png, *SPREAD_LED), LIT_RED)
        path = gui.rig.session_dir(SESSION) / f"{SESSION}.ardour"
        before = path.stat().st_mtime_ns
        gui.x("xdotool", "windowfocus", "--sync", str(main))
        gui.x("xdotool", "key", "ctrl+s")
        deadline = time.monotonic() + 30
        while path.stat().st_mtime_ns == before and time.monotonic() < deadline:
            time.sleep(0.25)
        gui.wait_for(f"{SESSION} - Ardour")  # saved
        ports = saved_ports(path)
        self.assertEqual(ports["spread"], 1.0, f"saved ports: {ports}")
        # The rest is still the preset's.
        self.assertEqual(ports["depth"], 1.0, f"saved ports: {ports}")
        self.assertEqual(ports["sync"], 1.0, f"saved ports: {ports}")


def main():
    if os.environ.get("VELTRIM_SKIP_ARDOUR") == "1":
        print("skipped: VELTRIM_SKIP_ARDOUR=1")
        return 77
    missing = ardour_rig.ardour_missing()
    if missing:
        print(f"skipped: {missing}")
        return 77
    for tool in ("Xvfb", "xdotool", "xwininfo", "import", "convert"):
        if subprocess.run(["sh", "-c", f"command -v {tool}"], capture_output=True).returncode:
            print(f"{tool} not found: the test cannot look at Ardour's window")
            return 1
    start = time.monotonic()
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(LV2EditorWindow)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    print(f"LV2EditorWindow: {time.monotonic() - start:.1f} s")
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
