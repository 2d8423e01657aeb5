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

source "$here/../xsession.sh"
xsession_begin
start_xvfb "${VELKO_X_FIRST:-230}" "${VELKO_X_LAST:-280}" 1024x768
start_openbox
export VELKO_RECORD_FILE=$work/calls.txt
export LD_LIBRARY_PATH=$dropin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
xsession_run dbus-run-session -- "${with_a11y_bus[@]}" \
  /usr/bin/python3 "$here/tool_windows_test.py" "$tool"
