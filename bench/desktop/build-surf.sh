#!/bin/bash
# Builds the surf the desktop benchmarks measure the client against: Debian's source package
# with WebGL turned on, and nothing else changed. Debian's binary keeps upstream's configuration,
# in which WebGL is off (config.def.h, "[WebGL] = { { .i = 0 }, }"; none of the package's
# patches touches it, and surf has no command-line switch for it), so a WebGL page would measure
# a browser that draws nothing.
#
#   bench/desktop/build-surf.sh BUILD_DIR
#
# Works in BUILD_DIR/surf-webgl and prints the binary's path as its one line on stdout. A second
# run with the same source package and this same script prints it again without building.
# Steps:
#   - Debian's source index read into a package list of its own (apt-get with its own sources,
#     lists and cache under surf-webgl/apt), so the machine's apt configuration and lists are
#     left as they are; the suite is the machine's (VERSION_CODENAME of /etc/os-release);
#   - `apt-get source --download-only surf`, unpacked with dpkg-source (the package's patches
#     applied); apt checked the files against the signed index;
#   - config.h made from config.def.h with the WebGL line's 0 turned to 1, and the build stops
#     when that is not exactly one changed line;
#   - the package's build dependencies from its own debian/control (apt-get build-dep on the
#     unpacked tree, through sudo when not root), installed only when dpkg-checkbuilddeps finds
#     some missing;
#   - built as debian/rules builds it (make with dpkg-buildflags, hardening=+all), into a prefix
#     of its own, so that the binary loads its own web extension and not an installed surf's.
# What each step printed is in surf-webgl/build.log.
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
SCRIPT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")
mkdir -p "$1/surf-webgl"
DIR=$(cd "$1/surf-webgl" && pwd)
LOG="$DIR/build.log"
PREFIX="$DIR/prefix"
BINARY="$PREFIX/bin/surf"

fail() {
  echo "build-surf: $*" >&2
  exit 1
}
# surf's config.mk puts the prefix into a C string and its make rules split words.
[[ "$DIR" =~ ^[A-Za-z0-9_./+-]+$ ]] || fail "the build folder's path '$DIR' has characters surf's build cannot take"

# One build at a time in a build folder; a second benchmark waits for the first's build.
exec 9>"$DIR/.lock"
flock 9

# The log is this run's, begun at its first step: a run that only finds the binary built leaves
# the last build's log alone.
log_begun=0
step() {
  local what=$1
  shift
  [ "$log_begun" = 1 ] || : >"$LOG"
  log_begun=1
  echo "build-surf: $what" >&2
  echo "== $what: $*" >>"$LOG"
  "$@" >>"$LOG" 2>&1 || { tail -n 40 "$LOG" >&2; fail "$what failed (all of it in $LOG)"; }
}

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# The package lists' tools and the archive's key, for the first step.
missing=()
for package in apt dpkg-dev debian-archive-keyring; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  step "installing ${missing[*]}" "${sudo[@]}" apt-get install -y -q "${missing[@]}"
fi

# shellcheck source=/dev/null
SUITE=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$SUITE" ] || fail "/etc/os-release names no Debian suite (VERSION_CODENAME)"
APT="$DIR/apt"
apt_options=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$APT/parts"
  -o "Dir::State::Lists=$APT/lists" -o "Dir::Cache=$APT/cache"
  # The folders are the build's, which apt's unprivileged download user may not read.
  -o "APT::Sandbox::User=$(id -un)")

DOWNLOADS="$DIR/downloads"
mkdir -p "$DOWNLOADS"
shopt -s nullglob
dsc=("$DOWNLOADS"/surf_*.dsc)
if [ ${#dsc[@]} -eq 0 ]; then
  mkdir -p "$APT/parts" "$APT/lists/partial" "$APT/cache/archives/partial"
  cat >"$APT/parts/debian-sources.sources" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $SUITE
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  step "reading Debian's source index ($SUITE)" apt-get "${apt_options[@]}" -q update
  (cd "$DOWNLOADS" && step "downloading the surf source package" \
    apt-get "${apt_options[@]}" -q source --download-only surf)
  dsc=("$DOWNLOADS"/surf_*.dsc)
fi
[ ${#dsc[@]} -eq 1 ] || fail "expected one surf source package in $DOWNLOADS, found ${#dsc[@]}"
shopt -u nullglob

# The binary is reused while it was built from this source package by this script.
key="$(basename "${dsc[0]}") $(sha256sum "$SCRIPT" | cut -d' ' -f1)"
if [ -x "$BINARY" ] && [ "$(cat "$DIR/stamp" 2>/dev/null)" = "$key" ]; then
  echo "build-surf: $BINARY is built from $(basename "${dsc[0]}") with WebGL on" >&2
  echo "$BINARY"
  exit 0
fi
rm -f "$DIR/stamp"

SRC="$DIR/src"
rm -rf "$SRC" "$PREFIX"
step "unpacking $(basename "${dsc[0]}")" dpkg-source -x "${dsc[0]}" "$SRC"

# The one change. A source whose WebGL line reads otherwise stops the build here rather than
# giving a surf with WebGL off again.
sed 's/^\([[:space:]]*\[WebGL\][[:space:]]*=[[:space:]]*{ { \.i = \)0\( },[[:space:]]*},\)$/\11\2/' \
  "$SRC/config.def.h" >"$SRC/config.h"
changed=$(diff "$SRC/config.def.h" "$SRC/config.h" | grep -c '^[<>]' || true)
if [ "$changed" != 2 ] || ! grep -q '^[[:space:]]*\[WebGL\][[:space:]]*=[[:space:]]*{ { \.i = 1 }' "$SRC/config.h"; then
  fail "config.def.h of $(basename "${dsc[0]}") has no WebGL line of the known form to turn on (see $SRC/config.def.h)"
fi
{ echo "== config.h against config.def.h:"; diff "$SRC/config.def.h" "$SRC/config.h" || true; } >>"$LOG"

if ! (cd "$SRC" && dpkg-checkbuilddeps) >>"$LOG" 2>&1; then
  # The machine's own package lists resolve them; when they are too old to, they are read again
  # once, as tools/install-deps.sh does.
  if ! (echo "== build dependencies" && "${sudo[@]}" apt-get build-dep -y -q "$SRC") >>"$LOG" 2>&1; then
    step "reading the machine's package lists" "${sudo[@]}" apt-get update -q
    step "installing surf's build dependencies" "${sudo[@]}" apt-get build-dep -y -q "$SRC"
  fi
  (cd "$SRC" && step "checking surf's build dependencies" dpkg-checkbuilddeps)
fi

# debian/rules: dh with DEB_BUILD_MAINT_OPTIONS=hardening=+all and make's PREFIX set; the
# flags are read in the source tree, as dpkg-buildpackage reads them.
flags=$(cd "$SRC" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)
eval "$flags"
step "building surf" make -C "$SRC" -j2 PREFIX="$PREFIX"
step "installing surf into $PREFIX" make -C "$SRC" PREFIX="$PREFIX" install
if [ ! -x "$BINARY" ] || [ ! -f "$PREFIX/lib/surf/webext-surf.so" ]; then
  fail "make install left no $BINARY and web extension"
fi
echo "$key" >"$DIR/stamp"
echo "build-surf: $BINARY built from $(basename "${dsc[0]}") with WebGL on" >&2
echo "$BINARY"
