#!/bin/bash
# What the client's processes do while the launcher sits idle on the login page: wake-ups
# (context switches, voluntary and not, summed over every thread) and time on a CPU (schedstat),
# of the UI process, the engine's web processes and its network process, over a window of
# SECONDS after a settling time. For the engine memory watch's cost; no goal is checked here.
#
#   bench/engine_idle.sh BUILD_DIR [SECONDS] [NAME=VALUE...]   the settings go to the client
#
# Uses the demo platform's default ports: run it inside a network namespace of its own
# (unshare -n sh -c 'ip link set lo up && bench/engine_idle.sh build-gtk').
set -euo pipefail
BUILD=$(cd "$1" && pwd)
SECONDS_IDLE=${2:-20}
shift $(($# < 2 ? $# : 2))
SOURCE=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=tests/desktop-session.sh
source "$SOURCE/tests/desktop-session.sh"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/lumdera-idle.XXXXXX")
session_after_stop() { rm -rf "$WORK"; }
session_begin
session_start_display "$WORK" "$WORK/xvfb.log"
session_start_window_manager "$WORK" "$WORK/openbox.log"
session_engine_environment
python3 "$SOURCE/demo_platform/server.py" --quiet --ready-file "$WORK/ready" >"$WORK/server.log" 2>&1 &
session_track $!
session_wait_for 20 test -s "$WORK/ready"
mkdir -p "$WORK/home"
env HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share" \
  XDG_CACHE_HOME="$WORK/home/.cache" XDG_RUNTIME_DIR="$WORK/home/runtime" "$@" \
  "$BUILD/zentapa-lumdera" >"$WORK/client.log" 2>&1 &
CLIENT=$!
session_track "$CLIENT"
python3 - "$CLIENT" "$SECONDS_IDLE" <<'MEASURE'
import os, sys, time
client, window = int(sys.argv[1]), float(sys.argv[2])

def kind(pid):
    try:
        name = open('/proc/%d/comm' % pid).read().strip()
    except OSError:
        return None
    return {'WebKitWebProces': 'web', 'WebKitNetworkPr': 'network'}.get(name)

def processes():
    out = {client: 'ui'}
    for task in os.listdir('/proc/%d/task' % client):
        for child in open('/proc/%d/task/%s/children' % (client, task)).read().split():
            k = kind(int(child))
            if k:
                out[int(child)] = k
    return out

def counts(pid):
    """Each thread's context switches and nanoseconds on a CPU so far."""
    out = {}
    for task in os.listdir('/proc/%d/task' % pid):
        try:
            switches = 0
            for line in open('/proc/%d/task/%s/status' % (pid, task)):
                if line.startswith(('voluntary_ctxt_switches', 'nonvoluntary_ctxt_switches')):
                    switches += int(line.split()[1])
            out[task] = (switches, int(open('/proc/%d/task/%s/schedstat' % (pid, task)).read().split()[0]))
        except OSError:
            pass
    return out

def grown(before, after, i):
    """Summed over the threads: what each did in the window (one that ended takes its counts with it)."""
    return sum(v[i] - before.get(t, (0, 0))[i] for t, v in after.items())

time.sleep(15)  # the login page loaded and drawn
procs = processes()
before = {p: counts(p) for p in procs}
time.sleep(window)
after = {p: counts(p) for p in procs}
for k in ('ui', 'web', 'network'):
    pids = [p for p in procs if procs[p] == k]
    s = sum(grown(before[p], after[p], 0) for p in pids)
    c = sum(grown(before[p], after[p], 1) for p in pids)
    print('%-8s %d process(es): %6.1f wake-ups/s, %7.3f ms CPU/s' % (k, len(pids), s / window, c / 1e6 / window))
MEASURE
