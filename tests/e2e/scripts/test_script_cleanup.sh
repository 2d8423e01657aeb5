#!/usr/bin/env bash
# scripts/test.sh with the programs it drives replaced by stand-ins (package check, cmake,
# Xvfb, ctest): whether the tests pass or fail, the private runtime folder it gave them, with
# what they left in it, and its Xvfb are gone when it ends, and it ends as the tests did.
# Usage: test_script_cleanup.sh <source dir>
set -uo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stubs=$work/stubs
mkdir -p "$stubs" "$work/build"

# Every package is installed, and nothing would be installed anyway.
cat >"$stubs/dpkg-query" <<'STUB'
#!/bin/sh
for p; do case $p in -*) ;; *) echo "$p install ok installed" ;; esac; done
STUB
printf '#!/bin/sh\necho "apt-get called" >&2\nexit 1\n' >"$stubs/apt-get"
printf '#!/bin/sh\nexit 0\n' >"$stubs/cmake"
# It names its display on the descriptor -displayfd gives, as the server does once it answers.
cat >"$stubs/Xvfb" <<STUB
#!/bin/sh
echo \$\$ >"$work/xvfb.pid"
while [ \$# -gt 0 ]; do [ "\$1" = -displayfd ] && fd=\$2; shift; done
eval "echo 99 >&\$fd"
exec sleep 300
STUB
# A test run that leaves a socket behind in its runtime folder, as a device does.
cat >"$stubs/ctest" <<STUB
#!/bin/sh
echo "\$XDG_RUNTIME_DIR" >"$work/runtime"
: >"\$XDG_RUNTIME_DIR/velkopad.sock"
exit \$CTEST_STATUS
STUB
chmod +x "$stubs"/*

failures=0
for status in 0 1; do
  rm -f "$work/runtime" "$work/xvfb.pid"
  PATH=$stubs:$PATH BUILD_DIR=$work/build VELKO_QUICK_TEST=1 CTEST_STATUS=$status \
    bash "$src/scripts/test.sh" >"$work/out" 2>&1
  rc=$?
  runtime=$(cat "$work/runtime" 2>/dev/null)
  if [ -z "$runtime" ]; then
    echo "FAIL ($status): the tests never ran"; cat "$work/out"; failures=$((failures + 1)); continue
  fi
  if [ -e "$runtime" ]; then
    echo "FAIL ($status): the runtime folder $runtime is left behind"; failures=$((failures + 1))
    rm -rf "$runtime"
  fi
  if [ "$status" = 0 ] && [ "$rc" != 0 ]; then
    echo "FAIL: test.sh ended with $rc after passing tests"; cat "$work/out"; failures=$((failures + 1))
  fi
  if [ "$status" != 0 ] && [ "$rc" = 0 ]; then
    echo "FAIL: test.sh ended with 0 after failing tests"; failures=$((failures + 1))
  fi
  xvfb=$(cat "$work/xvfb.pid" 2>/dev/null)
  # An ended process may stay a moment as a zombie until it is reaped.
  running() { [ -e "/proc/$1" ] && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat" 2>/dev/null; }
  for _ in $(seq 20); do [ -n "$xvfb" ] && running "$xvfb" || break; sleep 0.1; done
  if [ -n "$xvfb" ] && running "$xvfb"; then
    echo "FAIL ($status): its Xvfb ($xvfb) still runs"; kill "$xvfb"; failures=$((failures + 1))
  fi
done
[ "$failures" = 0 ] || exit 1
echo "test.sh cleans up after passing and failing tests"
