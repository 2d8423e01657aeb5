#!/usr/bin/env bash
# Runs device_window_test.py at one screen size on a private Xvfb with openbox as the window
# manager and a private D-Bus session with its accessibility bus, the tool started with no
# device running so its library starts the virtual VELKOPAD.
#
#   run.sh TstVelkoWin WIDTHxHEIGHT [SCREENSHOT-FOLDER]
set -euo pipefail
tool=$1
size=$2
shots=${3:-}
here=$(cd "$(dirname "$0")" && pwd)

source "$here/../xsession.sh"
xsession_begin
start_xvfb "${VELKO_X_FIRST:-170}" "${VELKO_X_LAST:-220}" "$size"
start_openbox
xsession_run dbus-run-session -- "${with_a11y_bus[@]}" \
  /usr/bin/python3 "$here/device_window_test.py" "$tool" "$size" ${shots:+"$shots"}
