#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Tests that need an X display get a
# private Xvfb started here; the rest run offscreen. Both, and the private runtime folder the
# tests get, are gone when the script ends, however it ends.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh"

source "$here/scripts/xvfb.sh"
trap stop_test_env EXIT
start_xvfb

# Tests get their own runtime folder, so they never meet a device of the user's session.
private_runtime_dir

(cd "${BUILD_DIR:-$here/build}" && ctest --output-on-failure -j2 --timeout 300)
stop_test_env

# The same suite again under the sanitizers, and the fuzz targets; VELKO_QUICK_TEST=1 skips both.
if [ "${VELKO_QUICK_TEST:-0}" != 1 ]; then
  bash "$here/scripts/fuzz.sh"
  bash "$here/scripts/test-sanitizers.sh"
fi
