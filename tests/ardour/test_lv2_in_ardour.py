# SPDX-License-Identifier: MIT
"""Proves that the LV2 edition works in a real host, Ardour 7 (Debian): Ardour lists the bundle
as an LV2 flanger with its sixteen presets and eight controls; a session built by preset URI
with edits renders as veltrim-render does; a reload gives back the values Ardour saved; and a
synced program at 90 bpm renders alike through the VST 2 library and through the bundle, both
following Ardour's own song positions and tempo.

Run one case per process: test_lv2_in_ardour.py CASE (the CTest tests do). VELTRIM_LV2_BUNDLE
names the built bundle folder, VELTRIM_PLUGIN the VST 2 library, VELTRIM_RENDER veltrim-render.
VELTRIM_SKIP_ARDOUR=1 skips (exit status 77).
"""

import base64
import re
import sys
from pathlib import Path

import numpy as np

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))
import ardour_rig  # noqa: E402
import lv2_bundle  # noqa: E402
import test_in_ardour  # noqa: E402
from test_vst3_in_ardour import build_chunk, parse_chunk  # noqa: E402
from render_checks import (EFFECT_NAME, PARAMETER_NAMES, PROGRAM_NAMES,  # noqa: E402
                           STATIC_TOLERANCE, VENDOR, environment_path, exact_text,
                           largest_difference, read, single, write_test_signal)

URI = lv2_bundle.PLUGIN_URI
TAIL_SECONDS = test_in_ardour.TAIL_SECONDS
SWITCHES = {6, 7}  # Spread and Sync., lv2:toggled

# Depth 0 (the sweep stands still, so Ardour's pre-roll cannot move it) with more edits.
STATIC_CASES = [(1, {2: 0.0}), (7, {2: 0.0, 3: 0.3}), (11, {2: 0.0, 4: 0.8, 5: 0.6})]

# A program, Rate and Mix edited in Ardour, for the reload test.
RELOAD_PROGRAM = 9
RELOAD_EDITS = {1: 0.3, 4: 0.65}

# Tempo-synced programs, all with Sync. on: program 0 with strong feedback (+70 %), program 6
# with inverted feedback and a wetter mix, program 8 with none.
SYNC_PROGRAMS = [0, 6, 8]
SYNC_TEMPO = 90
# Ardour's export rolls in a 256-frame block and then 1,024-frame blocks. Before the first
# one it runs a 768-frame block with the transport stopped, and it tells a VST 2 plug-in that
# the song stands at 0 both there and in the first rolling block (an LV2 plug-in gets -768 and
# then 0). The engine reads an unchanged position as a stopped transport and lets the synced
# sweep run on, so the VST 2 edition enters the first rolling block with its sweep 768 frames
# ahead; from the next block on both editions follow the moving song position. The input
# starts one export block after the song start, so that through the first block only the
# anti-denormal noise is in the delay lines and the renders can be compared throughout.
SYNC_LEAD_FRAMES = 1024


class Lv2Case(test_in_ardour.ArdourCase):
    """One private Ardour rig for the whole case, with the built LV2 bundle in its LV2 folder
    (and the VST 2 library scanned, for the cases that compare the two)."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.bundle = environment_path("VELTRIM_LV2_BUNDLE")
            cls.rig.install_lv2(cls.bundle)
            cls.presets = lv2_bundle.read_presets(cls.bundle)
        except BaseException:
            cls.rig.close()
            raise

    def build_lv2_session(self, name, program, edits):
        """The session with the bundle at preset `program` plus `edits`, after checking that
        the values Ardour reports are the preset's with the edits, bit for bit."""
        session = self.rig.build_session(name, URI, program, edits, plugin_type=ardour_rig.LV2)
        label, values = self.presets[lv2_bundle.preset_uri(program)]
        self.assertEqual(label, PROGRAM_NAMES[program])
        expected = {i: single(edits.get(i, values[symbol]))
                    for i, symbol in enumerate(lv2_bundle.CONTROL_SYMBOLS)}
        self.assertEqual(session.values(), expected)
        return session

    def export(self, name, source):
        self.rig.place_audio(name, source, TAIL_SECONDS)
        return read(self.rig.export(name, self.rig.root / f"{name}-ardour.wav"))


class Lv2Identity(Lv2Case):
    """What Ardour lists of the bundle: an LV2 flanger with sixteen presets and eight controls."""

    def test_plugin_list_presets_and_controls(self):
        report = self.rig.build_session("identity", URI, plugin_type=ardour_rig.LV2)
        self.assertEqual(report.one("info"), (EFFECT_NAME, VENDOR, URI, "2", "2"))
        self.assertEqual(report.one("category"), ("Flanger Plugin",))
        # Ardour lists them by label; the URI carries the program number.
        self.assertEqual(sorted(report.all("preset")),
                         [(lv2_bundle.preset_uri(i), name) for i, name in enumerate(PROGRAM_NAMES)])
        self.assertEqual(report.all("parameter"),
                         [(str(i), name) for i, name in enumerate(PARAMETER_NAMES)])
        self.assertEqual(report.all("range"),
                         [(str(i), "0", "1", "1" if i in SWITCHES else "0") for i in range(8)])


class Lv2StaticRender(Lv2Case):
    """Preset by URI with edits, Depth 0: Ardour's export equals veltrim-render's output."""

    def test_matches_veltrim_render(self):
        source = write_test_signal(self.rig.root / "input.wav")
        dry = read(source)
        for program, edits in STATIC_CASES:
            with self.subTest(program=program, edits=edits):
                name = f"lv2static{program}"
                self.build_lv2_session(name, program, edits)
                ardour = self.export(name, source)
                reference = self.render_with_veltrim_render(
                    source, self.rig.root / f"{name}-reference.wav", program,
                    {PARAMETER_NAMES[i]: exact_text(v) for i, v in edits.items()})
                self.assertEqual(ardour.shape, reference.shape)
                self.assertTrue(np.all(np.isfinite(ardour)))
                padded = np.zeros_like(ardour)
                padded[:len(dry)] = dry
                self.assertGreater(largest_difference(ardour, padded), 1e-2)
                difference = largest_difference(ardour, reference)
                print(f"  program {program} {edits}: LV2 in Ardour against veltrim-render: "
                      f"largest difference {difference:.3g} (tolerance {STATIC_TOLERANCE:g})")
                self.assertLessEqual(difference, STATIC_TOLERANCE)


class Lv2SessionReload(Lv2Case):
    """The port values Ardour saved are back in the plug-in after a reload, with the preset."""

    def test_values_come_back(self):
        built = self.build_lv2_session("lv2reload", RELOAD_PROGRAM, RELOAD_EDITS).values()
        attributes, ports = self.rig.saved_lv2_state("lv2reload")
        self.assertEqual(attributes.get("last-preset-uri"), lv2_bundle.preset_uri(RELOAD_PROGRAM))
        self.assertEqual(attributes.get("last-preset-label"), PROGRAM_NAMES[RELOAD_PROGRAM])
        self.assertEqual(attributes.get("parameter-changed-since-last-preset"), "1")
        self.assertEqual(ports, {symbol: built[i]
                                 for i, symbol in enumerate(lv2_bundle.CONTROL_SYMBOLS)})
        reloaded = self.rig.read_session("lv2reload")
        self.assertEqual(reloaded.one("plugin"), ("Flanger", EFFECT_NAME, URI,
                                                  lv2_bundle.preset_uri(RELOAD_PROGRAM)))
        # A new instance starts at the ports' defaults (program 0), whose Rate and Mix differ
        # from the edits: a load that restored nothing would show here.
        self.assertEqual(reloaded.values(), built)


class Lv2StateReload(Lv2Case):
    """Ardour saves the plug-in's own state with the session, and a reload hands it back: all
    sixteen programs with their names come back through state:interface, not only the ports."""

    STATE = re.compile(r'(<https://quellmar\.audio/lv2/veltrim-flanger#state> """)([^"]*)(""")')

    def state_file(self, name):
        """The state.ttl of the newest state folder Ardour wrote for the one plug-in."""
        attributes, _ = self.rig.saved_lv2_state(name)
        files = list((self.rig.session_dir(name) / "plugins").glob(
            f"*/{attributes['state-dir']}/state.ttl"))
        self.assertEqual(len(files), 1, files)
        return files[0]

    def saved_chunk(self, name):
        found = self.STATE.search(self.state_file(name).read_text())
        self.assertIsNotNone(found, "the session holds no state chunk")
        return base64.b64decode(found.group(2))

    def test_every_program_comes_back(self):
        self.build_lv2_session("lv2state", RELOAD_PROGRAM, RELOAD_EDITS)
        current, programs = parse_chunk(self.saved_chunk("lv2state"))
        self.assertEqual(current, 0)
        self.assertEqual([name for _, name in programs], PROGRAM_NAMES)

        # Programs other than the current one can differ only through the state: edit them.
        edited = list(programs)
        for p, index, value in ((3, 1, 0.125), (9, 3, 0.875), (15, 4, 0.25)):
            values = list(edited[p][0])
            values[index] = single(value)
            edited[p] = (tuple(values), edited[p][1])
        edited[12] = (edited[12][0], "Kept by the session")
        path = self.state_file("lv2state")
        encoded = base64.b64encode(build_chunk(current, edited)).decode()
        path.write_text(self.STATE.sub(lambda m: m.group(1) + encoded + m.group(3),
                                       path.read_text()))

        self.rig.lua("read_session.lua", self.rig.session_dir("lv2state"), "lv2state", "save",
                     what="resave-lv2state")
        saved_current, saved = parse_chunk(self.saved_chunk("lv2state"))
        self.assertEqual(saved_current, current)
        # The current program follows the ports, which Ardour restores as it saved them.
        for p in range(1, 16):
            self.assertEqual(saved[p], edited[p], f"program {p}")


class SyncedRender(Lv2Case):
    """A synced program at 90 bpm: the VST 2 library and the LV2 bundle, each in Ardour, give the
    same audio, and it follows that tempo."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.source = write_test_signal(cls.rig.root / "input.wav", lead_frames=SYNC_LEAD_FRAMES)

    def render_synced(self, name, unique_id, program, plugin_type):
        session = self.rig.build_session(name, unique_id, program, plugin_type=plugin_type)
        self.assertEqual(session.values()[7], 1.0, "Sync. is off")
        self.rig.place_audio(name, self.source, TAIL_SECONDS)
        self.rig.set_tempo(name, SYNC_TEMPO)
        return read(self.rig.export(name, self.rig.root / f"{name}-ardour.wav"))

    def test_vst2_and_lv2_agree(self):
        for program in SYNC_PROGRAMS:
            with self.subTest(program=program, name=PROGRAM_NAMES[program]):
                vst2 = self.render_synced(f"syncvst{program}", test_in_ardour.UNIQUE_ID, program,
                                          ardour_rig.LXVST)
                lv2 = self.render_synced(f"synclv2{program}", URI, program, ardour_rig.LV2)
                self.assertTrue(np.all(np.isfinite(lv2)))
                difference = largest_difference(vst2, lv2)
                print(f"  program {program} at {SYNC_TEMPO} bpm: VST 2 against LV2 in Ardour: "
                      f"largest difference {difference:.3g} (tolerance {STATIC_TOLERANCE:g})")
                self.assertLessEqual(difference, STATIC_TOLERANCE)
                # The tempo arrived: the render is far nearer to one at 90 bpm than to one at
                # 120 bpm (veltrim-render's transport rolls from 0, on a block grid of its own).
                near, far = (self.distance_to_veltrim_render(lv2, program, tempo)
                             for tempo in (SYNC_TEMPO, 120))
                print(f"  program {program}: RMS difference to veltrim-render at {SYNC_TEMPO} "
                      f"bpm {near:.1f} dB, at 120 bpm {far:.1f} dB")
                self.assertLess(near, far - 40)

    def distance_to_veltrim_render(self, audio, program, tempo):
        reference = self.render_with_veltrim_render(
            self.source, self.rig.root / f"sync{program}-{tempo}.wav", program, {},
            ["--tempo", str(tempo)])
        return 10 * np.log10(np.mean((audio - reference) ** 2))


def main():
    return test_in_ardour.run_case(sys.modules[__name__])


if __name__ == "__main__":
    sys.exit(main())
