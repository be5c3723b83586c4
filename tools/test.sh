#!/usr/bin/env bash
# The one test command: installs what it needs, then builds and runs every test. The behaviour
# tests run on the in-memory platform, once plain and once under AddressSanitizer and
# UndefinedBehaviorSanitizer; the picture decoders and the text conversions are fuzzed for a
# bounded time; then the Linux client is built and driven end to end under Xvfb; then it is built
# as a Debian package, which is checked, installed into a scratch root and run there; then the
# 32-bit and 64-bit Windows clients are cross-built, checked, packed for release and tested under
# Wine (the 32-bit one only where the machine runs 32-bit x86 programs). `tools/test.sh windows`
# runs the Windows stage alone.
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-all}" in
  all) tools/install-deps.sh test ;;
  windows) tools/install-deps.sh windows-test ;;
  *) echo "usage: $0 [windows]" >&2; exit 2 ;;
esac

jobs=$(nproc)
if [ "$jobs" -gt 8 ]; then jobs=8; fi

if [ "${1:-all}" = all ]; then
echo "== behaviour tests (sim)"
cmake -S . -B build -DLUMDERA_PLATFORM=sim
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== behaviour tests under ASan and UBSan (sim)"
cmake -S . -B build-asan -DLUMDERA_PLATFORM=sim -DLUMDERA_SANITIZE=ON -DLUMDERA_BENCH=OFF
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs" -E '^(pictures|demo_platform)$'

echo "== fuzzing the picture decoders and the text helpers with code-page conversion (bounded)"
# Each target runs for a fixed time from its committed corpus, which it only reads (what it finds
# goes to a scratch folder); a crash, a leak, a sanitizer report or a hang fails the command and
# leaves the input in build-fuzz/crashes.
cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLUMDERA_PLATFORM=sim \
  -DLUMDERA_FUZZ=ON -DLUMDERA_TESTS=OFF -DLUMDERA_BENCH=OFF
cmake --build build-fuzz -j"$jobs" --target picture_fuzz text_fuzz
rm -rf build-fuzz/found build-fuzz/crashes
for target in picture text; do
  mkdir -p "build-fuzz/found/$target" build-fuzz/crashes
  "build-fuzz/tests/fuzz/${target}_fuzz" -seed=1 -max_total_time=25 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/crashes/$target-" \
    "build-fuzz/found/$target" "tests/fuzz/corpus/$target" 2>&1 | grep -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse)|# Uses: '
done

if [ -x tests/e2e/run.sh ]; then
  echo "== Linux client, end to end (gtk)"
  cmake -S . -B build-gtk -DLUMDERA_PLATFORM=gtk -DLUMDERA_TESTS=OFF -DLUMDERA_BENCH=OFF
  cmake --build build-gtk -j"$jobs"
  tests/e2e/run.sh build-gtk
fi

# --- the Debian package --------------------------------------------------------------------------
echo "== Debian package: built, lintian, metadata, installed in a scratch root and run, built again to compare"
tests/package/run.sh build-deb
fi

# --- Windows -------------------------------------------------------------------------------------
# Both clients are cross-built with mingw-w64 and their images checked on every machine; giflib,
# libjpeg-turbo and GoogleTest are cross-built from Debian's sources once and cached in each build
# folder. Under Wine, every Wine run gets a fresh prefix and display: the 64-bit client runs under
# wine64 everywhere, the 32-bit one wherever the kernel runs 32-bit x86 programs.
windows_started=$SECONDS
toolchain_of() {
  case $1 in
    32) echo cmake/toolchain-i686-w64-mingw32.cmake ;;
    64) echo cmake/toolchain-x86_64-w64-mingw32.cmake ;;
  esac
}
# Both clients' release archives go to one folder, as Windows users get them.
release_dir=$PWD/build-release/windows
for width in 32 64; do
  echo "== Windows: cross-building the ${width}-bit client and its tests (win32)"
  cmake -S . -B "build-win$width" -DCMAKE_TOOLCHAIN_FILE="$(toolchain_of $width)" -DLUMDERA_PLATFORM=win32 \
    -DLUMDERA_BENCH=OFF -DLUMDERA_WINDOWS_RELEASE_DIR="$release_dir"
  cmake --build "build-win$width" -j"$jobs"
  echo "== Windows: static checks of the ${width}-bit executable"
  ctest --test-dir "build-win$width" --output-on-failure -j"$jobs" -LE '^wine$'
done

wine_runs() {
  local width=$1
  echo "== Windows: the ${width}-bit backend's tests under Wine (win32)"
  ctest --test-dir "build-win$width" --output-on-failure -j"$jobs" -L '^wine$'
  echo "== Windows: the behaviour tests cross-built for ${width}-bit Windows, under Wine (sim)"
  cmake -S . -B "build-win$width-sim" -DCMAKE_TOOLCHAIN_FILE="$(toolchain_of $width)" -DLUMDERA_PLATFORM=sim \
    -DLUMDERA_BENCH=OFF
  cmake --build "build-win$width-sim" -j"$jobs"
  ctest --test-dir "build-win$width-sim" --output-on-failure
  echo "== Windows: the ${width}-bit client end to end under Wine"
  tests/wine/e2e.sh "build-win$width"
}
wine_runs 64
# Only a kernel that cannot execute i386 programs leaves the 32-bit runs out; a 32-bit Wine that
# fails for any other reason fails its tests.
runs_32_bit=0
why=$(tests/wine/runs_32_bit.sh) || runs_32_bit=$?
case $runs_32_bit in
  0) wine_runs 32 ;;
  3) echo "== Windows: the 32-bit runs under Wine were skipped: $why" ;;
  *) exit 1 ;;
esac
echo "== Windows stage: $((SECONDS - windows_started)) s"
