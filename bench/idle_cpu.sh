#!/usr/bin/env bash
# Measures the CPU time a terminal program uses while it sits idle on a
# pseudo-terminal port, in tmux at 80x25: rxlink (the default), or for
# comparison picocom or minicom on the same kind of port. Prints one line:
#   idle_cpu program=<p> seconds=<s> per=<n>s wakeups=<w> target=<t>
# Usage: bench/idle_cpu.sh [seconds] [build-dir] [rxlink|picocom|minicom]
set -euo pipefail
cd "$(dirname "$0")/.."
SECS=${1:-10}
BUILD=${2:-build}
PROG=${3:-rxlink}
case "$BUILD" in /*) ;; *) BUILD="$PWD/$BUILD" ;; esac
[ "$PROG" != rxlink ] || [ -x "$BUILD/rxlink" ] || cmake --build "$BUILD" --target rxlink >/dev/null
work=$(mktemp -d)
sock="rxbench-$$-$PROG"
holder=
cleanup() { tmux -L "$sock" kill-server 2>/dev/null || true; [ -z "$holder" ] || kill "$holder" 2>/dev/null || true; rm -rf "$work"; }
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

# rxlink gets the built-in settings and a phone list, so no first-run
# message is up while it is measured.
python3 - "$work" <<'PY'
import sys
hexs = open("tests/golden/config_known.hex").read()
open(sys.argv[1] + "/rxlink.CNF", "wb").write(
    bytes.fromhex("".join(l.split(":", 1)[1] for l in hexs.splitlines() if ":" in l)))
open(sys.argv[1] + "/PHONENUM.LST", "w").write("1 name\n     555-0147\n     2400,N,8,1,F\n")
PY
case "$PROG" in
  rxlink) cmd="RXLINK_HOME=$work RXLINK_COM1=$pts RXLINK_COM2=$pts TERM=xterm-256color exec $BUILD/rxlink" ;;
  picocom) cmd="TERM=xterm-256color exec picocom -b 115200 --quiet $pts" ;;
  minicom) cmd="HOME=$work TERM=xterm-256color exec minicom -o -w -b 115200 -D $pts" ;;
  *) echo "unknown program $PROG" >&2; exit 2 ;;
esac
tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 "$cmd"
sleep 2
pid=$(tmux -L "$sock" display -p '#{pane_pid}')
# tmux may run the command through a shell.
child=$(pgrep -P "$pid" | head -1 || true)
[ -n "$child" ] && pid=$child
# CPU time in nanoseconds and wake-ups (context switches), over all threads.
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{s += $1} END {print s}'; }
switches() { cat /proc/"$1"/task/*/status | awk '/^(non)?voluntary_ctxt_switches/ {s += $2} END {print s}'; }
t0=$(cpu_ns "$pid"); w0=$(switches "$pid")
sleep "$SECS"
t1=$(cpu_ns "$pid"); w1=$(switches "$pid")
awk -v p="$PROG" -v a="$t0" -v b="$t1" -v s="$SECS" -v w0="$w0" -v w1="$w1" \
  'BEGIN { printf "idle_cpu program=%s seconds=%.4f per=%ds wakeups=%d target=<%.3f\n", p, (b - a) / 1e9, s, w1 - w0, 0.005 * s }'
