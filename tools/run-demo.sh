#!/usr/bin/env bash
# Builds the Linux client and runs it against the local demo platform, which it starts in the
# background and stops again when the client exits. Needs a desktop session.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-demo: no display: neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
  echo "run-demo: start it from a terminal inside a desktop session (or set DISPLAY)." >&2
  exit 1
fi

tools/install-deps.sh build
cmake -S . -B build-gtk -DLUMDERA_PLATFORM=gtk -DLUMDERA_TESTS=OFF -DLUMDERA_BENCH=OFF
cmake --build build-gtk -j"$(nproc)"

state=$(mktemp -d)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$state"
}
trap cleanup EXIT

/usr/bin/python3 tools/demo_platform/server.py --quiet --ready-file "$state/ready" &
server_pid=$!
for _ in $(seq 100); do
  [ -s "$state/ready" ] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "run-demo: the demo platform did not start (ports 18080-18082 busy?)" >&2; exit 1; }
  sleep 0.1
done
[ -s "$state/ready" ] || { echo "run-demo: the demo platform did not become ready" >&2; exit 1; }

# The engine's sandbox cannot work for root; a normal user keeps it.
if [ "$(id -u)" -eq 0 ]; then
  echo "run-demo: running as root, so the browser engine's sandbox is switched off for this run" >&2
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi
status=0
build-gtk/zentapa-lumdera || status=$?
exit "$status"
