#!/usr/bin/env bash
# The one test command: installs what it needs, then builds and runs every test. The behaviour
# tests run on the in-memory platform, once plain and once under AddressSanitizer and
# UndefinedBehaviorSanitizer; then the Linux client is built and driven end to end under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh test

jobs=$(nproc)
echo "== behaviour tests (sim)"
cmake -S . -B build -DLUMDERA_PLATFORM=sim
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== behaviour tests under ASan and UBSan (sim)"
cmake -S . -B build-asan -DLUMDERA_PLATFORM=sim -DLUMDERA_SANITIZE=ON -DLUMDERA_BENCH=OFF
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs" -E '^(pictures|demo_platform)$'

if [ -x tests/e2e/run.sh ]; then
  echo "== Linux client, end to end (gtk)"
  cmake -S . -B build-gtk -DLUMDERA_PLATFORM=gtk -DLUMDERA_TESTS=OFF -DLUMDERA_BENCH=OFF
  cmake --build build-gtk -j"$jobs"
  tests/e2e/run.sh build-gtk
fi
