#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Tests that need an X display get a
# private Xvfb started here; the rest run offscreen.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh"

xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
source "$here/scripts/xvfb.sh"
start_xvfb 90 120

# Tests get their own runtime folder, so they never meet a device of the user's session.
export XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"

(cd "$here/build" && ctest --output-on-failure -j2 --timeout 300)
kill "$xvfb_pid" 2>/dev/null || true
xvfb_pid=""

# The same suite again under the sanitizers, and the fuzz targets; VELKO_QUICK_TEST=1 skips both.
if [ "${VELKO_QUICK_TEST:-0}" != 1 ]; then
  bash "$here/scripts/fuzz.sh"
  bash "$here/scripts/test-sanitizers.sh"
fi
