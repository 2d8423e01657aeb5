#!/usr/bin/env bash
# The README's lines for starting the tool, run as written from the project's folder (with
# the build folder under test): on a machine with no monitor the tool comes up, with the
# virtual VELKOPAD beside it, on a private virtual display that goes when the program ends,
# and nothing but the program speaks on the way; with no display, or a display that does not
# exist, the command says so at once, before installing or building anything.
# Usage: readme_run.sh <source dir> <build dir>
set -uo pipefail
src=$1
build=$2
work=$(mktemp -d)
group=""
cleanup() {
  [ -n "$group" ] && kill -- "-$group" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$src"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
wait_for() { # seconds, command...
  local end=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -lt $end ] || return 1; sleep 0.2; done
}

# The README's line, as a newcomer copies it.
headless=$(grep -E '^bash scripts/run\.sh --xvfb( |$)' README.md | head -n1)
[ -n "$headless" ] || { echo "FAIL: README has no line 'bash scripts/run.sh --xvfb'"; exit 1; }
plain=$(grep -E '^bash scripts/run\.sh( |$)' README.md | grep -v -- '--xvfb' | head -n1)
[ -n "$plain" ] || { echo "FAIL: README has no line 'bash scripts/run.sh'"; exit 1; }

# Without a display, and with one that does not exist: told at once, nothing built.
for display in "" ":$((900 + RANDOM % 90))"; do
  fresh=$work/fresh-build
  start=$SECONDS
  env -u WAYLAND_DISPLAY DISPLAY="$display" BUILD_DIR="$fresh" bash -c "$plain" >"$work/out" 2>&1
  rc=$?
  [ "$rc" != 0 ] || fail "'$plain' with DISPLAY='$display' ended with 0"
  [ $((SECONDS - start)) -le 5 ] || fail "'$plain' with DISPLAY='$display' took $((SECONDS - start)) s to say so"
  [ ! -e "$fresh" ] || fail "'$plain' with DISPLAY='$display' built before finding no display"
  # What it advises is the README's own line for a machine with no monitor.
  grep -qF "$headless" "$work/out" || { fail "'$plain' with DISPLAY='$display' does not advise '$headless'"; cat "$work/out"; }
done

# With no display and no runtime folder, as root on a fresh machine: the headless line.
socket_dir=$work/sock
mkdir -m 700 "$socket_dir"
setsid env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR BUILD_DIR="$build" \
  VELKO_SOCKET="$socket_dir/velkopad.sock" bash -c "$headless" >"$work/out" 2>&1 &
group=$!
screen=""
find_screen() { screen=$(sed -n 's/^Tela virtual: DISPLAY=\(:[0-9]*\).*/\1/p' "$work/out"); [ -n "$screen" ]; }
if ! wait_for 240 find_screen; then
  fail "no virtual display was started"; cat "$work/out"; exit 1
fi
find_window() { DISPLAY=$screen xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
wait_for 30 find_window '^Teste do VELKOPAD Windows \[Varnel\]$' || fail "the main window never showed"
wait_for 30 find_window '^VELKOPAD virtual$' || fail "the virtual VELKOPAD never showed"

# The technician ends the program from its menu ("Inicialização", then "Sair" by its letter);
# the command ends with it, and the virtual display goes too.
wid=$(DISPLAY=$screen xdotool search --onlyvisible --name '^Teste do VELKOPAD Windows \[Varnel\]$' | head -n1)
if [ -n "$wid" ]; then
  DISPLAY=$screen xdotool mousemove --window "$wid" 30 10 click 1
  sleep 0.5
  DISPLAY=$screen xdotool key s
  gone() { ! kill -0 "$group" 2>/dev/null; }
  wait_for 30 gone || fail "the command did not end with the program"
  wait "$group" 2>/dev/null || fail "the command ended with $? after the program's normal end"
  group=""
  n=${screen#:}
  wait_for 10 test ! -e "/tmp/.X$n-lock" || fail "the virtual display $screen outlived the program"
fi

# Nothing on the way but the command's own lines: no Qt warnings, no runtime-folder notice.
unexpected=$(grep -vE '^(Compilando o TstVelkoWin|Tela virtual: )' "$work/out")
[ -z "$unexpected" ] || fail "unexpected output: $unexpected"

[ "$failures" = 0 ] || exit 1
echo "the README's lines for starting the tool work as written"
