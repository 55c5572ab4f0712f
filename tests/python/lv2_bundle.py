# SPDX-License-Identifier: MIT
"""The LV2 bundle as the Python tests see it: the plug-in URI, the control ports' symbols, the
factory presets read back from the bundle's own Turtle, and the search path that makes a host
find the bundle and nothing of a user's set-up."""

import json
import re
import shutil
import subprocess
from pathlib import Path

from render_checks import single

PLUGIN_URI = "https://quellmar.audio/lv2/veltrim-flanger"
# The control inputs in parameter order (ports 4 to 11).
CONTROL_SYMBOLS = ["delay", "rate", "depth", "feedback", "mix", "level", "spread", "sync"]
# Where Debian keeps LV2's own vocabulary bundles (core.lv2, atom.lv2, ...) beside the installed
# plug-ins; without them lilv cannot resolve the plug-in's class (lv2:FlangerPlugin).
SYSTEM_LV2 = "/usr/lib/lv2"

_PRESETS_NS = "http://lv2plug.in/ns/ext/presets#"
_LV2_NS = "http://lv2plug.in/ns/lv2core#"
_RDFS_LABEL = "http://www.w3.org/2000/01/rdf-schema#label"
_TRIPLE = re.compile(r'^(<[^>]*>|_:\S+) <([^>]*)> (<[^>]*>|_:\S+|"(?:[^"\\]|\\.)*"(?:\^\^<[^>]*>)?)'
                     r' \.$')


def preset_uri(program, plugin_uri=PLUGIN_URI):
    """The URI of factory program `program` (counted from 0) as a preset."""
    return f"{plugin_uri}#program{program:02d}"


def search_path(bundle_parent):
    """LV2_PATH for a host that should find the bundles in `bundle_parent` and the system's
    vocabulary bundles."""
    return f"{bundle_parent}:{SYSTEM_LV2}"


def read_presets(bundle):
    """The presets of the bundle's presets.ttl as {uri: (label, {symbol: single float})}, read
    through serdi (Debian package serdi), which parses the Turtle into plain triples."""
    serdi = shutil.which("serdi")
    if serdi is None:
        raise AssertionError("serdi not found (Debian package serdi)")
    done = subprocess.run([serdi, "-i", "turtle", "-o", "ntriples", str(Path(bundle) /
                                                                         "presets.ttl")],
                          capture_output=True, text=True, check=True)
    labels, ports, symbols, values = {}, {}, {}, {}
    for line in done.stdout.splitlines():
        match = _TRIPLE.match(line)
        if not match:
            raise AssertionError(f"serdi wrote a line this reader cannot take: {line}")
        subject, predicate, obj = match.groups()
        if predicate == _RDFS_LABEL:
            labels[subject] = _literal(obj)
        elif predicate == _LV2_NS + "port":
            ports.setdefault(subject, []).append(obj)
        elif predicate == _LV2_NS + "symbol":
            symbols[subject] = _literal(obj)
        elif predicate == _PRESETS_NS + "value":
            values[subject] = single(_literal(obj))
    return {subject[1:-1]: (labels[subject], {symbols[p]: values[p] for p in port_nodes})
            for subject, port_nodes in ports.items()}


def _literal(text):
    # N-Triples escapes a literal's quotes and backslashes as JSON does.
    return json.loads(re.match(r'^("(?:[^"\\]|\\.)*")', text).group(1))
