#!/usr/bin/env bash
# Runs test_window_managers.py under one window manager, or none, on the window tests' harness
# (a private Xvfb at 1024x768, a private D-Bus session, which xfwm4 and GNOME's compositor keep
# their settings on, and its accessibility bus), the tool started with no device running so its
# library starts the virtual VELKOPAD.
#
#   window_managers.sh WM TstVelkoWin [SCREENSHOT-FOLDER]
#
# WM: xfwm4, mutter (GNOME's compositor as an X11 window manager), kwin (kwin_x11, which the
# project's scripts do not install), openbox or none.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec /usr/bin/python3 -B -m pytest "$here/test_window_managers.py" --wm="$1" --tool="$2" \
  ${3:+--shots="$3"}
