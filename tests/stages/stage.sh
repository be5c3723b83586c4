#!/usr/bin/env bash
# One stage of the test command, run by ctest from tests/stages/CMakeLists.txt:
#
#   tests/stages/stage.sh STAGE STATE_DIR
#
# STATE_DIR is the run's shared state (tests/desktop-session.sh): STATE_DIR/ports holds the base
# of the three loopback ports the demo platform listens on and every client under test is built
# for; the end-to-end and package stages use the desktop and demo platform started there. Each
# stage builds what it tests in its own folder at the top of the source tree and keeps its whole
# output in STATE_DIR/../logs/STAGE.log as well.
set -euo pipefail
SOURCE=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=tests/desktop-session.sh
source "$SOURCE/tests/desktop-session.sh"
cd "$SOURCE"

[ $# -eq 2 ] || { echo "usage: $0 STAGE STATE_DIR" >&2; exit 2; }
stage=$1
STATE=$(cd "$2" && pwd)
jobs=$(session_jobs)
export LUMDERA_JOBS=$jobs

port_base() {
  [ -s "$STATE/ports" ] || { echo "$stage: $STATE/ports names no ports (the ports step did not run)" >&2; exit 1; }
  cat "$STATE/ports"
}

# A build folder configured and built.
configure_and_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" "$@"
  cmake --build "$dir" -j"$jobs"
}

toolchain_of() {
  case $1 in
    32) echo cmake/toolchain-i686-w64-mingw32.cmake ;;
    64) echo cmake/toolchain-x86_64-w64-mingw32.cmake ;;
  esac
}

# The Windows client of one width: cross-built, its image and release archive checked, then
# everything under the Wine of that width (fresh prefixes and displays of tests/wine/run.sh).
windows_stage() {
  local width=$1
  # Both clients' release archives go to one folder, as Windows users get them.
  # shellcheck disable=SC2046
  configure_and_build "build-win$width" -DCMAKE_TOOLCHAIN_FILE="$(toolchain_of "$width")" -DLUMDERA_PLATFORM=win32 \
    -DLUMDERA_BENCH=OFF -DLUMDERA_WINDOWS_RELEASE_DIR="$SOURCE/build-release/windows" $(session_host_options "$(port_base)")
  echo "== static checks of the ${width}-bit executable and its release archive"
  ctest --test-dir "build-win$width" --output-on-failure -j"$jobs" -LE '^wine$'
  if [ "$width" = 32 ]; then
    # Only a kernel that cannot execute i386 programs leaves the 32-bit runs out; a 32-bit Wine
    # that fails for any other reason fails the stage.
    local runs=0 why
    why=$(tests/wine/runs_32_bit.sh) || runs=$?
    case $runs in
      0) ;;
      3) echo "== the 32-bit runs under Wine were skipped: $why"; return 0 ;;
      *) echo "$why" >&2; return 1 ;;
    esac
  fi
  echo "== the ${width}-bit backend's tests under Wine"
  ctest --test-dir "build-win$width" --output-on-failure -j"$jobs" -L '^wine$'
  echo "== the behaviour tests cross-built for ${width}-bit Windows, under Wine"
  configure_and_build "build-win$width-sim" -DCMAKE_TOOLCHAIN_FILE="$(toolchain_of "$width")" -DLUMDERA_PLATFORM=sim \
    -DLUMDERA_BENCH=OFF
  ctest --test-dir "build-win$width-sim" --output-on-failure
  echo "== the ${width}-bit client end to end under Wine"
  tests/wine/e2e.sh "build-win$width"
}

run_stage() {
  case $stage in
    sim)
      configure_and_build build -DLUMDERA_PLATFORM=sim
      ctest --test-dir build --output-on-failure -j"$jobs" ;;
    asan)
      configure_and_build build-asan -DLUMDERA_PLATFORM=sim -DLUMDERA_SANITIZE=ON -DLUMDERA_BENCH=OFF
      ctest --test-dir build-asan --output-on-failure -j"$jobs" -E '^(pictures|demo_platform)$' ;;
    fuzz)
      # Each target runs for a fixed time from its committed corpus, which it only reads (what it
      # finds goes to a scratch folder); a crash, a leak, a sanitizer report or a hang fails the
      # stage and leaves the input in build-fuzz/crashes.
      cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLUMDERA_PLATFORM=sim \
        -DLUMDERA_FUZZ=ON -DLUMDERA_TESTS=OFF -DLUMDERA_BENCH=OFF
      cmake --build build-fuzz -j"$jobs" --target picture_fuzz text_fuzz
      rm -rf build-fuzz/found build-fuzz/crashes
      local target
      for target in picture text; do
        mkdir -p "build-fuzz/found/$target" build-fuzz/crashes
        "build-fuzz/tests/fuzz/${target}_fuzz" -seed=1 -max_total_time=25 -timeout=10 -rss_limit_mb=2048 \
          -print_final_stats=1 -artifact_prefix="build-fuzz/crashes/$target-" \
          "build-fuzz/found/$target" "tests/fuzz/corpus/$target" 2>&1 |
          grep -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse)|# Uses: '
      done ;;
    gtk)
      # shellcheck disable=SC2046
      configure_and_build build-gtk -DLUMDERA_PLATFORM=gtk -DLUMDERA_BENCH=OFF $(session_host_options "$(port_base)")
      ctest --test-dir build-gtk --output-on-failure -j"$jobs" ;;
    e2e) E2E_STATE="$STATE" tests/e2e/run.sh build-gtk ;;
    package) PACKAGE_STATE="$STATE" tests/package/run.sh build-deb ;;
    wine64) windows_stage 64 ;;
    wine32) windows_stage 32 ;;
    *) echo "no stage '$stage'" >&2; exit 2 ;;
  esac
}

mkdir -p "$STATE/../logs"
log="$(cd "$STATE/.." && pwd)/logs/$stage.log"
run_stage 2>&1 | tee "$log"
