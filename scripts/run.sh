#!/usr/bin/env bash
# Starts the tool: installs what is missing, builds what running needs (the program, the device
# library, the virtual VELKOPAD and the help) and starts the program, which starts the virtual
# VELKOPAD beside it when none is running. The tests and benchmarks are built by scripts/test.sh.
#   bash scripts/run.sh          on the graphical display of the session (DISPLAY or WAYLAND_DISPLAY)
#   bash scripts/run.sh --xvfb   on a private virtual display (Xvfb, 1920x1080) started here, for a
#                                machine with no monitor; it ends with the program
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}

usage() { sed -n 's/^#   //p' "$0"; }
virtual=0
case "${1:-}" in
  "") ;;
  --xvfb) virtual=1 ;;
  -h | --help) usage; exit 0 ;;
  *) echo "Opção desconhecida: $1" >&2; usage >&2; exit 2 ;;
esac

# The display is checked first: a machine without one learns it before anything is installed
# or built.
no_display() {
  echo "$1" >&2
  echo "Para experimentar sem monitor: bash scripts/run.sh --xvfb" >&2
  exit 1
}
if [ "$virtual" = 0 ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  [ -n "${DISPLAY:-}" ] ||
    no_display "Não há display gráfico (DISPLAY e WAYLAND_DISPLAY vazios): o TstVelkoWin precisa de um."
  # A display of this machine (":1", "unix:1.0") answers on its socket, as a file or in the
  # abstract namespace; a remote one (ssh's "localhost:10") is left to the program to reach.
  if [[ $DISPLAY =~ ^(unix)?:([0-9]+)(\.[0-9]+)?$ ]]; then
    socket=/tmp/.X11-unix/X${BASH_REMATCH[2]}
    if [ ! -S "$socket" ] && ! grep -qF " @$socket" /proc/net/unix 2>/dev/null; then
      no_display "O display $DISPLAY não existe: nenhum servidor X atende em $socket."
    fi
  fi
fi

bash "$here/scripts/install-deps.sh"
log=$build/run-build.log
mkdir -p "$build"
echo "Compilando o TstVelkoWin em $build (registro em $log)..." >&2
if ! bash "$here/scripts/build.sh" TstVelkoWin velkowin velkopad-virtual velko_help >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "A compilação falhou; o registro completo está em $log." >&2
  exit 1
fi

if [ "$virtual" = 0 ]; then
  exec "$build/bin/TstVelkoWin"
fi

source "$here/scripts/xvfb.sh"
trap stop_test_env EXIT
start_xvfb 1920x1080
echo "Tela virtual: DISPLAY=$DISPLAY (1920x1080); termina com o programa." >&2
unset WAYLAND_DISPLAY
status=0
"$build/bin/TstVelkoWin" || status=$?
# The virtual VELKOPAD the program started ends a few seconds after it: the display waits for
# its last window to go (5 s at most) rather than pull the screen from under it.
for _ in $(seq 50); do
  xwininfo -root -children 2>/dev/null | grep -qE '^ +0 children' && break
  sleep 0.1
done
exit "$status"
