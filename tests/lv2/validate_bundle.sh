#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Lints the Turtle files of an LV2 bundle folder: each must parse (serdi), and all of them
# together must pass lv2_validate against the installed LV2 specification. lv2_validate exits 0
# even when a file does not parse, and only its output says so: the output is read, not only
# the status. Exits 0 when the bundle is clean, 1 with the findings on stderr otherwise.
#   validate_bundle.sh BUNDLE_FOLDER
set -uo pipefail
folder="${1:?usage: validate_bundle.sh BUNDLE_FOLDER}"
shopt -s nullglob
files=("$folder"/*.ttl)
if [ "${#files[@]}" -eq 0 ]; then
  echo "no Turtle files in $folder" >&2
  exit 1
fi

status=0
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
for file in "${files[@]}"; do
  if ! serdi -i turtle "$file" > /dev/null 2> "$log"; then
    echo "serdi: $(basename "$file") does not parse:" >&2
    cat "$log" >&2
    status=1
  fi
done

report="$(lv2_validate "${files[@]}" 2>&1 | grep -v '^Skipping file')"
if ! grep -q '^Found 0 errors' <<< "$report" || grep -qi 'error' <<< "$(grep -v '^Found ' <<< "$report")"; then
  echo "lv2_validate:" >&2
  echo "$report" >&2
  status=1
fi
exit "$status"
