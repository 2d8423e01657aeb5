#!/usr/bin/env bash
# scripts/fresh-system.sh's report and status, from logs as its runs leave them: a clean run
# (the run command's log holding only the check's lines, the test summary) ends with 0 and
# prints every step; a failed step, or one that never ran, ends with 1, the summary printed
# whole all the same. Run as the script runs them, under errexit and pipefail.
# Usage: fresh_system_report.sh <source dir>
set -uo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Logs of a run: STEPS is "name rc secs" lines; the run log holds the check's lines alone, and
# more than 40 lines of the command's own when a second argument says so.
make_logs() {
  local logs=$1 steps=$2 chatty=${3:-0} i
  mkdir -p "$logs"
  printf '%s\n' "$steps" >"$logs/steps"
  printf 'run-check: display :0 up after 412 s (install and build)\nrun-check: the tool'"'"'s main window up after 415 s\n' >"$logs/run.log"
  if [ "$chatty" = 1 ]; then
    for i in $(seq 1 200); do echo "qt.qpa: warning $i" >>"$logs/run.log"; done
  fi
  printf 'Test project /root/TstVelkoWin/build\n100%% tests passed, 0 tests failed out of 291\n' >"$logs/test.log"
  echo "E: some apt failure" >"$logs/setup.log"
}

# The report and status as the script's last line makes them, in a shell of the script's own
# options (a new one: a function called where its status is tested runs without errexit).
summary_status() { # logs run_only
  bash -euo pipefail -c '
    source "$1/scripts/fresh-system.sh"
    logs=$2 run_only=$3 release=13 codename=trixie commit=0123abc base=/var/tmp/b base_time=0 quick=1
    summarise' fresh-system "$src" "$1" "$2" >"$work/out" 2>&1
}

logs=$work/clean
make_logs "$logs" $'setup 0 30\nclone 0 1\nrun 0 500\ntest 0 900'
summary_status "$logs" 0 || fail "a clean run ended with $?: $(cat "$work/out")"
for line in "git clone: passou, 0:01" "bash scripts/run.sh --xvfb: passou, 8:20" \
  "VELKO_QUICK_TEST=1 bash scripts/test.sh: passou, 15:00" \
  "  100% tests passed, 0 tests failed out of 291" "registros: $logs"; do
  grep -qxF -- "$line" "$work/out" || fail "a clean run's report lacks '$line': $(cat "$work/out")"
done
cmp -s "$work/out" "$logs/summary.txt" || fail "summary.txt is not the report printed"

logs=$work/run-only
make_logs "$logs" $'setup 0 30\nclone 0 1\nrun 0 500'
summary_status "$logs" 1 || fail "a clean --run-only run ended with $?"

# The command's own lines are quoted, the first 40, without cutting the report short.
logs=$work/chatty
make_logs "$logs" $'setup 0 30\nclone 0 1\nrun 1 500\ntest 0 900' 1
if summary_status "$logs" 0; then fail "a failed run command ended with 0"; fi
[ "$(grep -c '^  | qt.qpa: warning' "$work/out")" = 40 ] || fail "not the first 40 lines of the command's: $(cat "$work/out")"
grep -qF "tests failed out of 291" "$work/out" || fail "the report stopped before the test line"
grep -qF "registros: $logs" "$work/out" || fail "the report stopped before its end"

logs=$work/setup-failed
make_logs "$logs" $'setup 100 30'
if summary_status "$logs" 0; then fail "a run whose setup failed ended with 0"; fi
grep -qF "  | E: some apt failure" "$work/out" || fail "the failed step's log is not quoted: $(cat "$work/out")"

[ "$failures" = 0 ] || exit 1
echo "fresh-system.sh reports a clean run with 0 and a failed one with 1, its summary whole"
