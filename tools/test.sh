#!/usr/bin/env bash
# The one test command: installs what it needs, then builds and runs every test. The behaviour
# tests run on the in-memory platform, once plain and once under AddressSanitizer and
# UndefinedBehaviorSanitizer; the picture decoders and the text conversions are fuzzed for a
# bounded time; then the Linux client is built and driven end to end under Xvfb; then it is built
# as a Debian package, which is checked, installed into a scratch root and run there; then the
# 32-bit Windows client is cross-built, packed for release and tested under Wine. `tools/test.sh windows` runs the Windows
# stage alone.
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
# Cross-built with mingw-w64; giflib, libjpeg-turbo and GoogleTest are cross-built from Debian's
# sources once and cached in each build folder. Every Wine run gets a fresh prefix and display.
windows_started=$SECONDS
toolchain=cmake/toolchain-i686-w64-mingw32.cmake
echo "== Windows: the client, its static checks and the backend's tests under Wine (win32)"
cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DLUMDERA_PLATFORM=win32 -DLUMDERA_BENCH=OFF
cmake --build build-win32 -j"$jobs"
ctest --test-dir build-win32 --output-on-failure -j"$jobs"

echo "== Windows: the behaviour tests cross-built for 32-bit Windows, under Wine (sim)"
cmake -S . -B build-win32-sim -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DLUMDERA_PLATFORM=sim -DLUMDERA_BENCH=OFF
cmake --build build-win32-sim -j"$jobs"
ctest --test-dir build-win32-sim --output-on-failure

echo "== Windows: the client end to end under Wine"
tests/wine/e2e.sh build-win32
echo "== Windows stage: $((SECONDS - windows_started)) s"
