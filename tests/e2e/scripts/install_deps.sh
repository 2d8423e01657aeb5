#!/usr/bin/env bash
# scripts/install-deps.sh with dpkg-query, apt-get and id replaced by stand-ins: on a system
# where some packages are unknown to dpkg (a fresh one), exactly those are installed; where all
# are installed, apt-get is not called.
# Usage: install_deps.sh <source dir>
set -uo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stubs=$work/stubs
mkdir -p "$stubs"
printf '#!/bin/sh\necho 0\n' >"$stubs/id"
printf '#!/bin/sh\necho "$*" >>"%s/apt"\n' "$work" >"$stubs/apt-get"
# dpkg-query as dpkg answers: the packages it knows, an error and status 1 for the others.
cat >"$stubs/dpkg-query" <<'STUB'
#!/bin/sh
rc=0
for p; do
  case $p in
    -*) ;;
    *) case " $MISSING " in
         *" $p "*) echo "dpkg-query: no packages found matching $p" >&2; rc=1 ;;
         *) echo "$p install ok installed" ;;
       esac ;;
  esac
done
exit $rc
STUB
chmod +x "$stubs"/*

failures=0
: >"$work/apt"
PATH=$stubs:$PATH MISSING=none bash "$src/scripts/install-deps.sh" || { echo "FAIL: all installed: status $?"; failures=1; }
[ ! -s "$work/apt" ] || { echo "FAIL: all installed, yet apt-get ran: $(cat "$work/apt")"; failures=1; }

: >"$work/apt"
PATH=$stubs:$PATH MISSING='cmake xvfb' bash "$src/scripts/install-deps.sh" >"$work/out" 2>&1 ||
  { echo "FAIL: two missing: status $?"; cat "$work/out"; failures=1; }
installs=$(grep -E '(^| )install ' "$work/apt")
for p in cmake xvfb; do
  grep -qw -- "$p" <<<"$installs" || { echo "FAIL: $p was not installed: $(cat "$work/apt")"; failures=1; }
done
grep -qw -- 'qt6-base-dev' <<<"$installs" && { echo "FAIL: an installed package was installed again"; failures=1; }
[ "$failures" = 0 ] || exit 1
echo "install-deps.sh installs exactly what is missing"
