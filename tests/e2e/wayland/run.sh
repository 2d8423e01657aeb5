#!/usr/bin/env bash
# Runs wayland_test.py in one kind of Wayland session, the tool started with no device running
# so its library starts the virtual VELKOPAD, both on a private D-Bus session with its
# accessibility bus:
#   weston-x11      weston (headless) with Xwayland, QT_QPA_PLATFORM unset: both run as X clients
#   mutter-x11      GNOME's compositor nested in a private Xvfb, with its Xwayland: the same
#   weston-wayland  weston with Xwayland and QT_QPA_PLATFORM=wayland: both run as Wayland clients
#   weston-only     weston without Xwayland, DISPLAY and QT_QPA_PLATFORM unset: the same
#   mutter-wayland  GNOME's compositor as for mutter-x11, QT_QPA_PLATFORM=wayland: the same, with
#                   a seat (the Xvfb's keyboard), which weston's headless output has not
#
#   run.sh MODE TstVelkoWin velkopad-ctl [SCREENSHOT-FOLDER]
#
# Everything started here runs in process groups of its own, stopped on every way out, with
# the runtime folder and the lock files of the X displays those groups held.
set -euo pipefail
mode=$1
tool=$2
ctl=$3
shots=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
size=1024x768

# start_xvfb: a private Xvfb on the first free display number, as the other X tests take one.
source "$root/scripts/xvfb.sh"
work=$(mktemp -d)
chmod 700 "$work"
groups=()
x_displays=()

# The X displays whose lock file names a process of one of our groups: only those are ours.
note_our_displays() {
  local lock pid pgid g
  for lock in /tmp/.X*-lock; do
    [ -e "$lock" ] || continue
    pid=$(tr -dc 0-9 <"$lock")
    [ -n "$pid" ] || continue
    pgid=$(ps -o pgid= -p "$pid" 2>/dev/null | tr -dc 0-9)
    for g in "${groups[@]}"; do
      if [ "$pgid" = "$g" ]; then
        lock=${lock#/tmp/.X}
        x_displays+=("${lock%-lock}")
      fi
    done
  done
}

# The processes whose environment names this run's socket: the device the library started
# leaves the tool's session and process group, and outlives a tool that was stopped.
our_device_pids() {
  local env pid
  for env in /proc/[0-9]*/environ; do
    pid=${env#/proc/}
    pid=${pid%/environ}
    if { tr '\0' '\n' <"$env"; } 2>/dev/null | grep -qxF "VELKO_SOCKET=$work/velkopad.sock"; then
      echo "$pid"
    fi
  done
}

cleanup() {
  local g n pid
  trap - EXIT INT TERM HUP
  note_our_displays
  for g in "${groups[@]}"; do
    kill -TERM -- "-$g" 2>/dev/null || true
  done
  for pid in $(our_device_pids); do
    kill "$pid" 2>/dev/null || true
  done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  for g in "${groups[@]}"; do
    for _ in $(seq 50); do
      kill -0 -- "-$g" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$g" 2>/dev/null || true
  done
  [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null || true
  for n in "${x_displays[@]}"; do
    rm -f "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n"
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' INT TERM HUP

wait_for_file() {
  for _ in $(seq 100); do
    [ -e "$1" ] && return 0
    sleep 0.1
  done
  echo "$2 did not come up" >&2
  return 1
}

export XDG_RUNTIME_DIR=$work
export VELKO_SOCKET=$work/velkopad.sock
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# What a desktop's Wayland session says of itself.
export XDG_SESSION_TYPE=wayland
unset QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY XAUTHORITY
# The test's own steps, on the session's D-Bus with the accessibility bus up before the
# programs so both register on it.
test_cmd=(bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately &
  launcher=$!
  sleep 1
  /usr/bin/python3 "$@"
  status=$?
  kill $launcher 2>/dev/null
  exit $status' bash "$here/wayland_test.py" "$mode" "$tool" "$ctl" "$size" "$shots")

start_weston() {
  # weston binds Xwayland's socket in this folder and crashes when it is missing.
  if [ ! -d /tmp/.X11-unix ]; then
    mkdir -p /tmp/.X11-unix
    chmod 1777 /tmp/.X11-unix
  fi
  export WAYLAND_DISPLAY=wl-velko-$$
  # --debug lets the screenshot client in; --no-config keeps a user's weston.ini out.
  setsid weston --backend=headless-backend.so --no-config --socket="$WAYLAND_DISPLAY" \
    --width=${size%x*} --height=${size#*x} --use-pixman --debug --log="$work/weston.log" "$@" \
    >/dev/null 2>&1 &
  groups+=($!)
  wait_for_file "$work/$WAYLAND_DISPLAY" weston
}

case $mode in
weston-x11 | weston-wayland)
  start_weston --xwayland
  # weston names the X display it listens on for Xwayland, which starts with the first client.
  for _ in $(seq 100); do
    n=$(sed -n 's/.*xserver listening on display :\([0-9]*\).*/\1/p' "$work/weston.log")
    [ -n "$n" ] && break
    sleep 0.1
  done
  [ -n "$n" ] || {
    echo "weston's Xwayland did not come up" >&2
    exit 1
  }
  x_displays+=("$n")
  export DISPLAY=:$n
  [ "$mode" = weston-wayland ] && export QT_QPA_PLATFORM=wayland
  ;;
weston-only)
  start_weston
  # A Wayland display and nothing else, not even the session's type (a compositor started by
  # hand, a kiosk).
  unset XDG_SESSION_TYPE
  ;;
mutter-x11 | mutter-wayland)
  start_xvfb 170 220 "$size"
  x_displays+=("${DISPLAY#:}")
  export VELKO_OUTER_DISPLAY=$DISPLAY
  unset DISPLAY
  # mutter gives the command it runs its Wayland display, its Xwayland's display with that
  # display's XAUTHORITY, and the D-Bus session it runs in; it ends when the command ends.
  [ "$mode" = mutter-wayland ] && export QT_QPA_PLATFORM=wayland
  test_cmd=(env "DISPLAY=$VELKO_OUTER_DISPLAY" "MUTTER_DEBUG_DUMMY_MODE_SPECS=$size"
    dbus-run-session -- mutter --wayland --nested --wayland-display=wl-velko-$$ -- "${test_cmd[@]}")
  ;;
*)
  echo "unknown mode $mode" >&2
  exit 2
  ;;
esac

# The test runs in a group of its own, waited for so that a signal stops it at once.
[ -n "${VELKO_OUTER_DISPLAY:-}" ] || test_cmd=(dbus-run-session -- "${test_cmd[@]}")
setsid "${test_cmd[@]}" >"$work/log" 2>&1 &
groups+=($!)
set +e
wait $!
status=$?
set -e
# Without what the session's daemons and GNOME's compositor say at every start.
grep -v -e '^dbus-daemon\[' -e 'SpiRegistry daemon is running' -e '^libmutter-Message' \
  -e '^Window manager warning: Failed to set environment variable' -e '^(mutter:[0-9]*): ' \
  -e '^Failed to initialize glamor' -e '^$' "$work/log" || true
exit "$status"
