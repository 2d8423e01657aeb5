#!/usr/bin/env bash
# desktop_keys_bench on a private Xvfb with no window manager (the client takes the focus).
#   bench/desktop_keys.sh [build-dir] [samples]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
source "$here/scripts/xvfb.sh"
trap stop_test_env EXIT
private_runtime_dir
start_xvfb
"$build/bin/desktop_keys_bench" "${2:-1000}" "$xvfb_pid"
