# shellcheck shell=bash
# Sourced by the runners of the window tests (device_window/, tool_windows/, wayland/): what a
# test's private desktop session is made of, each runner adding only its own screen, window
# manager or compositor, and test script.
#
# xsession_begin     makes the private runtime folder (work, 0700; the device's socket in it),
#                    sets the environment the programs share, and on every way out stops
#                    everything started here and the device the library started, and removes
#                    the folder and the lock files of the X displays our groups held or the
#                    runner named in x_displays
# start_xvfb         a private Xvfb on the first free display number (scripts/xvfb.sh); the
#                    runners take it from VELKO_X_FIRST..VELKO_X_LAST where these are set (a
#                    range of one's own on a shared machine)
# start_openbox      openbox on that display, waited for until it is the window manager
# start_window_manager NAME
#                    the same for openbox, xfwm4, mutter (GNOME's compositor as an X11 window
#                    manager), kwin (KDE's, kwin_x11, if installed) or none
# start_session_bus  a private D-Bus session for everything started after it (a window
#                    manager that keeps its settings there, the test and its accessibility bus)
# xsession_spawn     starts a command in a process group of its own, stopped at the end
# with_a11y_bus      a command prefix, for inside a D-Bus session: the accessibility bus comes
#                    up before the test command after it runs, so the programs register on it
# xsession_run       runs the test command with its output kept, waits for it, shows that
#                    output without what the session's daemons say at every start (the runner
#                    adds its own lines to xsession_quiet), and returns its status
#
# Runners use `set -euo pipefail`.
source "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/xvfb.sh"

work=""
xsession_groups=()
x_displays=()
xsession_quiet=(-e '^dbus-daemon\[' -e 'SpiRegistry daemon is running')

xsession_begin() {
  private_runtime_dir
  work=$runtime_dir
  export VELKO_SOCKET=$work/velkopad.sock
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  unset QT_QPA_PLATFORM
  trap xsession_end EXIT
  trap 'exit 143' INT TERM HUP
}

xsession_spawn() {
  # Not a group leader, as a background job of a script, so setsid needs no fork: $! is the
  # group.
  setsid "$@" &
  xsession_groups+=($!)
}

start_openbox() {
  # Given 30 s on a busy machine, and started once more if it ended without taking the
  # display; what it said is shown when it never does.
  local attempt
  for attempt in 1 2; do
    xsession_spawn openbox --sm-disable >"$work/openbox.log" 2>&1
    local wm=$!
    for _ in $(seq 300); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
      kill -0 "$wm" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$wm" 2>/dev/null && break # running, yet not the window manager: no second one
  done
  echo "openbox did not come up:" >&2
  cat "$work/openbox.log" >&2
  return 1
}

start_session_bus() {
  xsession_spawn dbus-daemon --session --nofork --address="unix:path=$work/bus" >/dev/null 2>&1
  for _ in $(seq 100); do
    [ -S "$work/bus" ] && break
    sleep 0.1
  done
  [ -S "$work/bus" ] || {
    echo "the D-Bus session did not come up" >&2
    return 1
  }
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
}

start_window_manager() {
  local command
  case $1 in
    none) return 0 ;;
    openbox)
      start_openbox
      return ;;
    xfwm4) command=(xfwm4 --compositor=off --sm-client-disable) ;;
    mutter) command=(mutter --x11 --replace --sm-disable) ;;
    # Without compositing, which needs OpenGL.
    kwin) command=(env KWIN_COMPOSE=N kwin_x11 --replace) ;;
    *)
      echo "unknown window manager $1" >&2
      return 2 ;;
  esac
  xsession_spawn "${command[@]}" >"$work/wm.log" 2>&1
  local wm=$!
  for _ in $(seq 300); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.1
  done
  echo "$1 did not come up:" >&2
  cat "$work/wm.log" >&2
  return 1
}

# The launcher owns its name once its bus runs; asking for the address before that would have
# D-Bus start a second launcher.
with_a11y_bus=(bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately &
  launcher=$!
  up=0
  for _ in $(seq 100); do
    if dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / \
         org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q true &&
       dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
         org.a11y.Bus.GetAddress 2>/dev/null | grep -q "unix:"; then
      up=1
      break
    fi
    sleep 0.1
  done
  if [ $up = 1 ]; then
    "$@"
    status=$?
  else
    echo "the accessibility bus did not come up" >&2
    status=1
  fi
  kill $launcher 2>/dev/null
  exit $status' bash)

xsession_run() {
  local status
  # In a group of its own, waited for so that a signal stops it at once.
  xsession_spawn "$@" >"$work/log" 2>&1
  set +e
  wait $!
  status=$?
  set -e
  grep -v "${xsession_quiet[@]}" "$work/log" || true
  return "$status"
}

# The X displays whose lock file names a process of one of our groups: only those are ours.
note_our_displays() {
  local lock pid pgid g
  for lock in /tmp/.X*-lock; do
    [ -e "$lock" ] || continue
    pid=$(tr -dc 0-9 <"$lock")
    [ -n "$pid" ] || continue
    pgid=$(ps -o pgid= -p "$pid" 2>/dev/null | tr -dc 0-9)
    for g in "${xsession_groups[@]}"; do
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

xsession_end() {
  local g n pid
  trap - EXIT INT TERM HUP
  # To the end whatever fails on the way: a stale lock file naming a process gone, a group
  # already gone.
  set +e
  note_our_displays
  for g in "${xsession_groups[@]}"; do
    kill -TERM -- "-$g" 2>/dev/null || true
  done
  for pid in $(our_device_pids); do
    kill "$pid" 2>/dev/null || true
  done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  for g in "${xsession_groups[@]}"; do
    for _ in $(seq 50); do
      kill -0 -- "-$g" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$g" 2>/dev/null || true
  done
  # Waits for the Xvfb and removes the runtime folder with whatever the tests left in it.
  stop_test_env
  for n in "${x_displays[@]}"; do
    rm -f "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n"
  done
}
