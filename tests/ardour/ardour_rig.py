# SPDX-License-Identifier: MIT
"""A private Ardour 7 (Debian's) that tests drive without touching anyone's configuration.

Every rig lives in its own temporary folder with its own HOME, configuration, cache, Linux VST
folder and LV2 folder, so nothing of a user's set-up leaks in and the LXVST_PATH and LV2_PATH we
give take effect. Ardour's own scanner indexes a VST 2 library there; an LV2 bundle Ardour reads
at start through lilv. The headless tools (ardour7-lua, ardour7-export) build, save, load and
render sessions; the GUI runs under a private Xvfb.
"""

import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET
from pathlib import Path

import soundfile

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))
from lv2_bundle import preset_uri, search_path  # noqa: E402
from render_checks import single  # noqa: E402

ARDOUR_LIB = Path("/usr/lib/ardour7")
SCANNER = ARDOUR_LIB / "ardour-vst-scanner"
VST3_SCANNER = ARDOUR_LIB / "ardour-vst3-scanner"
LUA_DIR = Path(__file__).resolve().parent / "lua"

# Ardour 7 keeps timeline positions in superclock ticks ("a" prefix in the session file).
SUPERCLOCK_RATE = 282240000

# A loaded 2-core machine runs one Ardour process in well under a minute; these limits only stop
# a hung process.
PROCESS_TIMEOUT = 300
WINDOW_TIMEOUT = 120
# Runs of one export when ardour7-export crashes (see Rig.export).
EXPORT_ATTEMPTS = 3

# Plug-in types, as ARDOUR.PluginType names them, and as the session file's <Processor type>.
LXVST = "LXVST"
LV2 = "LV2"
VST3 = "VST3"
SESSION_TYPES = {LXVST: "lxvst", LV2: "lv2", VST3: "vst3"}


class ArdourError(AssertionError):
    """Ardour did not do what the test asked; the message carries the tail of its output."""


class ArdourKilled(ArdourError):
    """An Ardour tool ended by a signal (a crash inside Ardour, or a kill)."""

    def __init__(self, number, message):
        super().__init__(message)
        self.signal = number


def ardour_missing():
    """A one-line reason when Debian's Ardour 7 is not installed, else None."""
    for tool in ("ardour7-lua", "ardour7-export", "ardour"):
        if shutil.which(tool) is None:
            return f"{tool} not found (Debian package ardour)"
    if not SCANNER.exists():
        return f"{SCANNER} not found (Debian package ardour)"
    return None


def _tail(text, lines=40):
    return "\n".join(text.splitlines()[-lines:])


class Rig:
    """One private Ardour set-up. Use as a context manager; the folder goes when it closes
    (unless VELTRIM_KEEP_ARDOUR_RIG=1, for debugging)."""

    def __init__(self, rate=48000):
        self.rate = rate
        self.root = Path(tempfile.mkdtemp(prefix="veltrim-ardour-"))
        self.home = self.root / "home"
        self.config = self.root / "config"
        self.cache = self.root / "cache"
        self.vst = self.root / "vst"
        self.lv2 = self.root / "lv2"
        self.vst3 = self.root / "vst3"
        self.sessions = self.root / "sessions"
        self.logs = self.root / "logs"
        for folder in (self.home, self.config, self.cache, self.vst, self.lv2, self.vst3,
                       self.sessions, self.logs):
            folder.mkdir()
        self.timings = []
        env = {k: v for k, v in os.environ.items()
               if k not in ("LXVST_PATH", "LXVST_PLUGINS", "VST_PATH", "VST3_PATH", "LV2_PATH",
                            "LADSPA_PATH", "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY")}
        env.update(HOME=str(self.home), XDG_CONFIG_HOME=str(self.config),
                   XDG_CACHE_HOME=str(self.cache), LXVST_PATH=str(self.vst),
                   VST3_PATH=str(self.vst3), LC_ALL="C.UTF-8")
        self.env = env
        self._write_gui_config()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if os.environ.get("VELTRIM_KEEP_ARDOUR_RIG") == "1":
            print(f"kept Ardour rig in {self.root}")
            return
        shutil.rmtree(self.root, ignore_errors=True)

    # --- running Ardour's tools ---------------------------------------------------------------

    def run(self, argv, what, env=None, timeout=PROCESS_TIMEOUT):
        """Runs one tool to its end; its output is kept in logs/ and returned."""
        start = time.monotonic()
        log = self.logs / f"{len(self.timings):02d}-{what}.log"
        try:
            done = subprocess.run(argv, env=env or self.env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                  errors="replace", timeout=timeout)
        except subprocess.TimeoutExpired as timed_out:
            output = timed_out.output or ""
            if isinstance(output, bytes):
                output = output.decode(errors="replace")
            log.write_text(output)
            raise ArdourError(f"{what} did not finish within {timeout} s:\n{_tail(output)}")
        seconds = time.monotonic() - start
        self.timings.append((what, seconds))
        log.write_text(done.stdout)
        if done.returncode < 0:
            raise ArdourKilled(-done.returncode, f"{what} ended by signal {-done.returncode}:\n"
                               f"{_tail(done.stdout)}")
        if done.returncode != 0:
            raise ArdourError(f"{what} failed with exit status {done.returncode}:\n"
                              f"{_tail(done.stdout)}")
        return done.stdout

    def lua(self, script, *args, what=None, timeout=PROCESS_TIMEOUT):
        """Runs a script of lua/ in ardour7-lua; returns its reports as (key, fields...) tuples."""
        # "--" keeps getopt from reading arguments such as "-1" as options.
        output = self.run(["ardour7-lua", "--", str(LUA_DIR / script), *map(str, args)],
                          what or Path(script).stem, timeout=timeout)
        return [tuple(line.split("\t")[1:]) for line in output.splitlines()
                if line.startswith("VELTRIM\t")]

    # --- the plug-in --------------------------------------------------------------------------

    def install(self, library):
        """Copies the built library into the private plug-in folder and lets Ardour's scanner
        index it. Returns the attributes of the scanner's cache entry."""
        target = self.vst / Path(library).name
        shutil.copyfile(library, target)
        # Ardour uses a cache entry only if it is newer than the library (whole seconds).
        backdated = time.time() - 10
        os.utime(target, (backdated, backdated))
        self.run([str(SCANNER), "-f", str(target)], "vst-scanner",
                 env=dict(self.env, LD_LIBRARY_PATH=str(ARDOUR_LIB)))
        # The scanner exits 0 even when it cannot load a plug-in; the cache entry is the proof.
        for entry in (self.cache / "ardour7" / "vst").glob("*.v2i"):
            root = ET.parse(entry).getroot()
            if root.get("binary") == str(target):
                infos = root.findall("VST2Info")
                if len(infos) != 1:
                    raise ArdourError(f"scanner cache {entry} holds {len(infos)} plug-ins")
                return dict(infos[0].attrib)
        scan_log = sorted(self.logs.glob("*-vst-scanner.log"))[-1].read_text()
        raise ArdourError(f"Ardour's scanner wrote no cache entry for {target}:\n{scan_log}")

    def install_lv2(self, bundle):
        """Copies an LV2 bundle folder into the private LV2 folder, which every Ardour tool
        started from now on searches (besides /usr/lib/lv2, with LV2's own vocabulary bundles,
        without which lilv cannot name the plug-in's class). Ardour reads LV2 at start: no scan."""
        target = self.lv2 / Path(bundle).name
        shutil.rmtree(target, ignore_errors=True)
        shutil.copytree(bundle, target)
        self.env["LV2_PATH"] = search_path(self.lv2)
        return target

    def install_vst3(self, bundle):
        """Copies a VST 3 bundle folder into the private VST 3 folder (VST3_PATH, which seeds
        Ardour's VST 3 path in this fresh configuration) and lets Ardour's VST 3 scanner index
        it, since the headless tools read only the scanner's cache. Returns the attributes of
        the cache entry's one VST3Info."""
        target = self.vst3 / Path(bundle).name
        shutil.rmtree(target, ignore_errors=True)
        shutil.copytree(bundle, target)
        # As for VST 2: a cache entry counts only while it is newer than the module.
        backdated = time.time() - 10
        for path in [target, *target.rglob("*")]:
            os.utime(path, (backdated, backdated))
        self.run([str(VST3_SCANNER), "-f", "-q", str(target)], "vst3-scanner",
                 env=dict(self.env, LD_LIBRARY_PATH=str(ARDOUR_LIB)))
        for entry in (self.cache / "ardour7" / "vst").glob("*.v3i"):
            root = ET.parse(entry).getroot()
            if str(target) not in ET.tostring(root, encoding="unicode"):
                continue
            infos = root.findall(".//VST3Info")
            if len(infos) != 1:
                raise ArdourError(f"scanner cache {entry} holds {len(infos)} plug-ins")
            return dict(infos[0].attrib)
        scan_log = sorted(self.logs.glob("*-vst3-scanner.log"))[-1].read_text()
        raise ArdourError(f"Ardour's VST 3 scanner wrote no cache entry for {target}:\n{scan_log}")

    # --- sessions -----------------------------------------------------------------------------

    def session_dir(self, name):
        return self.sessions / name

    def build_session(self, name, unique_id, program=-1, assignments=None, plugin_type=LXVST):
        """A saved session with one stereo track "Flanger" holding the plug-in, the program
        selected (as Ardour's preset of that program) and then `assignments` ({index: value})
        set through Ardour. Indices count the plug-in's control inputs."""
        text = ";".join(f"{index}={value!r}" for index, value in (assignments or {}).items())
        reports = self.lua("build_session.lua", self.sessions, name, self.rate, unique_id,
                           program_preset(unique_id, program, plugin_type), text, plugin_type,
                           what=f"build-{name}")
        return SessionReport(reports)

    def read_session(self, name):
        return SessionReport(self.lua("read_session.lua", self.session_dir(name), name,
                                      what=f"read-{name}"))

    def place_audio(self, name, wav, tail_seconds):
        """Puts a stereo WAV on the track from time 0, as Ardour's import would (two sources,
        one per channel of the file, a whole-file region and one in the track's playlist), sets
        the session range to the file plus `tail_seconds`, and turns every fade off."""
        folder = self.session_dir(name)
        info = soundfile.info(str(wav))
        if info.channels != 2 or info.samplerate != self.rate:
            raise ValueError(f"{wav}: need stereo at {self.rate} Hz")
        shutil.copyfile(wav, folder / "interchange" / name / "audiofiles" / "input.wav")
        path = folder / f"{name}.ardour"
        tree = ET.parse(path)
        session = tree.getroot()
        counter = int(session.get("id-counter"))

        def new_id():
            nonlocal counter
            counter += 1
            return str(counter)

        def ticks(frames):
            return frames * SUPERCLOCK_RATE // self.rate

        # A track that plays into nothing exports silence: the session must hold the
        # connections from the track's outputs to the master bus.
        for channel in (1, 2):
            port = session.find(f".//Port[@name='Flanger/audio_out {channel}']")
            if port is None or port.find(f"Connection[@other='Master/audio_in {channel}']") is None:
                raise ArdourError(f"{name}: Flanger/audio_out {channel} is not connected to "
                                  f"the master bus in the saved session")
        for option in session.find("Config").findall("Option"):
            if option.get("name") in ("use-region-fades", "use-transport-fades",
                                      "use-monitor-fades"):
                option.set("value", "0")
        sources = [new_id(), new_id()]
        for channel, source in enumerate(sources):
            ET.SubElement(session.find("Sources"), "Source", {
                "name": "input.wav", "type": "audio", "flags": "", "id": source,
                "captured-for": "", "channel": str(channel), "origin": "", "gain": "1"})

        def region(whole_file):
            attributes = {
                "name": "input", "muted": "0", "opaque": "1", "locked": "0",
                "video-locked": "0", "automatic": "0", "whole-file": "1" if whole_file else "0",
                "import": "0", "external": "0", "sync-marked": "0", "left-of-split": "0",
                "right-of-split": "0", "hidden": "0", "position-locked": "0",
                "valid-transients": "0", "start": "a0", "length": f"a{ticks(info.frames)}@a0",
                "sync-position": "a0", "ancestral-start": "a0", "ancestral-length": "a0@a0",
                "stretch": "1", "shift": "1", "layering-index": "0", "tags": "", "contents": "0",
                "envelope-active": "0", "default-fade-in": "0", "default-fade-out": "0",
                "fade-in-active": "0", "fade-out-active": "0", "fade-before-fx": "0",
                "scale-amplitude": "1", "id": new_id(), "type": "audio",
                "first-edit": "nothing", "channels": "2"}
            for channel, source in enumerate(sources):
                attributes[f"source-{channel}"] = source
                attributes[f"master-source-{channel}"] = source
            return attributes

        ET.SubElement(session.find("Regions"), "Region", region(True))
        playlists = [p for p in session.find("Playlists").findall("Playlist")
                     if p.get("type") == "audio"]
        if len(playlists) != 1:
            raise ArdourError(f"expected one audio playlist in {path}, found {len(playlists)}")
        ET.SubElement(playlists[0], "Region", region(False))
        end = info.frames + round(tail_seconds * self.rate)
        ET.SubElement(session.find("Locations"), "Location", {
            "id": new_id(), "name": "session", "start": "a0", "end": f"a{ticks(end)}",
            "flags": "IsSessionRange", "locked": "0", "timestamp": "0", "cue": "0"})
        session.set("id-counter", str(counter))
        tree.write(path, encoding="UTF-8", xml_declaration=True)
        return end

    def export(self, name, output):
        """Renders the session range through the master bus into a float WAV.

        Debian's ardour7-export (7.3) sometimes corrupts its own heap while it sets up or tears
        down the export graph, and glibc then aborts it: a session without any plug-in dies so in
        about one export out of four on a loaded machine, one with ours in about one out of 250.
        An export that a signal ended is therefore run again, at most EXPORT_ATTEMPTS times in
        all, and each such run is reported; any other failure fails at once."""
        argv = ["ardour7-export", "-b", "float", "-s", str(self.rate), "-o", str(output),
                str(self.session_dir(name)), name]
        for attempt in range(1, EXPORT_ATTEMPTS + 1):
            try:
                self.run(argv, f"export-{name}")
                return output
            except ArdourKilled as killed:
                if attempt == EXPORT_ATTEMPTS:
                    raise
                print(f"  export-{name}: ardour7-export ended by signal {killed.signal} "
                      f"(attempt {attempt}); running it again", flush=True)
                output.unlink(missing_ok=True)
        return output

    def saved_parameters(self, name):
        """The plug-in's values as Ardour wrote them into the session file ({index: value})."""
        tree = ET.parse(self.session_dir(name) / f"{name}.ardour")
        nodes = tree.getroot().findall(".//Processor[@type='lxvst']/lxvst/parameters")
        if len(nodes) != 1:
            raise ArdourError(f"expected one saved Linux VST, found {len(nodes)}")
        return {int(key.split("-")[1]): single(value) for key, value in nodes[0].attrib.items()}

    def saved_lv2_state(self, name):
        """The LV2 plug-in's state as Ardour wrote it into the session file: the attributes of
        its <lv2> node (the last preset among them) and its ports ({symbol: value})."""
        tree = ET.parse(self.session_dir(name) / f"{name}.ardour")
        nodes = tree.getroot().findall(".//Processor[@type='lv2']/lv2")
        if len(nodes) != 1:
            raise ArdourError(f"expected one saved LV2 plug-in, found {len(nodes)}")
        ports = {port.get("symbol"): single(port.get("value")) for port in nodes[0].iter("Port")}
        return dict(nodes[0].attrib), ports

    def set_tempo(self, name, beats_per_minute):
        """Sets the session's one tempo (the tempo map's first and only section) to a constant
        `beats_per_minute`, as the tempo dialog would."""
        path = self.session_dir(name) / f"{name}.ardour"
        tree = ET.parse(path)
        tempos = tree.getroot().findall(".//TempoMap//Tempo")
        if len(tempos) != 1:
            raise ArdourError(f"expected one tempo in {path}, found {len(tempos)}")
        for attribute in ("npm", "enpm"):
            if tempos[0].get(attribute) is None:
                raise ArdourError(f"the tempo in {path} has no {attribute}")
            tempos[0].set(attribute, repr(float(beats_per_minute)))
        tree.write(path, encoding="UTF-8", xml_declaration=True)

    # --- the GUI ------------------------------------------------------------------------------

    def _write_gui_config(self):
        """A configuration that opens a session without any dialog: the first-run marker, and
        the Dummy backend ("None (Dummy)") started at once."""
        folder = self.config / "ardour7"
        folder.mkdir()
        (folder / ".a7").touch()
        (folder / "config").write_text(f"""<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device=""
               output-device="" sample-rate="{self.rate}" buffer-size="1024" n-periods="0"
               input-latency="0" output-latency="0" input-channels="0" output-channels="0"
               active="1" use-buffered-io="0" midi-option="" lm-input="" lm-output="" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
""")

    def show_editor_when_loaded(self, name, plugin_type=LXVST):
        """Marks the plug-in's editor window as open in the saved session, so that Ardour opens
        it when it loads the session. Returns the window's state name."""
        path = self.session_dir(name) / f"{name}.ardour"
        tree = ET.parse(path)
        session = tree.getroot()
        kind = SESSION_TYPES[plugin_type]
        names = [f"P-{route.get('id')}-{processor.get('id')}"
                 for route in session.find("Routes").findall("Route")
                 for processor in route.findall("Processor") if processor.get("type") == kind]
        if len(names) != 1:
            raise ArdourError(f"expected one {kind} plug-in in {path}, found {len(names)}")
        extra = session.find("Extra")
        if extra is None:
            extra = ET.SubElement(session, "Extra")
        ui = extra.find("UI")
        if ui is None:
            ui = ET.SubElement(extra, "UI")
        ET.SubElement(ui, "Window", {"name": names[0], "visible": "1", "custom-ui": "1"})
        tree.write(path, encoding="UTF-8", xml_declaration=True)
        return names[0]


def program_preset(unique_id, program, plugin_type=LXVST):
    """The URI of Ardour's preset for factory program `program` (none for -1): for a VST 2
    plug-in "VST:<unique ID>:<four-digit index>", for the LV2 bundle its "#programNN" preset."""
    if program < 0:
        return ""
    if plugin_type == LV2:
        return preset_uri(program, unique_id)
    return f"VST:{unique_id}:{program:04d}"


class SessionReport:
    """What a Lua script reported, by key."""

    def __init__(self, reports):
        self.reports = reports

    def all(self, key):
        return [fields[1:] for fields in self.reports if fields and fields[0] == key]

    def one(self, key):
        found = self.all(key)
        if len(found) != 1:
            raise ArdourError(f"expected one '{key}' report, got {found}")
        return found[0]

    def values(self):
        return {int(index): single(value) for index, value in self.all("value")}


class VirtualScreen:
    """A private X server (Xvfb) on a display number it picks itself."""

    def __init__(self, width=1280, height=800):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_end], [], [], 1)
            if ready:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
        os.close(read_end)
        if not number.strip().isdigit():
            self.close()
            raise ArdourError("Xvfb did not start")
        self.display = f":{number.decode().strip()}"

    def close(self):
        _stop(self.process)


def _stop(process, grace=10):
    """Ends a process this module started (and its group), politely first."""
    if process.poll() is not None:
        return
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, grace)):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        try:
            process.wait(timeout=wait)
            return
        except subprocess.TimeoutExpired:
            continue


def _x_pattern(title):
    """An xdotool --name pattern (a regular expression) that matches `title` literally."""
    return "^" + re.sub(r"([][().*+?^$|\\{}])", r"\\\1", title) + "$"


class ArdourWindow:
    """Ardour's GUI on a session, on a private screen."""

    def __init__(self, rig, name, screen):
        self.rig = rig
        self.screen = screen
        self.env = dict(rig.env, DISPLAY=screen.display)
        self.log = rig.logs / f"gui-{name}.log"
        self.started = time.monotonic()
        with open(self.log, "w") as log:
            self.process = subprocess.Popen(
                ["ardour", "-n", "-a", str(rig.session_dir(name))], env=self.env,
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                start_new_session=True)
        self.session_title = f"{name} - Ardour"

    def x(self, *argv, timeout=60):
        done = subprocess.run(list(argv), env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=timeout)
        if done.returncode != 0:
            raise ArdourError(f"{argv[0]} failed: {done.stderr.strip()}")
        return done.stdout

    def wait_for(self, title, timeout=WINDOW_TIMEOUT, attempts=5):
        """The id of the window titled `title`, once it exists. xdotool's search walks the
        window tree while Ardour makes and destroys windows, and fails when one goes under it
        (BadWindow): that search is repeated."""
        found = ""
        for attempt in range(attempts):
            try:
                found = self.x("xdotool", "search", "--sync", "--name", _x_pattern(title),
                               timeout=timeout)
                break
            except subprocess.TimeoutExpired:
                break
            except ArdourError as error:
                if "BadWindow" not in str(error) or attempt == attempts - 1:
                    raise
                time.sleep(0.5)
        ids = found.split()
        if not ids:
            names = subprocess.run(["xdotool", "search", "--name", "."], env=self.env,
                                   capture_output=True, text=True).stdout.split()
            shown = [self.x("xdotool", "getwindowname", i).strip() for i in names]
            raise ArdourError(f"no window '{title}' within {timeout} s; windows: {shown}\n"
                              f"{_tail(self.log.read_text())}")
        self.rig.timings.append((f"window '{title}'", time.monotonic() - self.started))
        return int(ids[0])

    def tree(self, window):
        """The window's descendants as (depth, id, width, height), in xwininfo's order."""
        lines = self.x("xwininfo", "-tree", "-id", str(window)).splitlines()
        found = []
        for line in lines:
            match = re.match(r"^(\s+)(0x[0-9a-f]+) .*?\s(\d+)x(\d+)(?:[+-]-?\d+){2}\s", line)
            if match:
                # xwininfo indents the children of the given window by 5, each level by 3 more.
                depth = (len(match.group(1)) - 5) // 3 + 1
                found.append((depth, int(match.group(2), 16), int(match.group(3)),
                              int(match.group(4))))
        return found

    def screenshot(self, window, path):
        self.x("import", "-window", str(window), str(path))
        return path

    def quit(self, timeout=60):
        """Asks Ardour to quit (Ctrl+Q), then ends it if it lingers."""
        try:
            main = self.wait_for(self.session_title, timeout=10)
            self.x("xdotool", "key", "--window", str(main), "ctrl+q")
            self.process.wait(timeout=timeout)
        except (ArdourError, subprocess.TimeoutExpired):
            pass
        finally:
            _stop(self.process)
