#!/bin/bash
# Whether this machine runs 32-bit x86 programs, found by running one: some kernels have their
# 32-bit emulation switched off, and there no i386 program starts, 32-bit Wine included.
#
#   tests/wine/runs_32_bit.sh [PROGRAM]
#
# PROGRAM (default /lib/ld-linux.so.2, the i386 dynamic loader that wine32 brings along) is run
# with --version. Exits 0 when it runs; 3 when the kernel cannot execute it, saying why in one
# line on stdout; 1 when it is missing or fails in any other way, which is a fault of the machine's
# set-up and not a reason to leave the 32-bit runs out.
set -uo pipefail

program=${1:-/lib/ld-linux.so.2}
if [ ! -e "$program" ]; then
  echo "runs_32_bit: $program is missing (tools/install-deps.sh windows-test installs wine32 with it)" >&2
  exit 1
fi
# Run by the shell itself: env and execvp hand a file the kernel cannot execute to /bin/sh.
out=$("$program" --version 2>&1 >/dev/null)
status=$?
if [ "$status" -eq 0 ]; then
  exit 0
fi
if [ "$status" -eq 126 ] && [[ $out == *"Exec format error"* ]]; then
  echo "this machine does not run 32-bit x86 programs ($program: Exec format error)"
  exit 3
fi
echo "runs_32_bit: $program --version failed with status $status: $out" >&2
exit 1
