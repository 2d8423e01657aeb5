#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool; the device library starts the
# virtual VELKOPAD beside it when none is running.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Não há display gráfico (DISPLAY e WAYLAND_DISPLAY vazios): o TstVelkoWin precisa de um." >&2
  echo "Para experimentar sem monitor: Xvfb :1 & DISPLAY=:1 bash scripts/run.sh" >&2
  exit 1
fi
exec "$here/build/bin/TstVelkoWin"
