#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Proves the Debian package as a user gets it: CPack builds veltrim-flanger_VERSION_ARCH.deb
# from the build tree; its control fields, its file list and lintian's verdict are checked;
# unpacked into a throwaway root, the test host loads the plug-in from usr/lib/vst (the shell
# suite: main, the identity, only `main` exported), veltrim-render finds that plug-in by itself
# and renders through it, and the manual page formats without a warning.
# With VELTRIM_PACKAGE_DPKG_INSTALL=1, as root, on a throwaway machine (CI sets it), the package
# is also installed with dpkg -i, checked in the system folders and purged again. Never by
# default: it would replace the package of a developer's machine.
#   package_test.sh CPACK BUILD_DIR VERSION SHELL_TESTS HAS_LV2 [HAS_VST3 [HAS_CLAP]]
set -euo pipefail
cpack="$1" build="$2" version="$3" shell_tests="$4" has_lv2="$5" has_vst3="${6:-0}" has_clap="${7:-0}"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for tool in dpkg dpkg-deb lintian groff man; do
  command -v "$tool" > /dev/null || fail "$tool is missing (scripts/setup packages-test.txt)"
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
arch="$(dpkg --print-architecture)"

echo "== cpack"
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb="$work/out/veltrim-flanger_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$work/out")"

echo "== control fields"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = veltrim-flanger ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version)"
[ "$(field Section)" = sound ] || fail "Section is $(field Section)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is $(field Architecture)"
case "$(field Maintainer)" in "Quellmar Audio <"*@*">") ;; *) fail "Maintainer is $(field Maintainer)" ;; esac
# What dpkg-shlibdeps found the binaries linked with: the C library, cairo and xcb (the
# editor), libsndfile (veltrim-render).
depends="$(field Depends)"
for library in libc6 libstdc++6 libcairo2 libxcb1 libsndfile1; do
  [[ ", $depends," == *", $library "* || ", $depends," == *", $library,"* ]] ||
    fail "Depends lacks $library: $depends"
done
# apt show: a synopsis and a long description of several lines.
description="$(field Description)"
[ "$(echo "$description" | wc -l)" -ge 5 ] || fail "the description is short: $description"

echo "== file list"
expected=(
  ./usr/bin/veltrim-render
  ./usr/lib/vst/VeltrimFlanger.so
  ./usr/share/doc/veltrim-flanger/README.md
  ./usr/share/doc/veltrim-flanger/changelog.gz
  ./usr/share/doc/veltrim-flanger/copyright
  ./usr/share/man/man1/veltrim-render.1.gz
)
if [ "$has_lv2" = 1 ]; then
  for file in manifest.ttl veltrim-flanger.ttl presets.ttl veltrim-flanger.so veltrim-flanger-ui.so; do
    expected+=("./usr/lib/lv2/veltrim-flanger.lv2/$file")
  done
fi
if [ "$has_vst3" = 1 ]; then
  expected+=(./usr/lib/vst3/veltrim-flanger.vst3/Contents/x86_64-linux/veltrim-flanger.so
    ./usr/lib/vst3/veltrim-flanger.vst3/Contents/Resources/moduleinfo.json)
fi
if [ "$has_clap" = 1 ]; then
  expected+=(./usr/lib/clap/veltrim-flanger.clap)
fi
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort > "$work/files"
printf '%s\n' "${expected[@]}" | sort > "$work/expected"
diff -u "$work/expected" "$work/files" || fail "the package holds other files than expected"
# Modes as Debian has them: programs 0755, everything else 0644, folders 0755, all root's.
dpkg-deb -c "$deb" | awk '
  $2 != "root/root" { print "owner " $2 " of " $6; bad = 1 }
  $1 ~ /^d/ && $1 != "drwxr-xr-x" { print "mode " $1 " of " $6; bad = 1 }
  $1 ~ /^-/ && $6 ~ /^\.\/usr\/bin\// && $1 != "-rwxr-xr-x" { print "mode " $1 " of " $6; bad = 1 }
  $1 ~ /^-/ && $6 !~ /^\.\/usr\/bin\// && $1 != "-rw-r--r--" { print "mode " $1 " of " $6; bad = 1 }
  END { exit bad }' || fail "wrong owners or modes"

echo "== lintian"
# Errors fail the test; warnings are printed for the log (the README says which are kept).
status=0
lintian --fail-on error "$deb" > "$work/lintian" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian" || true
[ "$status" -eq 0 ] && ! grep -q '^E: ' "$work/lintian" ||
  fail "lintian reports errors or could not run (exit status $status)"

echo "== unpacked into a throwaway root"
root="$work/root"
dpkg -x "$deb" "$root"
home="$work/home"  # an empty home: no ~/.vst to prefer
mkdir -p "$home"

# The plug-in from usr/lib/vst, as the test host loads it: the shell suite, exports included.
check_plugin() {
  VELTRIM_PLUGIN="$1" "$shell_tests" --gtest_brief=1 > "$work/shell.log" 2>&1 ||
    { cat "$work/shell.log"; fail "the shell tests fail on $1"; }
}
check_plugin "$root/usr/lib/vst/VeltrimFlanger.so"

# veltrim-render finds the plug-in beside it by itself, lists through it and renders.
check_render() {
  local tool="$1" plugin="$2"
  HOME="$home" "$tool" --version > "$work/version" || fail "$tool --version failed"
  grep -qx "veltrim-render (Veltrim Flanger) $version" "$work/version" ||
    fail "--version says: $(cat "$work/version")"
  HOME="$home" "$tool" --list > "$work/list" || fail "$tool --list failed"
  head -n 1 "$work/list" | grep -qF ", $plugin" || fail "--list used: $(head -n 1 "$work/list")"
  grep -q "Bucket on Head" "$work/list" || fail "--list shows no programs"
  HOME="$home" "$tool" --demo "$work/demo.wav" 2> "$work/demo.log" ||
    { cat "$work/demo.log"; fail "$tool --demo failed"; }
  [ -s "$work/demo.wav" ] || fail "no demo rendered"
}
check_render "$root/usr/bin/veltrim-render" "$root/usr/lib/vst/VeltrimFlanger.so"
# The user's own ~/.vst comes first.
mkdir -p "$home/.vst"
cp "$root/usr/lib/vst/VeltrimFlanger.so" "$home/.vst/"
HOME="$home" "$root/usr/bin/veltrim-render" --list | head -n 1 |
  grep -qF ", $home/.vst/VeltrimFlanger.so" || fail "--list did not prefer ~/.vst"
rm -r "$home/.vst"
# With no plug-in anywhere, the tool says where it looked (unless this machine has one
# installed in a system folder).
if [ ! -e /usr/lib/vst/VeltrimFlanger.so ] && [ ! -e /usr/local/lib/vst/VeltrimFlanger.so ]; then
  mkdir -p "$work/alone/bin"
  cp "$root/usr/bin/veltrim-render" "$work/alone/bin/"
  status=0
  HOME="$home" "$work/alone/bin/veltrim-render" --list > /dev/null 2> "$work/alone.err" || status=$?
  [ "$status" -eq 1 ] && grep -qF "no Veltrim Flanger plug-in found (looked for $home/.vst/" \
    "$work/alone.err" || fail "without a plug-in: status $status, $(cat "$work/alone.err")"
fi

# The manual page formats without a warning, by groff and by man as lintian runs it.
check_manual() {
  local page="$1" out
  out="$(zcat "$page" | groff -man -z -ww 2>&1)" || fail "groff failed on $page"
  [ -z "$out" ] || fail "groff warns on $page: $out"
  out="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 > /dev/null)" ||
    fail "man -l failed on $page"
  [ -z "$out" ] || fail "man warns on $page: $out"
}
check_manual "$root/usr/share/man/man1/veltrim-render.1.gz"
zcat "$root/usr/share/man/man1/veltrim-render.1.gz" | grep -q "^\.TH .*\"Veltrim Flanger $version\"" ||
  fail "the manual page's title line does not name version $version"

# The changelog's newest entry is this version.
zcat "$root/usr/share/doc/veltrim-flanger/changelog.gz" | head -n 1 |
  grep -q "^veltrim-flanger ($version) " || fail "the changelog does not start with $version"

if [ "${VELTRIM_PACKAGE_DPKG_INSTALL:-0}" = 1 ]; then
  echo "== dpkg -i"
  [ "$(id -u)" -eq 0 ] || fail "VELTRIM_PACKAGE_DPKG_INSTALL=1 needs root"
  if dpkg-query -W -f='${Status}' veltrim-flanger 2> /dev/null | grep -q "install ok installed"; then
    fail "veltrim-flanger is installed on this machine already; the test leaves it alone"
  fi
  trap 'dpkg --purge veltrim-flanger > /dev/null 2>&1 || true; rm -rf "$work"' EXIT
  dpkg -i "$deb"
  check_plugin /usr/lib/vst/VeltrimFlanger.so
  check_render /usr/bin/veltrim-render /usr/lib/vst/VeltrimFlanger.so
  [ "$(man -w veltrim-render)" = /usr/share/man/man1/veltrim-render.1.gz ] ||
    fail "man does not find veltrim-render(1)"
  dpkg --purge veltrim-flanger
  [ ! -e /usr/lib/vst/VeltrimFlanger.so ] && [ ! -e /usr/bin/veltrim-render ] ||
    fail "dpkg --purge left files behind"
fi

echo "package test passed"
