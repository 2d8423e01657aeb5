#!/usr/bin/env bash
# Start time, peak memory and idle CPU of the tool against the baseline program, under one
# private Xvfb with a window manager (openbox), as on a desktop, with the virtual VELKOPAD
# already listening on a private socket. The start is measured from outside, as a user sees
# it: from the fork to the X MapNotify of the program's window (of the frame the window manager
# maps around it). Without a window manager a window is mapped the moment the program asks,
# before it has done what it does next; a window manager maps it a little later, and what the
# program does meanwhile (and the window manager's own work on it) is part of the wait. The two
# programs alternate run by run so a change in the machine's load hits both alike.
#
# Wall times mean something only on a quiet machine: under load both programs mostly wait for
# a CPU and every ratio shrinks toward 1. The load average is printed before and after, and a
# run made above 1 is marked as not comparable. The CPU time each program (and, on the first
# start, the device it started) had used by its window's mapping is printed beside the wall
# time: load distorts it far less.
#
#   bench/startup.sh [build-dir] [runs] [idle-seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
runs=${2:-20}
idle=${3:-30}
bin=$build/bin
for f in TstVelkoWin baseline velko_launch velkopad-virtual; do
  [ -x "$bin/$f" ] || { echo "missing $bin/$f (build with VELKO_BUILD_BENCH=ON)" >&2; exit 1; }
done

source "$here/scripts/xvfb.sh"
tmp=$(mktemp -d)
device_pid=""
wm_pid=""
cleanup() {
  [ -n "$device_pid" ] && kill "$device_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
start_xvfb
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
for _ in $(seq 300); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
  { echo "openbox did not start" >&2; exit 1; }

export XDG_RUNTIME_DIR=$tmp/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
export VELKO_SOCKET=$XDG_RUNTIME_DIR/velkopad.sock
unset QT_QPA_PLATFORM
"$bin/velkopad-virtual" --hidden --socket "$VELKO_SOCKET" &
device_pid=$!
for _ in $(seq 100); do [ -S "$VELKO_SOCKET" ] && break; sleep 0.05; done

load() { cut -d' ' -f1 /proc/loadavg; }
load_before=$(load)
printf 'load average before: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"

launch() { "$bin/velko_launch" "$@"; }
field() { sed -n "s/.*\\b$1=\\([0-9.]*\\).*/\\1/p"; }
median() { sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else printf "%.2f\n", (a[NR/2]+a[NR/2+1])/2}'; }

# One warm-up run each fills the page cache and font cache; it is not counted.
launch -- "$bin/TstVelkoWin" >/dev/null
launch -- "$bin/baseline" >/dev/null
: >"$tmp/tool" >"$tmp/base"
for _ in $(seq "$runs"); do
  launch -- "$bin/TstVelkoWin" >>"$tmp/tool"
  launch -- "$bin/baseline" >>"$tmp/base"
done

tool_map=$(field map_ms <"$tmp/tool" | median)
base_map=$(field map_ms <"$tmp/base" | median)
tool_cpu=$(field cpu_ms <"$tmp/tool" | median)
base_cpu=$(field cpu_ms <"$tmp/base" | median)
tool_rss=$(field maxrss_kb <"$tmp/tool" | median)
base_rss=$(field maxrss_kb <"$tmp/base" | median)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
printf 'runs: %d each, alternating, Xvfb 1024x768 with openbox\n' "$runs"
printf 'start to window mapped, median: tool %s ms, baseline %s ms, ratio %s (target <= 1.15)\n' \
  "$tool_map" "$base_map" "$(ratio "$tool_map" "$base_map")"
printf 'CPU time to window mapped:      tool %s ms, baseline %s ms, ratio %s\n' \
  "$tool_cpu" "$base_cpu" "$(ratio "$tool_cpu" "$base_cpu")"
printf 'peak RSS, median:               tool %s KiB, baseline %s KiB, ratio %s (target <= 1.25)\n' \
  "$tool_rss" "$base_rss" "$(ratio "$tool_rss" "$base_rss")"

# First start: no device listening, so the device library starts one (from its own folder)
# while the tool comes up. Each run gets a socket of its own and waits for the device it
# started to end (3 s after the tool is gone) so devices never pile up.
: >"$tmp/first" >"$tmp/base1"
for i in $(seq "$runs"); do
  sock=$XDG_RUNTIME_DIR/first-$i.sock
  VELKO_SOCKET=$sock launch -- "$bin/TstVelkoWin" >>"$tmp/first"
  launch -- "$bin/baseline" >>"$tmp/base1"
  for _ in $(seq 100); do [ -e "$sock" ] || break; sleep 0.05; done
done
first_map=$(field map_ms <"$tmp/first" | median)
base1_map=$(field map_ms <"$tmp/base1" | median)
first_cpu=$(field cpu_ms <"$tmp/first" | median)
first_dev=$(field started_cpu_ms <"$tmp/first" | median)
base1_cpu=$(field cpu_ms <"$tmp/base1" | median)
first_sum=$(awk -v a="$first_cpu" -v b="$first_dev" 'BEGIN {printf "%.2f", a + b}')
printf 'first start: the library starts the device, median: tool %s ms, baseline %s ms, ratio %s (target <= 1.30)\n' \
  "$first_map" "$base1_map" "$(ratio "$first_map" "$base1_map")"
printf 'first start, CPU time to window mapped: tool %s ms + device %s ms, baseline %s ms; tool alone %s, with the device %s\n' \
  "$first_cpu" "$first_dev" "$base1_cpu" "$(ratio "$first_cpu" "$base1_cpu")" \
  "$(ratio "$first_sum" "$base1_cpu")"

if [ "$idle" -gt 0 ]; then
  tool_idle=$(launch --settle 2000 --idle "$idle" -- "$bin/TstVelkoWin" | field idle_cpu_pct)
  base_idle=$(launch --settle 2000 --idle "$idle" -- "$bin/baseline" --clock | field idle_cpu_pct)
  printf 'CPU while idle over %s s, clock ticking: tool %s %%, baseline with a clock %s %% (target <= 0.2 %%)\n' \
    "$idle" "$tool_idle" "$base_idle"
fi

load_after=$(load)
printf 'load average after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
if awk -v a="$load_before" -v b="$load_after" 'BEGIN {exit !(a > 1 || b > 1)}'; then
  echo 'NOT COMPARABLE: the load average was above 1, so the wall times and their ratios are'
  echo 'not those of a quiet machine (the CPU times above still are, roughly)'
fi
