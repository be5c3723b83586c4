#!/bin/bash
# Times how long the system's browser component under Wine holds the UI thread per navigation
# (bench/wine/navigation_stall.cpp), in a fresh prefix of tests/wine/run.sh beside the loopback
# server. BUILD_DIR is a Windows build configured with -DLUMDERA_BENCH=ON.
#
#   bench/wine/navigation_stall.sh BUILD_DIR [NAVIGATIONS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:?usage: $0 BUILD_DIR [NAVIGATIONS]}
exe="$build/bench/wine/lumdera_navigation_stall.exe"
[ -f "$exe" ] || { echo "$exe is missing: configure $build with -DLUMDERA_BENCH=ON and build it" >&2; exit 2; }
arch=$(sed -n 's/^LUMDERA_WINE_ARCH:INTERNAL=//p' "$build/CMakeCache.txt")
exec "$root/tests/wine/run.sh" --arch "$arch" python3 "$root/platform/win32/tests/loopback_server.py" -- \
  wine "$exe" "${2:-20}"
