#!/bin/bash
# The Debian package, built the Debian way, checked, installed and run as a user would run it:
#
#   tests/package/run.sh BUILD_DIR
#
# 1. Builds the package with dpkg-buildpackage -us -uc -b from a copy of this tree (the files git
#    knows of, committed or not) in BUILD_DIR/first.
# 2. lintian with no error and no warning; appstreamcli validate-tree and desktop-file-validate on
#    the unpacked package; its files, icons, metainfo and version (check_package.py).
# 3. Installs it with dpkg into a scratch root (BUILD_DIR/root, with a dpkg database of its own:
#    the machine's packages and files are not touched; a user who is not root installs there with
#    dpkg's own --force-not-root, so the root's files stay theirs), runs the installed client under
#    Xvfb with openbox against the demo platform (installed_test.cpp), then purges it: nothing may
#    be left but dpkg's own records. The launcher's picture for the software centre is left in
#    BUILD_DIR/shots/launcher.png (resources/linux/screenshots/launcher.png is a copy of one).
# 4. Builds it again in BUILD_DIR/second, from another path, with another umask and time zone and
#    the same SOURCE_DATE_EPOCH (dpkg-buildpackage takes it from debian/changelog): every .deb
#    must be byte for byte the one of the first build.
#
# The package is built for the demo platform on three free loopback ports of this run. With
# PACKAGE_STATE naming the state folder of a desktop and a demo platform that the test runner
# started (tests/desktop-session.sh), it uses those and their ports; without it, it starts its own.
# Needs what tools/install-deps.sh test installs. Everything it starts is stopped again when it
# ends; it exits non-zero on any failure.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
SOURCE=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
mkdir -p "$1"
BUILD=$(cd "$1" && pwd)
PYTHON=/usr/bin/python3
# shellcheck source=tests/desktop-session.sh
source "$SOURCE/tests/desktop-session.sh"

fail() {
  echo "package: $*" >&2
  exit 1
}
step_started=$SECONDS
step() {
  echo "package: $* ($((SECONDS - step_started)) s so far)"
}

for tool in dpkg-buildpackage dpkg-parsechangelog lintian appstreamcli desktop-file-validate Xvfb openbox convert cmake git; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (tools/install-deps.sh test installs it)"
done

name=$(dpkg-parsechangelog -l "$SOURCE/debian/changelog" -S Source)
version=$(dpkg-parsechangelog -l "$SOURCE/debian/changelog" -S Version)
upstream=${version%-*}
arch=$(dpkg --print-architecture)
deb="${name}_${version}_${arch}.deb"

# A copy of the tree as git sees it, so that the build writes nothing into the work tree and a
# file git ignores cannot slip into the package.
copy_tree() {
  local to=$1
  rm -rf "$to"
  mkdir -p "$to"
  git -C "$SOURCE" ls-files -z --cached --others --exclude-standard |
    tar -C "$SOURCE" --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -C "$to" -xf -
}

# build FOLDER UMASK [env...]: the package built in FOLDER/NAME-VERSION, its files in FOLDER.
build_package() {
  local folder=$1 mask=$2
  shift 2
  local tree="$folder/$name-$upstream"
  rm -rf "$folder"
  copy_tree "$tree"
  if ! (umask "$mask" && cd "$tree" && env "$@" dpkg-buildpackage -us -uc -b >"$folder/build.log" 2>&1); then
    tail -n 60 "$folder/build.log" >&2
    fail "dpkg-buildpackage failed (the whole log: $folder/build.log)"
  fi
  [ -f "$folder/$deb" ] || fail "the build made no $deb: $(cd "$folder" && ls ./*.deb)"
}

jobs=$(session_jobs)

# --- the desktop and the demo platform it runs against ---------------------------------------------
WORK=$(mktemp -d "${TMPDIR:-/tmp}/lumdera-package.XXXXXX")
session_use_state "${PACKAGE_STATE:-}" "$WORK"
session_before_stop() {
  session_stop_own_state
}
session_after_stop() {
  rm -rf "$WORK"
}
session_begin
if [ "$SESSION_OWN_STATE" = 1 ]; then
  base=$(session_choose_port_base "$STATE") || fail "no free loopback ports"
else
  base=$(cat "$STATE/ports" 2>/dev/null) || fail "$STATE/ports names no ports"
fi
hosts=(LUMDERA_OFFICIAL_SITE_HOST="127.0.0.1:$base" LUMDERA_RECHARGE_SITE_HOST="127.0.0.1:$((base + 1))"
  LUMDERA_CONTACT_SERVICE_HOST="127.0.0.1:$((base + 2))")

echo "package: building $deb for the demo platform on ports $base-$((base + 2))"
build_package "$BUILD/first" 0022 DEB_BUILD_OPTIONS="parallel=$jobs" "${hosts[@]}"
step "built"

# --- the package as it is --------------------------------------------------------------------------
status=0
lintian --fail-on error,warning --tag-display-limit 0 "$BUILD/first/"*.deb >"$BUILD/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges is not recommended!$' "$BUILD/lintian.log" || true
[ "$status" = 0 ] || fail "lintian reports errors or warnings"
step "lintian finds no error and no warning"

TREE="$BUILD/tree"
rm -rf "$TREE"
dpkg-deb -x "$BUILD/first/$deb" "$TREE"
appstreamcli validate-tree --no-net "$TREE" || fail "the metainfo does not validate"
desktop-file-validate "$TREE/usr/share/applications/$name.desktop" || fail "the desktop entry does not validate"
"$PYTHON" "$SOURCE/tests/package/check_package.py" "$TREE" "$SOURCE" "$version" || fail "the package's files are not right"
step "metainfo, desktop entry and files checked"

# --- installed, run and removed ----------------------------------------------------------------
ROOT="$BUILD/root"
SHOTS="$BUILD/shots"
rm -rf "$ROOT" "$SHOTS"
mkdir -p "$ROOT/var/lib/dpkg/info" "$ROOT/var/lib/dpkg/updates" "$ROOT/home" "$SHOTS"
touch "$ROOT/var/lib/dpkg/status"
not_root=()
if [ "$(id -u)" -ne 0 ]; then not_root=(--force-not-root); fi
dpkg_root() {
  # The libraries it needs are the machine's, outside the scratch root: apt-get below answers
  # whether they can all be had. dpkg looks for ldconfig and start-stop-daemon on PATH, which
  # for a user who is not root has no sbin.
  PATH="$PATH:/usr/sbin:/sbin" dpkg --root="$ROOT" "${not_root[@]}" --force-depends --log="$WORK/dpkg.log" "$@"
}
apt-get install --simulate --no-install-recommends "$BUILD/first/$deb" >"$WORK/apt.log" 2>&1 ||
  { cat "$WORK/apt.log" >&2; fail "apt-get cannot install $deb with its dependencies"; }
dpkg_root -i "$BUILD/first/$deb" >"$WORK/install.log" 2>&1 || { cat "$WORK/install.log" >&2; fail "dpkg cannot install $deb"; }

# Files of the root, outside dpkg's records and the users' homes.
installed_files() {
  (cd "$ROOT" && find . -path ./var/lib/dpkg -prune -o -path ./home -prune -o ! -type d -print | sed 's|^\.||' | sort)
}
dpkg-deb -c "$BUILD/first/$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\.||' | sort >"$WORK/listed"
dpkg_root -L "$name" | sort >"$WORK/dpkg-list"
installed_files >"$WORK/installed"
diff -u "$WORK/listed" "$WORK/installed" || fail "the installed files are not the package's"
comm -23 "$WORK/listed" "$WORK/dpkg-list" | grep . && fail "dpkg does not list the files above as the package's"

# The screenshot the metainfo shows is served by the official site the build points at.
screenshot_url=$(sed -n 's|.*<image[^>]*>\(http[^<]*\)</image>.*|\1|p' "$TREE/usr/share/metainfo/"*.metainfo.xml)
[ -n "$screenshot_url" ] || fail "the metainfo names no screenshot"

echo "package: building the driver"
cmake -S "$SOURCE/tests/package" -B "$BUILD/driver" >"$WORK/driver.log" 2>&1 &&
  cmake --build "$BUILD/driver" -j "$jobs" >>"$WORK/driver.log" 2>&1 ||
  { cat "$WORK/driver.log" >&2; fail "the driver does not build"; }

if [ "$SESSION_OWN_STATE" = 1 ]; then
  session_desktop_start "$STATE" || fail "no desktop"
else
  session_desktop_use "$STATE" || fail "no desktop runs in $STATE (tests/desktop-session.sh desktop-start)"
fi
# Afresh, with an empty request log: the driver counts the installed client's requests.
session_platform "$STATE" reset || fail "the demo platform did not start (see $STATE/server.log)"
session_engine_environment

echo "package: running the installed client"
PACKAGE_CLIENT="$ROOT/usr/bin/$name" PACKAGE_SOURCE_DIR="$SOURCE" PACKAGE_SHOTS="$SHOTS" \
  PACKAGE_HOMES="$ROOT/home" PACKAGE_REQUEST_LOG="$STATE/requests.log" \
  timeout --kill-after=10 300 "$BUILD/driver/lumdera_installed" --gtest_color=no ||
  fail "the installed client did not run as it should (screenshots and logs in $SHOTS)"
installed_files | diff -u "$WORK/installed" - || fail "running the client changed the installed files"
"$PYTHON" - "$screenshot_url" "$SOURCE/resources/linux/screenshots/launcher.png" <<'FETCH' ||
import sys, urllib.request
with urllib.request.urlopen(sys.argv[1], timeout=10) as answer, open(sys.argv[2], 'rb') as committed:
    sys.exit(0 if answer.read() == committed.read() else 'the served screenshot is not the committed one')
FETCH
  fail "the official site does not serve the screenshot at $screenshot_url"

dpkg_root --purge "$name" >"$WORK/purge.log" 2>&1 || { cat "$WORK/purge.log" >&2; fail "dpkg cannot purge $name"; }
left=$(cd "$ROOT" && find . -mindepth 1 -path ./var/lib/dpkg -prune -o -path ./home -prune -o -print |
  grep -vx -e ./var -e ./var/lib || true)
[ -z "$left" ] || fail "purging the package left: $left"
[ -z "$(ls -A "$ROOT/home")" ] || fail "a home was left in $ROOT/home: $(ls -A "$ROOT/home")"
step "installed, run and purged without a trace"

# --- built again -----------------------------------------------------------------------------
echo "package: building it again elsewhere to compare"
build_package "$BUILD/second" 0002 DEB_BUILD_OPTIONS="parallel=$jobs" TZ=Asia/Shanghai "${hosts[@]}"
for built in "$BUILD/first/"*.deb; do
  cmp "$built" "$BUILD/second/$(basename "$built")" ||
    fail "$(basename "$built") differs between two builds from the same tree (compare $BUILD/first and $BUILD/second)"
done
step "both builds made the same $(cd "$BUILD/first" && ls ./*.deb | wc -l) packages, byte for byte"
