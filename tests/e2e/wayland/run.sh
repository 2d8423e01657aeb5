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
# the runtime folder and the lock files of the X displays those groups held (xsession.sh).
set -euo pipefail
mode=$1
tool=$2
ctl=$3
shots=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
size=1024x768

source "$here/../xsession.sh"
xsession_begin

wait_for_file() {
  for _ in $(seq 100); do
    [ -e "$1" ] && return 0
    sleep 0.1
  done
  echo "$2 did not come up" >&2
  return 1
}

# What a desktop's Wayland session says of itself.
export XDG_SESSION_TYPE=wayland
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY
# The test's own steps, to run on the session's D-Bus.
test_cmd=("${with_a11y_bus[@]}" /usr/bin/python3 "$here/wayland_test.py" "$mode" "$tool" "$ctl"
  "$size" "$shots")

start_weston() {
  # weston binds Xwayland's socket in this folder and crashes when it is missing.
  if [ ! -d /tmp/.X11-unix ]; then
    mkdir -p /tmp/.X11-unix
    chmod 1777 /tmp/.X11-unix
  fi
  export WAYLAND_DISPLAY=wl-velko-$$
  # --debug lets the screenshot client in; --no-config keeps a user's weston.ini out.
  xsession_spawn weston --backend=headless-backend.so --no-config --socket="$WAYLAND_DISPLAY" \
    --width=${size%x*} --height=${size#*x} --use-pixman --debug --log="$work/weston.log" "$@" \
    >/dev/null 2>&1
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
  start_xvfb "${VELKO_X_FIRST:-170}" "${VELKO_X_LAST:-220}" "$size"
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

[ -n "${VELKO_OUTER_DISPLAY:-}" ] || test_cmd=(dbus-run-session -- "${test_cmd[@]}")
# Without, besides, what GNOME's compositor says at every start.
xsession_quiet+=(-e '^libmutter-Message' -e '^Window manager warning: Failed to set environment variable'
  -e '^(mutter:[0-9]*): ' -e '^Failed to initialize glamor' -e '^$')
xsession_run "${test_cmd[@]}"
