#!/bin/bash
# The desktop benchmarks of the gtk client, on a virtual X display with a window manager and the
# demo platform on loopback. Not part of the test command: they measure, they do not pass or fail.
#
#   bench/desktop/run.sh compare [--runs N] [--warmup N] [--idle-seconds N] [--trace 0|1]
#                                [--client-env 'NAME=VALUE ...']
#       the client against surf: start-up, memory, hand-off, idle cost (medians, default 5 runs);
#       the client's own timestamps of the first hand-off printed with each run (--trace 0: not),
#       and the client alone started with those environment settings; --shader-cache warm
#       keeps the GL driver's shader cache from run to run (default cold: each run's fresh home);
#       then the game pages of bench/desktop/games played in both, maximised on a display of
#       1920x1080 of their own: frames a second, CPU, key -> handler (bench/desktop/games.cpp)
#         --part all|start|games   both parts (default), or one
#         --game-runs N            rounds of the game pages (default 3)
#         --game-pages 'NAME ...'  which (default canvas-1000 canvas-5000 webgl-1000 webgl-5000
#                                  webgl-20000 dom: PAGE-N is PAGE.html with N sprites)
#         --game-seconds N         the window the frames and CPU are counted over (default 10)
#         --surf PATH              the surf to compare with (default: Debian's built with WebGL on)
#         --game-programs 'client surf'   which of the two play them (default both)
#   bench/desktop/run.sh soak [--cycles N] [--every N]
#       repeated hand-offs in one client run, its UI process's RSS every N cycles (default 300, 20)
#
# Options for both, before or after the others:
#   --build DIR       the client build of the benchmarks (default build-bench in the source tree)
#   --port-base N     the demo platform's three ports N, N+1, N+2 (default: three free ones, or
#                     the ones of the last run while they are free), built into the client of
#                     that build folder
#
# It installs what it needs, builds the client, the driver and surf with WebGL on (Debian's,
# built once in BUILD/surf-webgl by build-surf.sh), and stops everything it started when it
# ends. Screenshots of the first warm-up and the programs' output go to BUILD/bench-output.
set -euo pipefail

SOURCE=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
PYTHON=/usr/bin/python3
# shellcheck source=tests/desktop-session.sh
source "$SOURCE/tests/desktop-session.sh"

fail() {
  echo "bench: $*" >&2
  exit 1
}
usage() {
  sed -n '5,31p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

[ $# -ge 1 ] || usage
MODE=$1
shift
case "$MODE" in compare | soak) ;; *) usage ;; esac
BUILD="$SOURCE/build-bench"
PORT_BASE=""
SHADER_CACHE=cold
PART=all
SURF=""
ARGS=()
GAME_ARGS=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) [ $# -ge 2 ] || usage; BUILD=$2; shift 2 ;;
    --port-base) [ $# -ge 2 ] || usage; PORT_BASE=$2; shift 2 ;;
    --client-env) [ $# -ge 2 ] || usage; ARGS+=("$1" "$2"); GAME_ARGS+=("$1" "$2"); shift 2 ;;
    --surf) [ $# -ge 2 ] || usage; SURF=$2; shift 2 ;;
    --part)
      [ $# -ge 2 ] || usage
      case "$2" in all | start | games) PART=$2 ;; *) fail "--part wants all, start or games, not '$2'" ;; esac
      shift 2 ;;
    --game-pages) [ $# -ge 2 ] || usage; GAME_ARGS+=(--pages "$2"); shift 2 ;;
    --game-programs) [ $# -ge 2 ] || usage; GAME_ARGS+=(--programs "$2"); shift 2 ;;
    --game-runs | --game-seconds)
      [ $# -ge 2 ] || usage
      [[ "$2" =~ ^[0-9]+$ ]] || fail "$1 wants a number, not '$2'"
      GAME_ARGS+=("--${1#--game-}" "$2"); shift 2 ;;
    --shader-cache)
      [ $# -ge 2 ] || usage
      case "$2" in cold | warm) SHADER_CACHE=$2 ;; *) fail "--shader-cache wants cold or warm, not '$2'" ;; esac
      shift 2 ;;
    --runs | --warmup | --idle-seconds | --cycles | --every | --trace)
      [ $# -ge 2 ] || usage
      [[ "$2" =~ ^[0-9]+$ ]] || fail "$1 wants a number, not '$2'"
      ARGS+=("$1" "$2"); shift 2 ;;
    *) usage ;;
  esac
done
mkdir -p "$BUILD"
BUILD=$(cd "$BUILD" && pwd)
if [ -z "$PORT_BASE" ]; then
  # The build's own ports while they are free, so that the client need not be built again.
  PORT_BASE=$(session_build_port_base "$BUILD")
  if [ -z "$PORT_BASE" ] || ! session_ports_free "$PORT_BASE" 3 2>/dev/null; then
    PORT_BASE=$(session_free_port_base 3) || fail "no free loopback ports"
  fi
fi
[[ "$PORT_BASE" =~ ^[0-9]+$ ]] && [ "$PORT_BASE" -ge 1024 ] && [ "$PORT_BASE" -le 65533 ] ||
  fail "--port-base wants a port number from 1024 to 65533, not '$PORT_BASE'"
session_ports_free "$PORT_BASE" 3 || fail "pick other ports with --port-base"
OFFICIAL=$PORT_BASE RECHARGE=$((PORT_BASE + 1)) CONTACT=$((PORT_BASE + 2))
JOBS=$(session_jobs)

"$SOURCE/tools/install-deps.sh" bench
if [ "$MODE" = compare ] && [ -z "$SURF" ]; then
  SURF=$("$SOURCE/bench/desktop/build-surf.sh" "$BUILD") || fail "surf with WebGL on does not build"
fi

OUT="$BUILD/bench-output"
echo "bench: building the client in $BUILD (its sites on ports $OFFICIAL-$CONTACT)"
cmake -S "$SOURCE" -B "$BUILD" -DLUMDERA_PLATFORM=gtk -DLUMDERA_TESTS=OFF -DLUMDERA_BENCH=OFF \
  -DLUMDERA_OFFICIAL_SITE_HOST="127.0.0.1:$OFFICIAL" -DLUMDERA_RECHARGE_SITE_HOST="127.0.0.1:$RECHARGE" \
  -DLUMDERA_CONTACT_SERVICE_HOST="127.0.0.1:$CONTACT" >"$BUILD/bench-configure.log" 2>&1 ||
  { cat "$BUILD/bench-configure.log" >&2; fail "the client does not configure"; }
cmake --build "$BUILD" -j "$JOBS" >"$BUILD/bench-build.log" 2>&1 ||
  { cat "$BUILD/bench-build.log" >&2; fail "the client does not build"; }
cmake -S "$SOURCE/bench/desktop" -B "$BUILD/bench-driver" >"$BUILD/bench-driver.log" 2>&1 &&
  cmake --build "$BUILD/bench-driver" -j "$JOBS" >>"$BUILD/bench-driver.log" 2>&1 ||
  { cat "$BUILD/bench-driver.log" >&2; fail "the driver does not build"; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/lumdera-bench.XXXXXX")
STATE="$WORK/state"
session_before_stop() {
  session_platform "$STATE" stop
}
session_after_stop() {
  rm -rf "$WORK"
}
session_begin

rm -rf "$OUT"
mkdir -p "$OUT"

if [ "$MODE" = compare ] && [ "$PART" != start ]; then
  # The games' display: a common desktop's size, the game window maximised on it.
  mkdir -p "$WORK/games"
  session_start_display "$WORK/games" "$OUT/xvfb-games.log" 1920x1080x24 ||
    fail "Xvfb did not start (see $OUT/xvfb-games.log)"
  GAMES_XSERVER=${SESSION_PIDS[-1]}
  session_start_window_manager "$WORK/games" "$OUT/openbox-games.log" ||
    fail "openbox did not start (see $OUT/openbox-games.log)"
  GAMES_DISPLAY=$DISPLAY
fi
session_start_display "$WORK" "$OUT/xvfb.log" || fail "Xvfb did not start (see $OUT/xvfb.log)"
session_start_window_manager "$WORK" "$OUT/openbox.log" || fail "openbox did not start (see $OUT/openbox.log)"
session_engine_environment
if [ "$SHADER_CACHE" = warm ]; then
  # Mesa's, which the engine's GL goes through (llvmpipe where there is no GPU): every program
  # started after the first finds the shaders compiled, as on a player's machine after the first
  # start. By default each run has the empty one of its fresh home.
  mkdir -p "$WORK/shader-cache"
  export MESA_SHADER_CACHE_DIR="$WORK/shader-cache"
fi

mkdir -p "$STATE"
echo "$OFFICIAL" >"$STATE/ports"
# The game pages at /bench/ of the official site; the game address leads to the one the games'
# driver writes down.
session_platform "$STATE" start --bench-pages "$SOURCE/bench/desktop/games" --play-redirect "$WORK/play-redirect" ||
  fail "the demo platform did not start (see $STATE/server.log)"

echo "bench: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "bench: GL shader cache $SHADER_CACHE"
COMMON=(--client "$BUILD/zentapa-lumdera" --request-log "$STATE/requests.log" --work "$WORK"
  --official-port "$OFFICIAL")
status=0
[ "$MODE" != compare ] || [ -x "$SURF" ] || fail "--surf: $SURF is not a program"
if [ "$MODE" = compare ]; then
  if [ "$PART" != games ]; then
    "$BUILD/bench-driver/lumdera_compare" "${COMMON[@]}" --surf "$SURF" --shots "$OUT" \
      "${ARGS[@]}" || status=$?
  fi
  if [ "$PART" != start ] && [ "$status" = 0 ]; then
    echo "bench: the game pages on a display of 1920x1080, surf $SURF"
    DISPLAY=$GAMES_DISPLAY "$BUILD/bench-driver/lumdera_games" "${COMMON[@]}" --surf "$SURF" \
      --play-redirect "$WORK/play-redirect" --xserver-pid "$GAMES_XSERVER" "${GAME_ARGS[@]}" || status=$?
  fi
else
  "$BUILD/bench-driver/lumdera_soak" "${COMMON[@]}" "${ARGS[@]}" || status=$?
fi
cp "$WORK"/*.log "$STATE"/*.log "$OUT"/ 2>/dev/null || true
echo "bench: screenshots and the programs' output in $OUT"
exit "$status"
