#!/usr/bin/env bash
# Runs tool_windows_test.py on a private Xvfb with openbox as the window manager and a private
# D-Bus session with its accessibility bus, the tool started with the recording device library
# in front of its own.
#
#   run.sh TstVelkoWin RECORDING-LIBRARY-FOLDER
set -euo pipefail
tool=$1
dropin=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)

work=$(mktemp -d)
chmod 700 "$work"
xvfb_pid=""
wm_pid=""
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$root/scripts/xvfb.sh"
start_xvfb 230 280 1024x768
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

export XDG_RUNTIME_DIR=$work
export VELKO_SOCKET=$work/velkopad.sock
export VELKO_RECORD_FILE=$work/calls.txt
export LD_LIBRARY_PATH=$dropin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
unset QT_QPA_PLATFORM
# The accessibility bus comes up before the program, so it registers on it.
set +e
dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately &
  launcher=$!
  sleep 1
  /usr/bin/python3 "$1" "$2"
  status=$?
  kill $launcher 2>/dev/null
  exit $status' bash "$here/tool_windows_test.py" "$tool" >"$work/log" 2>&1
status=$?
set -e
grep -v -e '^dbus-daemon\[' -e 'SpiRegistry daemon is running' "$work/log" || true
exit "$status"
