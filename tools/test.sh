#!/usr/bin/env bash
# The one test command: installs what it needs, then builds and runs every test, stage by stage
# (tests/stages: one labelled ctest test a stage, one line each with its time):
#
#   sim      the behaviour tests on the in-memory platform, the pictures' and demo platform's checks
#   asan     the behaviour tests under AddressSanitizer and UndefinedBehaviorSanitizer
#   fuzz     the picture decoders and the text helpers with code-page conversion, fuzzed for 25 s each
#   gtk      the Linux client built for this run's demo platform, with its display-free tests
#   e2e      the Linux client driven end to end under Xvfb with a window manager
#   package  the Debian package built, checked, installed into a scratch root, run, built again
#   wine64   the 64-bit Windows client cross-built, checked and run under wine64
#   wine32   the same for the 32-bit client (its Wine runs only where the kernel runs 32-bit programs)
#
#   tools/test.sh [STAGE...]   the stages named (with what they need), or all; "windows" is
#                              wine64 and wine32
set -euo pipefail
cd "$(dirname "$0")/.."

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(all)
labels=()
deps=windows-test
for s in "${stages[@]}"; do
  case $s in
    all) labels+=('.*'); deps=test ;;
    windows) labels+=(wine64 wine32) ;;
    wine64 | wine32) labels+=("$s") ;;
    sim | asan | fuzz | gtk | e2e | package) labels+=("$s"); deps=test ;;
    *) echo "usage: $0 [all|sim|asan|fuzz|gtk|e2e|package|wine64|wine32|windows...]" >&2; exit 2 ;;
  esac
done
regex="^($(IFS='|'; echo "${labels[*]}"))\$"

started=$SECONDS
tools/install-deps.sh "$deps"
cmake -S tests/stages -B build-stages >/dev/null
# ctest stops the shared desktop and demo platform only when it ends by itself: stopped by a
# signal (CI's time limit, ^C) it would leave them running beside the next run.
stop_shared_setup() {
  tests/desktop-session.sh platform build-stages/state stop >/dev/null 2>&1 || true
  tests/desktop-session.sh desktop-stop build-stages/state >/dev/null 2>&1 || true
}
trap 'stop_shared_setup; exit 130' INT TERM
echo "== stages: ${stages[*]} (each stage's whole output: build-stages/logs/STAGE.log)"
status=0
ctest --test-dir build-stages -L "$regex" --output-on-failure --test-output-size-failed 2000000 \
  --test-output-truncation head || status=$?
echo "== the test command took $((SECONDS - started)) s"
exit "$status"
