#!/bin/bash
# End-to-end tests of the gtk client: a virtual X display with a window manager, the demo
# platform's sites, and the real client driven through X as a person would drive it.
#
#   tests/e2e/run.sh BUILD_DIR [gtest options...]
#
# BUILD_DIR is a gtk build (cmake -DLUMDERA_PLATFORM=gtk) holding zentapa-lumdera, built for the
# demo platform on three loopback ports in a row (the default build's 18080-18082, or those of
# tests/desktop-session.sh's session_host_options). Screenshots of the key states and the client's
# output go to BUILD_DIR/e2e-screenshots. Needs Xvfb, openbox, ImageMagick, x11-utils, GoogleTest,
# the X11/Xext/Xtst headers, and for the AT-SPI test dbus-daemon, at-spi2-core and the Atspi
# introspection data with python3-gi. It exits non-zero on any failure.
#
# With E2E_STATE naming the state folder of a desktop and a demo platform that the test runner
# started (tests/desktop-session.sh desktop-start and platform), the tests use those; without it
# the script starts both itself, on the build's ports, and stops them again when it ends.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [gtest options...]" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd)
shift
SOURCE=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
CLIENT="$BUILD/zentapa-lumdera"
SHOTS="$BUILD/e2e-screenshots"
DRIVER_BUILD="$BUILD/e2e-driver"
PYTHON=/usr/bin/python3
# shellcheck source=tests/desktop-session.sh
source "$SOURCE/tests/desktop-session.sh"

fail() {
  echo "e2e: $*" >&2
  exit 1
}

[ -x "$CLIENT" ] || fail "no client at $CLIENT (build the gtk client first)"
for tool in Xvfb openbox xprop xwininfo convert identify cmake dbus-run-session "$PYTHON"; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing"
done

base=$(session_build_port_base "$BUILD")
[ -n "$base" ] || fail "$BUILD is not built for the demo platform on three loopback ports in a row (configure it with: $(session_host_options 18080))"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/lumdera-e2e.XXXXXX")
session_use_state "${E2E_STATE:-}" "$WORK"
session_before_stop() {
  cp "$STATE/server.log" "$STATE/requests.log" "$SHOTS"/ 2>/dev/null
  session_stop_own_state
}
session_after_stop() {
  rm -rf "$WORK"
}
session_begin

echo "e2e: building the driver"
cmake -S "$SOURCE/tests/e2e" -B "$DRIVER_BUILD" >"$WORK/driver-configure.log" 2>&1 ||
  { cat "$WORK/driver-configure.log" >&2; fail "the driver does not configure"; }
cmake --build "$DRIVER_BUILD" -j "$(session_jobs)" >"$WORK/driver-build.log" 2>&1 ||
  { cat "$WORK/driver-build.log" >&2; fail "the driver does not build"; }

rm -rf "$SHOTS"
mkdir -p "$SHOTS"

# --- the display, the window manager and the demo platform ----------------------------------------
if [ "$SESSION_OWN_STATE" = 1 ]; then
  session_ports_free "$base" 3 ||
    fail "the demo platform cannot listen where $BUILD's client looks for it; configure the build for free ports: cmake -B $BUILD $(session_host_options "$(session_free_port_base 3)")"
  echo "$base" >"$STATE/ports"
  session_desktop_start "$STATE" || fail "no desktop"
  session_platform "$STATE" start || fail "the demo platform did not start (see $STATE/server.log)"
else
  session_desktop_use "$STATE" || fail "no desktop runs in $STATE (tests/desktop-session.sh desktop-start)"
  [ "$(cat "$STATE/ports" 2>/dev/null)" = "$base" ] ||
    fail "$BUILD's client looks for the demo platform on port $base, the one of $STATE listens on $(cat "$STATE/ports" 2>/dev/null)"
  session_platform "$STATE" reset || fail "the demo platform did not start (see $STATE/server.log)"
fi
echo "e2e: display $DISPLAY, demo platform on ports $base-$((base + 2))"
session_engine_environment

# --- the gtk backend's own tests, when the build has them -----------------------------------------
UNIT_HOME="$WORK/unit-home"
mkdir -p "$UNIT_HOME"
for tests in lumdera_gtk_tests lumdera_gtk_display_tests; do
  if [ -x "$BUILD/platform/gtk/$tests" ]; then
    echo "e2e: $tests"
    HOME="$UNIT_HOME" XDG_DATA_HOME="$UNIT_HOME/data" XDG_CACHE_HOME="$UNIT_HOME/cache" \
      timeout --kill-after=10 300 "$BUILD/platform/gtk/$tests" --gtest_brief=1 --gtest_color=no \
      --gtest_output="json:$WORK/results-$tests.json" ||
      fail "$tests failed"
  fi
done

# --- the launcher to assistive technology -----------------------------------------------------------
# On a session bus of the test's own, which starts the accessibility bus when asked. The bus is
# started without the display, so that it leaves no address on the X server for the clients of the
# other tests, which run without an accessibility bus (NO_AT_BRIDGE); and in a home and runtime
# folder of this run's own, where the launcher puts the accessibility bus's socket (a second run
# beside this one has its own).
echo "e2e: the launcher's buttons through AT-SPI"
A11Y_HOME="$WORK/a11y-home"
mkdir -p "$A11Y_HOME/runtime"
chmod 700 "$A11Y_HOME/runtime"
HOME="$A11Y_HOME" XDG_RUNTIME_DIR="$A11Y_HOME/runtime" XDG_CACHE_HOME="$A11Y_HOME/.cache" \
  XDG_CONFIG_HOME="$A11Y_HOME/.config" timeout --kill-after=10 300 env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
  dbus-run-session -- env DISPLAY="$DISPLAY" "$PYTHON" "$SOURCE/tests/e2e/accessibility_test.py" "$CLIENT" \
  "$WORK/results-accessibility.json" "$SHOTS/accessibility-client.log" 2>&1 |
  grep -v -E '^dbus-daemon\[[0-9]+\]: |^SpiRegistry daemon is running' || true
[ -s "$WORK/results-accessibility.json" ] || fail "the AT-SPI test gave no results"

# The tests stop the platform, start it with other options or put hostile pages in its place
# through the same command.
PLATFORM="'$SOURCE/tests/desktop-session.sh' platform '$STATE'"
setting() { sed -n "s/^$1:STRING=//p" "$BUILD/CMakeCache.txt"; }

echo "e2e: running the client"
status=0
E2E_CLIENT="$CLIENT" E2E_SOURCE_DIR="$SOURCE" E2E_SHOTS="$SHOTS" E2E_WORK="$WORK" \
  E2E_PLATFORM="$PLATFORM" E2E_REQUEST_LOG="$STATE/requests.log" \
  E2E_OFFICIAL_SITE_HOST="$(setting LUMDERA_OFFICIAL_SITE_HOST)" E2E_RECHARGE_SITE_HOST="$(setting LUMDERA_RECHARGE_SITE_HOST)" \
  E2E_CONTACT_SERVICE_HOST="$(setting LUMDERA_CONTACT_SERVICE_HOST)" E2E_CUSTOMER_SERVICE_QQ="$(setting LUMDERA_CUSTOMER_SERVICE_QQ)" \
  timeout --kill-after=10 900 "$DRIVER_BUILD/lumdera_e2e" --gtest_color=no \
  --gtest_output="json:$WORK/results-e2e.json" "$@" || status=$?
echo "e2e: screenshots and logs in $SHOTS"

# One closing count over everything this script ran.
"$PYTHON" - "$WORK"/results-*.json <<'COUNT' || status=1
import json, sys
passed = failed = skipped = 0
for path in sys.argv[1:]:
    with open(path, encoding="utf-8") as f:
        report = json.load(f)
    for suite in report.get("testsuites", []):
        for test in suite.get("testsuite", []):
            if test.get("failures"):
                failed += 1
            elif test.get("result") == "SKIPPED":
                skipped += 1
            else:
                passed += 1
print("e2e: %d passed, %d failed, %d skipped" % (passed, failed, skipped))
sys.exit(1 if failed or not passed else 0)
COUNT
exit "$status"
