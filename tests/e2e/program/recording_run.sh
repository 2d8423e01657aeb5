#!/usr/bin/env bash
# Starts the program with the recording device library found first through LD_LIBRARY_PATH,
# checks the calls of its start, chooses "&Sair" from the menu with the mouse and the
# keyboard, and checks the calls of the close.
set -euo pipefail
program=$1
dropin=$2
if [ -z "${DISPLAY:-}" ]; then
  echo "this test needs an X display (scripts/test.sh starts one)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
record=$work/calls.txt
: >"$record"

VELKO_RECORD_FILE=$record LD_LIBRARY_PATH=$dropin "$program" &
pid=$!

wait_for() { # seconds, command...
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}
lines() { [ "$(wc -l <"$record")" -ge "$1" ]; }

start_calls='OpenVelko()
EnableKbd()
Reset()
SetCard(0)
SetPIN(0)
BeepOn(0)
BeepKeyOn(0)
SetEcho(0, 0)'
close_calls='Reset()
SetCard(0)
SetPIN(0)
BeepOn(0)
BeepKeyOn(0)
SetEcho(0, 0)
CloseVelko()'

wid=""
find_window() { wid=$(xdotool search --onlyvisible --name '^Teste do VELKOPAD Windows \[Varnel\]$' 2>/dev/null | head -n1); [ -n "$wid" ]; }
wait_for 20 find_window || { echo "the main window never showed"; exit 1; }
wait_for 10 lines 8 || true
if [ "$(cat "$record")" != "$start_calls" ]; then
  echo "start made these calls:"; cat "$record"; exit 1
fi

# "Inicialização" is the first menu of the bar; "&Sair" is chosen by its letter.
windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l; }
before=$(windows)
xdotool mousemove --window "$wid" 30 10 click 1
wait_for 10 bash -c "[ \$(xdotool search --onlyvisible --pid $pid 2>/dev/null | wc -l) -gt $before ]" ||
  { echo "the menu did not open"; exit 1; }
xdotool key s
if ! wait_for 10 bash -c "! kill -0 $pid 2>/dev/null"; then
  echo "the program did not end after Sair"; exit 1
fi
wait "$pid" || { echo "the program's exit status was not 0"; exit 1; }
expected=$(printf '%s\n%s' "$start_calls" "$close_calls")
if [ "$(cat "$record")" != "$expected" ]; then
  echo "the calls were:"; cat "$record"; exit 1
fi
echo "start and close calls as expected"
