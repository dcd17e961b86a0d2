#!/usr/bin/env bash
# Measures the CPU time rxlink uses while it sits idle in its terminal on a
# pseudo-terminal port, in tmux at 80x25. Prints one line:
#   idle_cpu seconds=<s> per=<n>s wakeups=<w> target=<t>
# Usage: bench/idle_cpu.sh [seconds] [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
SECS=${1:-10}
BUILD=${2:-build}
[ -x "$BUILD/rxlink" ] || cmake --build "$BUILD" --target rxlink >/dev/null
work=$(mktemp -d)
sock="rxbench-$$"
cleanup() { tmux -L "$sock" kill-server 2>/dev/null || true; kill "$holder" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

# A pseudo-terminal whose master a small holder keeps open.
python3 - "$work/pts" <<'PY' &
import os, pty, sys, time, tty
m, s = pty.openpty()
tty.setraw(s)
open(sys.argv[1], "w").write(os.ttyname(s))
time.sleep(3600)
PY
holder=$!
for _ in $(seq 50); do [ -s "$work/pts" ] && break; sleep 0.1; done
pts=$(cat "$work/pts")

tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 \
  "RXLINK_HOME=$work RXLINK_COM1=$pts RXLINK_COM2=$pts TERM=xterm-256color $PWD/$BUILD/rxlink"
# Start-up (with a fresh home: two "no file yet" boxes) must be over before
# measuring.
sleep 8
shell=$(tmux -L "$sock" display -p '#{pane_pid}')
pid=$shell
# tmux may run the command through a shell.
child=$(pgrep -P "$shell" | head -1 || true)
[ -n "$child" ] && pid=$child
# CPU time in nanoseconds and wake-ups (context switches), over all threads.
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{s += $1} END {print s}'; }
switches() { cat /proc/"$1"/task/*/status | awk '/^(non)?voluntary_ctxt_switches/ {s += $2} END {print s}'; }
t0=$(cpu_ns "$pid"); w0=$(switches "$pid")
sleep "$SECS"
t1=$(cpu_ns "$pid"); w1=$(switches "$pid")
awk -v a="$t0" -v b="$t1" -v s="$SECS" -v w0="$w0" -v w1="$w1" \
  'BEGIN { printf "idle_cpu seconds=%.4f per=%ds wakeups=%d target=<%.4f\n", (b - a) / 1e9, s, w1 - w0, 0.005 * s / 60 }'
