#!/usr/bin/env bash
# Every benchmark, one after the other, printing the figures bench/README.md records:
# start time, memory and idle CPU under Xvfb (startup.sh), latency over the real path, the
# keyboard window's per-key cost, the virtual device under connection churn and at its
# descriptor limit, and the device library under faults. The last four need no X display:
# nothing on their paths goes through the window system, so they run offscreen.
#
#   bench/run.sh [build-dir] [startup-runs] [idle-seconds] [latency-samples] [link-seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
bash "$here/bench/startup.sh" "$build" "${2:-30}" "${3:-30}"
echo
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 700 "$tmp"
XDG_RUNTIME_DIR=$tmp QT_QPA_PLATFORM=offscreen "$build/bin/latency_bench" "${4:-1000}"
echo
XDG_RUNTIME_DIR=$tmp QT_QPA_PLATFORM=offscreen "$build/bin/keyboard_bench"
echo
"$build/bin/device_bench"
echo
XDG_RUNTIME_DIR=$tmp QT_QPA_PLATFORM=offscreen "$build/bin/link_bench" "${5:-20}"
echo
"$build/bin/instrument_bench" "${4:-1000}"
echo
"$build/bin/script_bench" 1000 3 300
bash "$here/bench/desktop_keys.sh" "$build" "${4:-1000}"
echo
/usr/bin/python3 -B "$here/bench/posrun.py" "$build"
echo
bash "$here/tests/e2e/scripts/example_pos.sh" "$here" "$build" | grep 'took'
