#!/usr/bin/env bash
# shellcheck shell=bash
# A virtual desktop for scripts that drive real windows: an X display of its own, a window
# manager, and the processes started for it stopped again, last first, whenever the script ends.
# Sourced by the scripts that drive windows (the commands it offers when run are at its end):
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

# How many jobs a build or a test run of the test command takes at once: every core up to 8, past
# which the link steps and the engine's processes of parallel tests only wait on memory.
session_jobs() {
  if [ -n "${LUMDERA_JOBS:-}" ]; then
    echo "$LUMDERA_JOBS"
  else
    local n
    n=$(nproc)
    echo $((n < 8 ? n : 8))
  fi
}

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

# --- loopback ports ------------------------------------------------------------------------------
# The client's hosts are built in, so a build that is to meet the demo platform is configured for
# ports that no other run on the machine holds. Three in a row, starting at a random place of the
# unprivileged range below the kernel's ephemeral ports, so that two runs that choose at the same
# moment are unlikely to choose alike.

# session_ports_free BASE [COUNT]: whether BASE..BASE+COUNT-1 all accept a listener on 127.0.0.1;
# names the first that does not on stderr.
session_ports_free() {
  /usr/bin/python3 - "$1" "${2:-3}" <<'PORTS'
import socket, sys
base, count = int(sys.argv[1]), int(sys.argv[2])
for port in range(base, base + count):
    s = socket.socket()
    try:
        s.bind(('127.0.0.1', port))
    except OSError as e:
        print('port %d on 127.0.0.1 is taken (%s)' % (port, e.strerror), file=sys.stderr)
        sys.exit(1)
    finally:
        s.close()
PORTS
}

# session_free_port_base [COUNT]: a base port whose COUNT ports are free now.
session_free_port_base() {
  local count=${1:-3} base tries
  for tries in $(seq 50); do
    base=$((20000 + (RANDOM * 32768 + RANDOM) % 12000))
    if session_ports_free "$base" "$count" 2>/dev/null; then
      echo "$base"
      return 0
    fi
  done
  echo "no $count free loopback ports in a row found in 20000-32002" >&2
  return 1
}

# session_build_port_base BUILD_DIR: the official site's port that BUILD_DIR's client is built for
# (the recharge and contact sites follow it), or nothing when its hosts are not three loopback
# ports in a row.
session_build_port_base() {
  local cache=$1/CMakeCache.txt official recharge contact
  [ -f "$cache" ] || return 0
  official=$(sed -n 's/^LUMDERA_OFFICIAL_SITE_HOST:STRING=127\.0\.0\.1:\([0-9]*\)$/\1/p' "$cache")
  recharge=$(sed -n 's/^LUMDERA_RECHARGE_SITE_HOST:STRING=127\.0\.0\.1:\([0-9]*\)$/\1/p' "$cache")
  contact=$(sed -n 's/^LUMDERA_CONTACT_SERVICE_HOST:STRING=127\.0\.0\.1:\([0-9]*\)$/\1/p' "$cache")
  if [ -n "$official" ] && [ "$recharge" = $((official + 1)) ] && [ "$contact" = $((official + 2)) ]; then
    echo "$official"
  fi
}

# session_choose_port_base STATE_DIR: the base port of this run, kept in STATE_DIR/ports. One
# chosen before is kept while its ports are free, so that the builds configured for it need not
# be configured again; one that another program holds now is given up, saying so.
session_choose_port_base() {
  local state=$1 base=""
  mkdir -p "$state"
  [ -s "$state/ports" ] && base=$(cat "$state/ports")
  if [ -n "$base" ] && ! session_ports_free "$base" 3; then
    echo "ports: the ports $base-$((base + 2)) chosen before are not all free any more; choosing others" >&2
    base=""
  fi
  if [ -z "$base" ]; then
    base=$(session_free_port_base 3) || return 1
  fi
  echo "$base" >"$state/ports"
  echo "$base"
}

# The cmake options that point a build at the demo platform on BASE..BASE+2.
session_host_options() {
  echo "-DLUMDERA_OFFICIAL_SITE_HOST=127.0.0.1:$1 -DLUMDERA_RECHARGE_SITE_HOST=127.0.0.1:$(($1 + 1))" \
    "-DLUMDERA_CONTACT_SERVICE_HOST=127.0.0.1:$(($1 + 2))"
}

# --- the demo platform ---------------------------------------------------------------------------
# One command starts and stops it for every script and test that needs it, in a state folder
# that holds its ports (STATE/ports, the official site's; the other two follow), its process and
# its logs (STATE/server.log, and every request in STATE/requests.log, which the tests read):
#
#   session_platform STATE start [server options...]   the demo platform on the state's ports
#   session_platform STATE hostile [site options...]   tests/e2e/hostile_site.py in its place
#   session_platform STATE reset                       started afresh with an empty request log
#   session_platform STATE stop
session_platform() {
  local state=$1 what=${2:-} pid_file=$1/platform.pid base
  shift 2 || true
  _platform_stop() {
    [ -s "$pid_file" ] || return 0
    local pid
    pid=$(cat "$pid_file")
    kill "$pid" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null
    rm -f "$pid_file"
  }
  case "$what" in
    start | hostile | reset)
      [ -s "$state/ports" ] || { echo "platform: $state/ports names no ports" >&2; return 2; }
      base=$(cat "$state/ports")
      _platform_stop
      local server
      if [ "$what" = hostile ]; then
        server=("$SESSION_SOURCE/tests/e2e/hostile_site.py" --port "$base")
      else
        [ "$what" = reset ] && : >"$state/requests.log"
        server=("$SESSION_SOURCE/demo_platform/server.py" --quiet --official-port "$base"
          --recharge-port "$((base + 1))" --contact-port "$((base + 2))")
      fi
      rm -f "$state/ready"
      # Detached from the caller's output, so that a test runner waiting for it to close is not
      # held by the server.
      setsid /usr/bin/python3 "${server[@]}" --ready-file "$state/ready" --request-log "$state/requests.log" "$@" \
        </dev/null >>"$state/server.log" 2>&1 &
      echo $! >"$pid_file"
      for _ in $(seq 200); do
        [ -s "$state/ready" ] && return 0
        if ! kill -0 "$!" 2>/dev/null; then
          echo "platform: it did not start on ports $base-$((base + 2)): $(tail -n 1 "$state/server.log")" >&2
          return 1
        fi
        sleep 0.1
      done
      echo "platform: it did not become ready in 20 s (see $state/server.log)" >&2
      return 1 ;;
    stop) _platform_stop ;;
    *) echo "usage: session_platform STATE start [options...] | hostile [options...] | reset | stop" >&2; return 2 ;;
  esac
}

# --- a desktop kept between the steps of a test run ----------------------------------------------
# session_desktop_start STATE starts a display and a window manager that outlive the caller (for
# test runners whose set-up and clean-up are steps of their own); STATE/display names the display
# and session_desktop_stop STATE stops them again.
session_desktop_start() {
  local state=$1 number
  mkdir -p "$state"
  session_desktop_stop "$state"
  rm -f "$state/display"
  setsid Xvfb -displayfd 3 -screen 0 "${SESSION_SCREEN:-1280x1024x24}" -nolisten tcp -noreset \
    3>"$state/display" </dev/null >"$state/xvfb.log" 2>&1 &
  echo $! >"$state/xvfb.pid"
  session_wait_for 15 session_display_known "$state/display" ||
    { echo "desktop: Xvfb did not start (see $state/xvfb.log)" >&2; return 1; }
  number=$(head -n1 "$state/display")
  echo ":$number" >"$state/display"
  export DISPLAY=":$number"
  mkdir -p "$state/wm-home"
  HOME="$state/wm-home" XDG_CONFIG_HOME="$state/wm-home/.config" setsid openbox </dev/null >"$state/openbox.log" 2>&1 &
  echo $! >"$state/openbox.pid"
  session_wait_for 15 session_window_manager_running ||
    { echo "desktop: openbox did not start (see $state/openbox.log)" >&2; return 1; }
}

session_desktop_stop() {
  local state=$1 name pid
  for name in openbox xvfb; do
    [ -s "$state/$name.pid" ] || continue
    pid=$(cat "$state/$name.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$state/$name.pid"
  done
}

# session_use_state SHARED WORK: the state folder this script works in, as STATE: SHARED, the test
# runner's with its desktop and demo platform, when it is set; else WORK/state, whose desktop and
# platform the script starts itself (SESSION_OWN_STATE=1) and session_stop_own_state stops.
session_use_state() {
  if [ -n "$1" ]; then
    STATE=$1
    SESSION_OWN_STATE=0
  else
    STATE=$2/state
    SESSION_OWN_STATE=1
    mkdir -p "$STATE"
  fi
}

session_stop_own_state() {
  [ "${SESSION_OWN_STATE:-0}" = 1 ] || return 0
  session_platform "$STATE" stop
  session_desktop_stop "$STATE"
}

# session_desktop_use STATE: the display of a desktop started before, for this script.
session_desktop_use() {
  [ -s "$1/display" ] && [ -s "$1/xvfb.pid" ] && kill -0 "$(cat "$1/xvfb.pid")" 2>/dev/null || return 1
  DISPLAY=$(cat "$1/display")
  export DISPLAY
  session_window_manager_running
}

SESSION_SOURCE=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Run as a command, the file offers the steps a test runner takes on its own:
#   tests/desktop-session.sh ports STATE | desktop-start STATE | desktop-stop STATE |
#                            platform STATE start|hostile|reset|stop [options...]
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -u
  case "${1:-}" in
    # A demo platform that an interrupted run of the same state left behind holds the ports.
    ports) [ $# -eq 2 ] || exit 2; session_platform "$2" stop; session_choose_port_base "$2" ;;
    desktop-start) [ $# -eq 2 ] || exit 2; session_desktop_start "$2" ;;
    desktop-stop) [ $# -eq 2 ] || exit 2; session_desktop_stop "$2" ;;
    platform) [ $# -ge 3 ] || exit 2; session_platform "${@:2}" ;;
    *) echo "usage: $0 ports STATE | desktop-start STATE | desktop-stop STATE | platform STATE start|hostile|reset|stop [options...]" >&2
       exit 2 ;;
  esac
fi
