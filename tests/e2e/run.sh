#!/bin/bash
# End-to-end tests of the gtk client: a virtual X display with a window manager, the demo
# platform's sites, and the real client driven through X as a person would drive it.
#
#   tests/e2e/run.sh BUILD_DIR [gtest options...]
#
# BUILD_DIR is a gtk build (cmake -DLUMDERA_PLATFORM=gtk) holding zentapa-lumdera. Screenshots
# of the key states and the client's output go to BUILD_DIR/e2e-screenshots. Needs Xvfb,
# openbox, ImageMagick, x11-utils, GoogleTest and the X11/Xext/Xtst headers. Everything this
# script starts is stopped again when it ends; it exits non-zero on any failure.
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
for tool in Xvfb openbox xprop convert identify cmake "$PYTHON"; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing"
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/lumdera-e2e.XXXXXX")
session_before_stop() {
  [ -x "$WORK/platform" ] && "$WORK/platform" stop
}
session_after_stop() {
  rm -rf "$WORK"
}
session_begin

echo "e2e: building the driver"
cmake -S "$SOURCE/tests/e2e" -B "$DRIVER_BUILD" >"$WORK/driver-configure.log" 2>&1 ||
  { cat "$WORK/driver-configure.log" >&2; fail "the driver does not configure"; }
cmake --build "$DRIVER_BUILD" -j "$(nproc)" >"$WORK/driver-build.log" 2>&1 ||
  { cat "$WORK/driver-build.log" >&2; fail "the driver does not build"; }

rm -rf "$SHOTS"
mkdir -p "$SHOTS"

# --- the display and the window manager ----------------------------------------------------------
session_start_display "$WORK" "$SHOTS/xvfb.log" || fail "Xvfb did not start (see $SHOTS/xvfb.log)"
echo "e2e: display $DISPLAY"
session_start_window_manager "$WORK" "$SHOTS/openbox.log" ||
  fail "openbox did not start (see $SHOTS/openbox.log)"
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

# --- the demo platform on the ports the default build points at ---------------------------------
# Started and stopped through one small command, which the tests use too: some of them stop the
# platform or start it with other options. Every request goes to the request log, the tests'
# view of what the client asked the platform for.
PLATFORM="$WORK/platform"
cat >"$PLATFORM" <<PLATFORM_COMMAND
#!/bin/bash
# $PLATFORM start [server options...] | hostile [site options...] | stop: the demo platform on its
# default ports, or in its place the hostile pages of tests/e2e/hostile_site.py, one at a time.
set -u
pid_file="$WORK/platform.pid"
stop() {
  [ -s "\$pid_file" ] || return 0
  local pid
  pid=\$(cat "\$pid_file")
  kill "\$pid" 2>/dev/null
  for _ in \$(seq 100); do kill -0 "\$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "\$pid" 2>/dev/null && kill -9 "\$pid"
  rm -f "\$pid_file"
}
case "\${1:-}" in
  start|hostile)
    if [ "\$1" = start ]; then
      server=("$SOURCE/tools/demo_platform/server.py" --quiet)
    else
      server=("$SOURCE/tests/e2e/hostile_site.py")
    fi
    shift
    stop
    rm -f "$WORK/ready"
    "$PYTHON" "\${server[@]}" --ready-file "$WORK/ready" \\
      --request-log "$SHOTS/requests.log" "\$@" >>"$SHOTS/server.log" 2>&1 &
    echo \$! >"\$pid_file"
    for _ in \$(seq 200); do
      [ -s "$WORK/ready" ] && exit 0
      kill -0 "\$!" 2>/dev/null || exit 1
      sleep 0.1
    done
    exit 1 ;;
  stop) stop ;;
  *) echo "usage: \$0 start [options...] | hostile [options...] | stop" >&2; exit 2 ;;
esac
PLATFORM_COMMAND
chmod +x "$PLATFORM"
"$PLATFORM" start ||
  fail "the demo platform did not start; are ports 18080-18082 taken? (see $SHOTS/server.log)"

echo "e2e: running the client"
status=0
E2E_CLIENT="$CLIENT" E2E_SOURCE_DIR="$SOURCE" E2E_SHOTS="$SHOTS" E2E_WORK="$WORK" \
  E2E_PLATFORM="$PLATFORM" E2E_REQUEST_LOG="$SHOTS/requests.log" \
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
