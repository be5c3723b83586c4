#!/bin/bash
# Runs one command against a fresh Wine: a new WINEPREFIX and a new home for this run only, on a
# virtual X display of its own with a window manager, in the zh_CN.UTF-8 locale (so that Wine's
# ANSI code page is 936, as on the Chinese Windows the client is made for).
#
#   tests/wine/run.sh [--arch win32|win64] [--logs DIR] COMMAND [ARGS...]
#
# --arch picks the Wine: win32 (the default) is a 32-bit prefix run by the 32-bit loader, win64 a
# 64-bit prefix run by wine64's own loader (Debian's wine wrapper always takes the 32-bit loader
# when wine32 is installed). Within the run, `wine` on PATH is that loader.
# A COMMAND ending in .exe is run with wine; anything else (a script or a Linux test driver that
# starts Windows programs itself) is run as it is, with DISPLAY, WINEPREFIX, WINEARCH,
# WINELOADER, HOME, LANG, WINEDLLOVERRIDES and WINEDEBUG set, and WINE_RUN_DIR naming the run's
# scratch folder. The run's home has a Desktop folder, which the prefix's user desktop is linked
# to. Exits with the command's status (124 when WINE_RUN_TIMEOUT seconds, default 900, ran out).
# Everything started here, wineserver included, is stopped at the end, and the scratch folder
# removed (kept when WINE_RUN_KEEP=1). --logs DIR keeps the display's, window manager's and
# wineboot's logs in DIR. WINE_RUN_LOCALE names another locale for a run on a machine of another
# ANSI code page (C.UTF-8 gives 1252).
set -euo pipefail
# shellcheck source=tests/desktop-session.sh
source "$(dirname "${BASH_SOURCE[0]}")/../desktop-session.sh"

usage() {
  echo "usage: $0 [--arch win32|win64] [--logs DIR] COMMAND [ARGS...]" >&2
  exit 2
}
arch=win32
logs=""
while [ $# -gt 0 ]; do
  case "$1" in
    --arch) [ $# -ge 2 ] || usage; arch=$2; shift 2 ;;
    --logs) [ $# -ge 2 ] || usage; logs=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || usage
case "$arch" in
  win32) loader=/usr/lib/wine/wine ;;
  win64) loader=/usr/lib/wine/wine64 ;;
  *) usage ;;
esac

fail() {
  echo "wine-run: $*" >&2
  exit 1
}
[ -x "$loader" ] || fail "$loader is missing (tools/install-deps.sh windows-test installs it)"
for tool in wineserver Xvfb openbox xprop timeout; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (tools/install-deps.sh windows-test installs it)"
done
locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8' ||
  fail "the zh_CN.UTF-8 locale is missing (tools/install-deps.sh windows-test generates it)"

RUN_DIR=$(mktemp -d "${TMPDIR:-/tmp}/lumdera-wine.XXXXXX")
prefix_made=0
session_before_stop() {
  if [ "$prefix_made" = 1 ]; then
    # wineserver outlives the programs it served; end the one of this prefix only.
    timeout 30 wineserver -k >/dev/null 2>&1 || true
    timeout 30 wineserver -w >/dev/null 2>&1 || true
  fi
}
session_after_stop() {
  if [ -n "$logs" ]; then
    mkdir -p "$logs"
    cp "$RUN_DIR"/*.log "$logs"/ 2>/dev/null || true
  fi
  if [ "${WINE_RUN_KEEP:-0}" = 1 ]; then
    echo "wine-run: kept $RUN_DIR" >&2
  else
    rm -rf "$RUN_DIR"
  fi
}
session_begin

# --- the display and the window manager ----------------------------------------------------------
session_start_display "$RUN_DIR" "$RUN_DIR/xvfb.log" "${WINE_RUN_SCREEN:-1280x1024x24}" ||
  fail "Xvfb did not start: $(cat "$RUN_DIR/xvfb.log")"
session_start_window_manager "$RUN_DIR" "$RUN_DIR/openbox.log" ||
  fail "openbox did not start: $(cat "$RUN_DIR/openbox.log")"

# --- the prefix ----------------------------------------------------------------------------------
export HOME="$RUN_DIR/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$HOME/Desktop" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
export WINEPREFIX="$RUN_DIR/prefix"
export WINEARCH=$arch WINELOADER=$loader
mkdir -p "$RUN_DIR/bin"
printf '#!/bin/sh\nexec "$WINELOADER" "$@"\n' >"$RUN_DIR/bin/wine"
chmod +x "$RUN_DIR/bin/wine"
export PATH="$RUN_DIR/bin:$PATH"
# No Mono installer, no .desktop file beside every shortcut a program writes, and no debugger
# that waits on a crashed program: it ends at once, and the run fails with it.
export WINEDLLOVERRIDES="mscoree=;winemenubuilder.exe=d;winedbg.exe=d"
export WINEDEBUG="${WINEDEBUG:--all}"
export LANG=${WINE_RUN_LOCALE:-zh_CN.UTF-8} LC_ALL=${WINE_RUN_LOCALE:-zh_CN.UTF-8}
unset LANGUAGE
session_leave_desktop
export WINE_RUN_DIR="$RUN_DIR"

prefix_made=1
# One initialisation: the first Wine command in a new prefix has the loader make it (its own
# wineboot --init, waited for). Another wineboot -i over it starts a second service manager,
# beside which the RPC service never starts and every bind of the browser component waits
# seconds for it. The server stays up from here to the end, so the services checked below are
# the ones the command meets.
mkdir -p "$WINEPREFIX"
wineserver -p >"$RUN_DIR/wineboot.log" 2>&1 || fail "wineserver did not start: $(tail -n 20 "$RUN_DIR/wineboot.log")"
timeout --kill-after=10 "${WINE_RUN_BOOT_TIMEOUT:-240}" wine cmd /c exit >>"$RUN_DIR/wineboot.log" 2>&1 ||
  fail "making the prefix failed or timed out: $(tail -n 20 "$RUN_DIR/wineboot.log")"
timeout --kill-after=10 120 wine net start rpcss >>"$RUN_DIR/wineboot.log" 2>&1 ||
  fail "the RPC service (rpcss) did not start: $(tail -n 20 "$RUN_DIR/wineboot.log")"
# The prefix's own processes of one program: every Wine process carries its WINEPREFIX.
prefix_processes() {
  local pid n=0
  for pid in $(pgrep -f "$1" || true); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then n=$((n + 1)); fi
  done
  echo "$n"
}
managers=$(prefix_processes '\\services\.exe')
[ "$managers" = 1 ] || fail "the prefix runs $managers service managers (services.exe), not one"
[ "$(prefix_processes '\\rpcss\.exe')" -ge 1 ] || fail "the RPC service (rpcss.exe) is not running in the prefix"

# --- the command ---------------------------------------------------------------------------------
command=("$@")
case "${1,,}" in
  *.exe) command=(wine "$@") ;;
esac
status=0
timeout --kill-after=10 "${WINE_RUN_TIMEOUT:-900}" "${command[@]}" || status=$?
exit "$status"
