#!/usr/bin/env bash
# Builds the Linux client and runs it against the local demo platform, which it starts in the
# background and stops again when the client exits. Needs a desktop session.
#
#   tools/run-demo.sh [--port N]
#
# The demo platform's three sites listen on loopback ports N, N+1 and N+2 (default 18080, or
# LUMDERA_DEMO_PORT), and the client in build-demo is built for those ports.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tests/desktop-session.sh
source tests/desktop-session.sh

base=${LUMDERA_DEMO_PORT:-18080}
while [ $# -gt 0 ]; do
  case "$1" in
    --port) [ $# -ge 2 ] || { echo "run-demo: --port needs a number" >&2; exit 2; }; base=$2; shift 2 ;;
    *) echo "usage: $0 [--port N]   (the demo platform on N, N+1 and N+2; default 18080)" >&2; exit 2 ;;
  esac
done
if ! [[ "$base" =~ ^[0-9]+$ ]] || [ "$base" -lt 1024 ] || [ "$base" -gt 65533 ]; then
  echo "run-demo: the port must be a number from 1024 to 65533, not '$base'" >&2
  exit 2
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-demo: no display: neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
  echo "run-demo: start it from a terminal inside a desktop session (or set DISPLAY)." >&2
  exit 1
fi

if ! session_ports_free "$base" 3; then
  echo "run-demo: the demo platform needs ports $base-$((base + 2)) on 127.0.0.1, and one is taken (another" >&2
  echo "run-demo: demo platform still running, or another program). Stop it, or choose others:" >&2
  echo "run-demo:   tools/run-demo.sh --port $(session_free_port_base 3 || echo 28080)" >&2
  exit 1
fi

tools/install-deps.sh build
# shellcheck disable=SC2046
cmake -S . -B build-demo -DLUMDERA_PLATFORM=gtk -DLUMDERA_TESTS=OFF -DLUMDERA_BENCH=OFF $(session_host_options "$base")
cmake --build build-demo -j"$(session_jobs)"

state=$(mktemp -d)
cleanup() {
  session_platform "$state" stop
  rm -rf "$state"
}
trap cleanup EXIT
echo "$base" >"$state/ports"
session_platform "$state" start || { echo "run-demo: the demo platform did not start:" >&2; cat "$state/server.log" >&2; exit 1; }
echo "run-demo: the demo platform listens on http://127.0.0.1:$base/ (and $((base + 1)), $((base + 2))); log in with any name and password"

# The engine's sandbox cannot work for root; a normal user keeps it.
if [ "$(id -u)" -eq 0 ]; then
  echo "run-demo: running as root, so the browser engine's sandbox is switched off for this run" >&2
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi
status=0
build-demo/zentapa-lumdera || status=$?
exit "$status"
