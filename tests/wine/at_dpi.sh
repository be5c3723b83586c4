#!/bin/sh
# Runs a Windows program under tests/wine/run.sh on a screen of another DPI: Wine takes it from the
# registry's LogPixels, read when a program starts.
#   tests/wine/run.sh [--arch ...] tests/wine/at_dpi.sh DPI PROGRAM.exe [ARGS...]
set -eu
dpi=$1
shift
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
exec wine "$@"
