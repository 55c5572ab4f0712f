# SPDX-License-Identifier: MIT
"""Proves that the VST 3 edition works in a real host, Ardour 7 (Debian): Ardour's VST 3 scanner
indexes the built bundle and Ardour lists it as an effect with its eight controls and its sixteen
programs as presets, which it loads; three programs, one of them synced at 90 bpm, render through
the bundle as they do through the VST 2 library in the same host; a session reload restores
every one of the sixteen programs from the state chunk that Ardour saved; and Ardour's plug-in
window shows the 610 by 130 panel.

Renders and reloads give a program as its eight values, read from the VST 2 library in Ardour at
that program, so that they test the values alone.

Run one case per process: test_vst3_in_ardour.py CASE (the CTest tests do). VELTRIM_VST3_BUNDLE
names the built bundle folder, VELTRIM_PLUGIN the VST 2 library, VELTRIM_ARTIFACTS the folder for
the screenshots. VELTRIM_SKIP_ARDOUR=1 skips (exit status 77).
"""

import base64
import os
import struct
import sys
import time
import xml.etree.ElementTree as ET
from pathlib import Path

import numpy as np

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))
import ardour_rig  # noqa: E402
import test_in_ardour  # noqa: E402
from render_checks import (DEPTH, EFFECT_NAME, PARAMETER_NAMES, PROGRAM_NAMES,  # noqa: E402
                           STATIC_TOLERANCE, VENDOR, environment_path, largest_difference, read,
                           single, write_test_signal)

# The class ID, as Ardour writes it (32 hex digits).
CLASS_ID = "DA10A321046C4796BBE8A1411089B4D1"
VST2_ID = test_in_ardour.UNIQUE_ID
TAIL_SECONDS = test_in_ardour.TAIL_SECONDS
EDITOR_SIZE = test_in_ardour.EDITOR_SIZE
SYNC = 7  # the parameter's index

# Programs with Depth 0 (the sweep stands still, so that Ardour's pre-roll cannot move it) and
# one synced program with its sweep running, at 90 bpm.
STATIC_PROGRAMS = [1, 11]
SYNC_PROGRAM = 0
SYNC_TEMPO = 90
# The input starts one export block after the song start, as in the LV2 test's synced render:
# through the first block only the anti-denormal noise is in the delay lines.
LEAD_FRAMES = 1024

# The state chunk: "VLTF", version 1, the current program, then 16 x (8 floats, 24-byte name).
CHUNK_MAGIC = b"VLTF"
CHUNK_PROGRAM = struct.Struct("<8f24s")
CHUNK_SIZE = 12 + 16 * CHUNK_PROGRAM.size


def parse_chunk(data):
    """(current program, [(values, name)] x 16) of a state chunk."""
    if len(data) != CHUNK_SIZE or data[:4] != CHUNK_MAGIC:
        raise AssertionError(f"not a state chunk of version 1 ({len(data)} bytes: {data[:8]!r})")
    version, current = struct.unpack_from("<II", data, 4)
    if version != 1:
        raise AssertionError(f"state chunk version {version}")
    programs = []
    for p in range(16):
        *values, name = CHUNK_PROGRAM.unpack_from(data, 12 + p * CHUNK_PROGRAM.size)
        programs.append((tuple(values), name.split(b"\0")[0].decode()))
    return current, programs


def build_chunk(current, programs):
    data = CHUNK_MAGIC + struct.pack("<II", 1, current)
    for values, name in programs:
        data += CHUNK_PROGRAM.pack(*values, name.encode())
    return data


# Ardour keeps a VST 3 plug-in's state as a preset file image: "VST3", version, the class ID in
# ASCII hex, the offset of a chunk list ("List", count, entries of id, offset, size). The
# component's chunk is the entry "Comp", the controller's "Cont".
PRESET_HEADER = struct.Struct("<4si32sq")


def preset_chunks(image):
    magic, _, class_id, list_at = PRESET_HEADER.unpack_from(image, 0)
    if magic != b"VST3" or image[list_at:list_at + 4] != b"List":
        raise AssertionError(f"not a VST 3 preset image: {image[:8]!r}")
    (count,) = struct.unpack_from("<i", image, list_at + 4)
    chunks = {}
    for i in range(count):
        ident, offset, size = struct.unpack_from("<4sqq", image, list_at + 8 + i * 20)
        chunks[ident.decode()] = image[offset:offset + size]
    return class_id.decode(), chunks


def preset_image(class_id, chunks):
    body, entries = b"", []
    for ident, data in chunks.items():
        entries.append((ident, PRESET_HEADER.size + len(body), len(data)))
        body += data
    table = b"List" + struct.pack("<i", len(entries)) + b"".join(
        struct.pack("<4sqq", ident.encode(), offset, size) for ident, offset, size in entries)
    header = PRESET_HEADER.pack(b"VST3", 1, class_id.encode(), PRESET_HEADER.size + len(body))
    return header + body + table


class Vst3Case(test_in_ardour.ArdourCase):
    """One private Ardour rig for the whole case, with the VST 2 library and the VST 3 bundle
    scanned into it."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.bundle = environment_path("VELTRIM_VST3_BUNDLE")
            cls.vst3_scan = cls.rig.install_vst3(cls.bundle)
        except BaseException:
            cls.rig.close()
            raise

    def program_values(self, program):
        """Program `program`'s eight values, as the VST 2 library at that program shows them
        in Ardour (asked once per rig)."""
        cache = self.__class__.__dict__.get("_values")
        if cache is None:
            cache = self.__class__._values = {}
        if program not in cache:
            cache[program] = self.rig.build_session(f"values{program}", VST2_ID, program).values()
        return dict(cache[program])

    def build_vst3_session(self, name, values):
        """The session with the VST 3 plug-in, its eight values set through Ardour, after
        checking that Ardour reads them back bit for bit."""
        session = self.rig.build_session(name, CLASS_ID, -1, values,
                                         plugin_type=ardour_rig.VST3)
        got = session.values()
        self.assertEqual({i: got[i] for i in range(8)}, {i: single(v) for i, v in values.items()})
        return session

    def saved_vst3_state(self, name):
        """The component's chunk in the session file, and the <vst3> node holding it."""
        path = self.rig.session_dir(name) / f"{name}.ardour"
        nodes = ET.parse(path).getroot().findall(".//Processor[@type='vst3']/vst3")
        self.assertEqual(len(nodes), 1, f"saved VST 3 plug-ins in {path}")
        chunk = nodes[0].find("chunk")
        self.assertIsNotNone(chunk, f"no <chunk> in the saved plug-in: {ET.tostring(nodes[0])}")
        class_id, chunks = preset_chunks(base64.b64decode(chunk.text))
        self.assertEqual(class_id, CLASS_ID)
        return chunks["Comp"], nodes[0]

    def replace_vst3_state(self, name, component_chunk):
        """Writes `component_chunk` as the plug-in's saved state into the session file."""
        path = self.rig.session_dir(name) / f"{name}.ardour"
        tree = ET.parse(path)
        node = tree.getroot().find(".//Processor[@type='vst3']/vst3/chunk")
        class_id, chunks = preset_chunks(base64.b64decode(node.text))
        chunks["Comp"] = component_chunk
        node.text = base64.b64encode(preset_image(class_id, chunks)).decode()
        tree.write(path, encoding="UTF-8", xml_declaration=True)

    def export(self, name, source, tempo=None):
        self.rig.place_audio(name, source, TAIL_SECONDS)
        if tempo:
            self.rig.set_tempo(name, tempo)
        return read(self.rig.export(name, self.rig.root / f"{name}-ardour.wav"))


class Vst3Identity(Vst3Case):
    """What Ardour's VST 3 scanner and plug-in list show of the bundle."""

    def test_scanner_cache_entry(self):
        scan = self.vst3_scan
        print(f"  scanner cache entry: {scan}")
        self.assertEqual(scan["uid"].upper(), CLASS_ID)
        self.assertEqual(scan["name"], EFFECT_NAME)
        self.assertEqual(scan["vendor"], VENDOR)
        self.assertEqual(scan["category"], "Fx|Modulation")
        self.assertEqual((scan["n_inputs"], scan["n_outputs"]), ("2", "2"))

    def test_plugin_list_and_parameters(self):
        report = self.rig.build_session("identity", CLASS_ID, plugin_type=ardour_rig.VST3)
        self.assertEqual(report.one("info"), (EFFECT_NAME, VENDOR, CLASS_ID, "2", "2"))
        print(f"  category: {report.one('category')}, presets: {report.all('preset')}")
        parameters = report.all("parameter")
        print(f"  parameters: {parameters}")
        # The eight controls in their order; Ardour keeps the program change to itself.
        self.assertEqual(parameters[:8], [(str(i), n) for i, n in enumerate(PARAMETER_NAMES)])
        # A new instance is at program 0.
        self.assertEqual({i: v for i, v in report.values().items() if i < 8},
                         self.program_values(0))


class Vst3Programs(Vst3Case):
    """Ardour offers the sixteen programs as the plug-in's presets, named as the programs, and
    loading one, as a user picks it from the plug-in window's preset menu, sets its values."""

    # Loading a program is one call into the plug-in; a hang is a deadlock, not a slow machine.
    LOAD_TIMEOUT = 60

    def programs(self, name, load=-1):
        return ardour_rig.SessionReport(self.rig.lua(
            "vst3_programs.lua", self.rig.sessions, name, self.rig.rate, CLASS_ID, 16, load,
            what=f"programs-{name}", timeout=self.LOAD_TIMEOUT))

    def test_the_programs_are_presets(self):
        report = self.programs("list")
        self.assertEqual(report.all("preset"),
                         [(f"VST3-P:{CLASS_ID}:{i:04d}", name)
                          for i, name in enumerate(PROGRAM_NAMES)])

    def test_loading_a_program_sets_its_values(self):
        report = self.programs("load", 9)
        self.assertEqual(report.one("loaded"), (f"VST3-P:{CLASS_ID}:0009",))
        self.assertEqual({i: v for i, v in report.values().items() if i < 8},
                         self.program_values(9))


class Vst3Render(Vst3Case):
    """Two programs with the sweep held still and one synced at 90 bpm: the VST 3 bundle in
    Ardour renders as the VST 2 library does in Ardour."""

    def test_vst3_and_vst2_agree(self):
        source = write_test_signal(self.rig.root / "input.wav", lead_frames=LEAD_FRAMES)
        dry = read(source)
        cases = [(p, {DEPTH: 0.0}, None) for p in STATIC_PROGRAMS]
        cases.append((SYNC_PROGRAM, {}, SYNC_TEMPO))
        for program, edits, tempo in cases:
            with self.subTest(program=program, name=PROGRAM_NAMES[program], tempo=tempo):
                values = {**self.program_values(program), **edits}
                if tempo:
                    self.assertEqual(values[SYNC], 1.0, "Sync. is off")
                self.rig.build_session(f"vst2p{program}", VST2_ID, program, edits)
                vst2 = self.export(f"vst2p{program}", source, tempo)
                self.build_vst3_session(f"vst3p{program}", values)
                vst3 = self.export(f"vst3p{program}", source, tempo)
                self.assertEqual(vst3.shape, vst2.shape)
                self.assertTrue(np.all(np.isfinite(vst3)))
                padded = np.zeros_like(vst3)
                padded[:len(dry)] = dry
                self.assertGreater(largest_difference(vst3, padded), 1e-2,
                                   "the render is hardly different from the input")
                difference = largest_difference(vst3, vst2)
                print(f"  program {program} {edits} at {tempo or 120} bpm: VST 3 against VST 2 "
                      f"in Ardour: largest difference {difference:.3g} "
                      f"(tolerance {STATIC_TOLERANCE:g})")
                self.assertLessEqual(difference, STATIC_TOLERANCE)


class Vst3SessionReload(Vst3Case):
    """Ardour saves the state chunk with the edits it made, and a reload restores all sixteen
    programs and the current one from it."""

    def test_saved_chunk_holds_the_edits(self):
        # Edits made through Ardour just before the save are in the chunk (Ardour asks for the
        # state before any block has delivered them to the processor).
        edits = {1: 0.3, 4: 0.65}
        values = {**self.program_values(0), **edits}
        self.build_vst3_session("edits", values)
        current, programs = parse_chunk(self.saved_vst3_state("edits")[0])
        self.assertEqual(current, 0)
        self.assertEqual(programs[0][0], tuple(single(values[i]) for i in range(8)))

    def test_every_program_comes_back(self):
        self.build_vst3_session("reload", self.program_values(0))
        chunk, _ = self.saved_vst3_state("reload")
        current, programs = parse_chunk(chunk)
        # Several programs edited, program 5 renamed, program 9 current.
        edited = list(programs)
        for p, index, value in ((0, 1, 0.125), (5, 3, 0.875), (9, 4, 0.25), (9, 0, 0.0625),
                                (15, 2, 1.0)):
            values = list(edited[p][0])
            values[index] = single(value)
            edited[p] = (tuple(values), edited[p][1])
        edited[5] = (edited[5][0], "Edited in a session")
        current = 9
        self.replace_vst3_state("reload", build_chunk(current, edited))

        reloaded = self.rig.lua("read_session.lua", self.rig.session_dir("reload"), "reload",
                                "save", what="resave-reload")
        report = ardour_rig.SessionReport(reloaded)
        self.assertEqual(report.one("plugin")[1:3], (EFFECT_NAME, CLASS_ID))
        self.assertEqual({i: v for i, v in report.values().items() if i < 8},
                         {i: v for i, v in enumerate(edited[current][0])})
        saved_current, saved = parse_chunk(self.saved_vst3_state("reload")[0])
        self.assertEqual(saved_current, current)
        for p in range(16):
            self.assertEqual(saved[p], edited[p], f"program {p}")


class Vst3EditorWindow(Vst3Case):
    """Ardour opens the panel in its VST 3 plug-in window: our window, 610 by 130, inside it."""

    def test_panel_inside_ardour_window(self):
        artifacts = Path(os.environ.get("VELTRIM_ARTIFACTS", self.rig.root))
        artifacts.mkdir(parents=True, exist_ok=True)
        self.build_vst3_session("vst3editor", self.program_values(9))
        self.rig.show_editor_when_loaded("vst3editor", plugin_type=ardour_rig.VST3)
        screen = ardour_rig.VirtualScreen()
        try:
            gui = ardour_rig.ArdourWindow(self.rig, "vst3editor", screen)
            try:
                window = gui.wait_for(f"Flanger: {EFFECT_NAME} (by {VENDOR}) [VST3]")
                tree = gui.tree(window)
                print(f"  window tree: {tree}")
                panels = [entry for entry in tree if (entry[2], entry[3]) == EDITOR_SIZE]
                self.assertGreaterEqual(len(panels), 1, f"window tree: {tree}")
                # The innermost 610 x 130 window is the panel's own.
                _, panel, _, _ = max(panels)
                self.assertNotEqual(test_in_ardour.client_of(panel),
                                    test_in_ardour.client_of(window),
                                    "the 610 x 130 window is Ardour's, not the panel's")
                panel_png = artifacts / "vst3-ardour-panel.png"
                window_png = artifacts / "vst3-ardour-plugin-window.png"
                deadline = time.monotonic() + 20
                while True:
                    gui.screenshot(panel, panel_png)
                    if (test_in_ardour.colours(panel_png) >= 16
                            or time.monotonic() > deadline):
                        break
                    time.sleep(0.5)
                gui.screenshot(window, window_png)
                print(f"  screenshot of Ardour's VST 3 plug-in window: {window_png}")
                print(f"  screenshot of the panel alone: {panel_png}")
                self.assertEqual(test_in_ardour.image_size(panel_png), EDITOR_SIZE)
                self.assertGreaterEqual(test_in_ardour.colours(panel_png), 16,
                                        "the panel shows next to nothing")
            finally:
                gui.quit()
        finally:
            screen.close()


def main():
    return test_in_ardour.run_case(sys.modules[__name__])


if __name__ == "__main__":
    sys.exit(main())
