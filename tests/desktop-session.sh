# shellcheck shell=bash
# A virtual desktop for scripts that drive real windows: an X display of its own, a window
# manager, and the processes started for it stopped again, last first, whenever the script ends.
# Sourced, not run:
#
#   source tests/desktop-session.sh
#   session_begin                         traps EXIT (and INT/TERM as status 130)
#   session_start_display DIR LOG [WxHxD] Xvfb, its number read from DIR/display; exports DISPLAY
#   session_start_window_manager DIR LOG  openbox with its settings in DIR/wm-home
#   session_track PID                     one more process to stop at the end
#   session_wait_for SECONDS COMMAND...   runs COMMAND until it succeeds or SECONDS run out
#   session_engine_environment            the environment the browser engine is tested in
#
# The start functions return 1 when the program does not come up in time, so that the caller
# says so in its own words. A script that has more to do at its end defines session_before_stop
# (run while the tracked processes still live) and session_after_stop (run once they are gone);
# the script's exit status is kept either way.

SESSION_PIDS=()

# Bounded waits only: every step gives up after a fixed time.
session_wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

session_track() {
  SESSION_PIDS+=("$1")
}

session_cleanup() {
  local status=$?
  # A hook that fails must not cut the stopping short.
  if declare -F session_before_stop >/dev/null; then
    session_before_stop || true
  fi
  local i pid
  for ((i = ${#SESSION_PIDS[@]} - 1; i >= 0; i--)); do
    kill "${SESSION_PIDS[i]}" 2>/dev/null || true
  done
  for pid in "${SESSION_PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  if declare -F session_after_stop >/dev/null; then
    session_after_stop || true
  fi
  exit "$status"
}

session_begin() {
  trap session_cleanup EXIT
  trap 'exit 130' INT TERM
}

session_display_known() {
  [ -s "$1" ] && grep -q '^[0-9]' "$1"
}

session_start_display() {
  local dir=$1 log=$2 screen=${3:-1280x1024x24} number
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$dir/display" >"$log" 2>&1 &
  session_track $!
  session_wait_for 15 session_display_known "$dir/display" || return 1
  number=$(head -n1 "$dir/display")
  export DISPLAY=":$number"
}

session_window_manager_running() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# The window manager keeps its settings in a home of its own.
session_start_window_manager() {
  local dir=$1 log=$2
  mkdir -p "$dir/wm-home"
  HOME="$dir/wm-home" XDG_CONFIG_HOME="$dir/wm-home/.config" openbox >"$log" 2>&1 &
  session_track $!
  session_wait_for 15 session_window_manager_running || return 1
}

# Neither the desktop session of whoever runs the script nor its buses.
session_leave_desktop() {
  unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
}

session_engine_environment() {
  # The engine's sandbox cannot run as root; the program itself never turns it off.
  if [ "$(id -u)" = 0 ]; then
    export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
  fi
  session_leave_desktop
  # No accessibility bus either.
  export NO_AT_BRIDGE=1
}
