#!/usr/bin/env bash
# Runs window_managers_test.py under one window manager, or none, on a private Xvfb at
# 1024x768 with a private D-Bus session (which xfwm4 and GNOME's compositor keep their settings
# on) and its accessibility bus, the tool started with no device running so its library starts
# the virtual VELKOPAD.
#
#   window_managers.sh WM TstVelkoWin [SCREENSHOT-FOLDER]
#
# WM: xfwm4, mutter (GNOME's compositor as an X11 window manager), kwin (kwin_x11, which the
# project's scripts do not install), openbox or none. VELKO_X_FIRST and VELKO_X_LAST give
# another range of X display numbers to take the first free one from.
set -euo pipefail
wm=$1
tool=$2
shots=${3:-}
size=1024x768
here=$(cd "$(dirname "$0")" && pwd)

source "$here/../xsession.sh"
xsession_begin
start_xvfb "${VELKO_X_FIRST:-170}" "${VELKO_X_LAST:-220}" "$size"
start_session_bus
start_window_manager "$wm"
xsession_run "${with_a11y_bus[@]}" \
  /usr/bin/python3 "$here/window_managers_test.py" "$wm" "$tool" "$size" ${shots:+"$shots"}
