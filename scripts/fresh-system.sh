#!/usr/bin/env bash
# Checks a Debian release as a new user meets it: makes a fresh minimal system of that release
# (debootstrap --variant=minbase, from the Debian mirror of this machine's apt sources), installs
# only git and ca-certificates in it as the README says, clones the project into it and runs the
# README's two commands there as root, with no locale set and nothing else installed; then
# prints how each went (passed or failed, its time, the test summary). Run it as root.
#   bash scripts/fresh-system.sh [OPTION...] 12|13
#     --from DIR     the checkout to clone (default: this one)
#     --ref REV      the commit to clone (default: HEAD; changes not committed never go along)
#     --dir DIR      work folder (default: /var/tmp/tstvelkowin-fresh-12 or -13): base/ (the
#                    minimal system), apt-cache/ (the packages downloaded), system/ (the copy of
#                    base/ the commands run in) and logs/ (kept)
#     --keep         keep base/ and apt-cache/ for the next run, which then skips debootstrap
#                    and downloads nothing twice (a base/ left by an earlier run is always used)
#     --keep-system  keep system/ too, to look into it afterwards
#     --run-only     run only 'bash scripts/run.sh --xvfb'
#     --quick        run the test command as 'VELKO_QUICK_TEST=1 bash scripts/test.sh'
#     --mirror URL   the Debian mirror (default: the first of this machine's apt sources)
#
# The commands run in a mount and process namespace of their own: what is mounted in the system
# (/proc, /sys, /dev, /dev/pts, /dev/shm) is seen by nothing else and goes with its last process,
# so a run stopped midway leaves no mount behind. Nothing under the work folder is removed while
# anything is mounted under it: whatever is there is unmounted first, findmnt must then list
# nothing there, and otherwise the removal is refused.
set -euo pipefail

# The path names this script removes hold only these characters, so that findmnt's listing
# (which escapes anything else) compares as written.
safe_path() { [[ $1 =~ ^/[A-Za-z0-9._/+-]+$ ]] && [[ $1 != *..* ]]; }

# Mount points at or under DIR, one a line.
mounts_under() {
  findmnt -rn -o TARGET | awk -v d="$1" '$0 == d || index($0, d "/") == 1'
}

# Removes the folder DIR, after unmounting whatever is mounted under it (the deepest first).
# Refuses, and removes nothing, when a mount stays there or the path is not plain.
remove_tree() {
  local dir=$1 m left
  [ -e "$dir" ] || return 0
  dir=$(realpath -e -- "$dir")
  if ! safe_path "$dir" || [ "$dir" = / ] || [ "$(dirname "$dir")" = / ]; then
    echo "fresh-system: não removo $dir: caminho fora do esperado" >&2
    return 1
  fi
  while read -r m; do
    [ -n "$m" ] && { umount -- "$m" || true; }
  done < <(mounts_under "$dir" | sort -r)
  left=$(mounts_under "$dir")
  if [ -n "$left" ]; then
    echo "fresh-system: não removo $dir: ainda há algo montado nele:" >&2
    sed 's/^/  /' <<<"$left" >&2
    return 1
  fi
  rm -rf --one-file-system -- "$dir"
}

# The report of a run, from its logs folder: how each step went, its time and the test
# summary, printed and kept in summary.txt; then the script's own status, 0 when every step ran
# and passed. Reads logs, release, codename, commit, base, base_time, run_only and quick. Every
# line of it holds under errexit and pipefail: a log with nothing to quote is no failure.
clock() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }
result() { [ "$1" = 0 ] && echo "passou" || echo "FALHOU ($1)"; }
report() {
  local name rc secs
  echo "== Debian $release ($codename), commit $commit =="
  echo "sistema mínimo: $( [ "$base_time" -gt 0 ] && echo "debootstrap $(clock "$base_time")" || echo "reaproveitado de $base")"
  while read -r name rc secs; do
    case $name in
      setup) echo "apt-get install git ca-certificates: $(result "$rc"), $(clock "$secs")" ;;
      clone) echo "git clone: $(result "$rc"), $(clock "$secs")" ;;
      run)
        echo "bash scripts/run.sh --xvfb: $(result "$rc"), $(clock "$secs")"
        sed -n 's/^run-check: /  /p' "$logs/run.log"
        # What the command said besides the check's lines, the first 40 (awk reads it all:
        # no writer is cut short).
        awk '!/^run-check: / && n++ < 40 { print "  | " $0 }' "$logs/run.log" ;;
      test)
        echo "$([ "$quick" = 1 ] && echo "VELKO_QUICK_TEST=1 ")bash scripts/test.sh: $(result "$rc"), $(clock "$secs")"
        awk '/tests passed, [0-9]+ tests? failed out of/ { print "  " $0 }' "$logs/test.log"
        awk '/The following tests FAILED:/ { on = 1; next } on && /^[[:space:]]+[0-9]+ - / { print "  " $0; next } { on = 0 }' \
          "$logs/test.log" ;;
    esac
    [ "$rc" = 0 ] || [ "$name" = run ] || [ "$name" = test ] || tail -n 20 "$logs/$name.log" | sed 's/^/  | /'
  done <"$logs/steps"
  echo "registros: $logs"
}
summarise() {
  report | tee "$logs/summary.txt"
  local expected
  expected=$([ "$run_only" = 1 ] && echo 3 || echo 4)
  [ "$(awk '$2 == 0' "$logs/steps" | wc -l)" = "$expected" ]
}

# Sourced (by the script's own test): the functions above, nothing run.
if [[ ${BASH_SOURCE[0]} != "$0" ]]; then
  return 0
fi

here=$(cd "$(dirname "$0")/.." && pwd)
usage() { sed -n 's/^#   //p' "$0"; }

# ---- Inside the namespace: mount, run the steps in the system, unmount. -------------------
# Called as: fresh-system.sh --inside SYSTEM LOGS RUN_ONLY QUICK
if [ "${1:-}" = --inside ]; then
  sys=$2 logs=$3 run_only=$4 quick=$5
  mounted=()
  unmount_all() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l -- "${mounted[i]}" 2>/dev/null || true; done
    mounted=()
  }
  trap unmount_all EXIT
  trap 'exit 130' INT TERM HUP
  mnt() { mount "$@"; mounted+=("${*: -1}"); }
  mnt -t proc proc "$sys/proc"
  mnt -t sysfs sysfs "$sys/sys"
  # A /dev of its own with the usual nodes: the machine's devices stay out of reach.
  mnt -t tmpfs -o mode=755,nosuid dev "$sys/dev"
  mknod -m 666 "$sys/dev/null" c 1 3
  mknod -m 666 "$sys/dev/zero" c 1 5
  mknod -m 666 "$sys/dev/full" c 1 7
  mknod -m 666 "$sys/dev/random" c 1 8
  mknod -m 666 "$sys/dev/urandom" c 1 9
  mknod -m 666 "$sys/dev/tty" c 5 0
  ln -s /proc/self/fd "$sys/dev/fd"
  ln -s /proc/self/fd/0 "$sys/dev/stdin"
  ln -s /proc/self/fd/1 "$sys/dev/stdout"
  ln -s /proc/self/fd/2 "$sys/dev/stderr"
  mkdir -p "$sys/dev/pts" "$sys/dev/shm"
  mnt -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$sys/dev/pts"
  ln -s pts/ptmx "$sys/dev/ptmx"
  mnt -t tmpfs -o mode=1777,nosuid,nodev shm "$sys/dev/shm"

  # As root on a new machine: no locale, no display, nothing of this session's environment.
  in_system() {
    env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash TERM=dumb \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      chroot "$sys" /bin/bash -c "cd /root && $1"
  }
  step() { # name, command
    local start=$SECONDS rc=0
    echo "$(date -u +%H:%M:%S) $1: $2" >&2
    in_system "$2" >"$logs/$1.log" 2>&1 </dev/null || rc=$?
    echo "$1 $rc $((SECONDS - start))" >>"$logs/steps"
    return $rc
  }
  : >"$logs/steps"
  step setup 'apt-get update && apt-get install -y git ca-certificates' || exit 0
  step clone 'git clone /var/tmp/fresh-system/origin.git TstVelkoWin' || exit 0
  step run 'bash /var/tmp/fresh-system/run-check.sh' || true
  if [ "$run_only" = 0 ]; then
    if [ "$quick" = 1 ]; then
      step test 'cd TstVelkoWin && VELKO_QUICK_TEST=1 bash scripts/test.sh' || true
    else
      step test 'cd TstVelkoWin && bash scripts/test.sh' || true
    fi
  fi
  exit 0
fi

# ---- On the machine. ---------------------------------------------------------------------
from=$here ref=HEAD dir="" keep=0 keep_system=0 run_only=0 quick=0 mirror="" release=""
while [ $# -gt 0 ]; do
  case $1 in
    --from | --ref | --dir | --mirror)
      [ $# -ge 2 ] || { echo "$1 precisa de um valor" >&2; exit 2; }
      case $1 in --from) from=$2 ;; --ref) ref=$2 ;; --dir) dir=$2 ;; --mirror) mirror=$2 ;; esac
      shift ;;
    --keep) keep=1 ;;
    --keep-system) keep_system=1 ;;
    --run-only) run_only=1 ;;
    --quick) quick=1 ;;
    -h | --help) usage; exit 0 ;;
    12 | 13) release=$1 ;;
    *) echo "Opção desconhecida: $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
[ -n "$release" ] || { echo "Diga a versão do Debian: 12 ou 13" >&2; usage >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "Rode como root (debootstrap, chroot e mount precisam)." >&2; exit 1; }
case $release in 12) codename=bookworm ;; 13) codename=trixie ;; esac

commit=$(git -C "$from" rev-parse --verify "$ref^{commit}") ||
  { echo "Nada a clonar: $ref não é um commit de $from" >&2; exit 2; }

# The mirror: the first Debian archive among this machine's apt sources (deb822 or one-line).
debian_mirror() {
  local suites='^(buster|bullseye|bookworm|trixie|forky|sid|oldstable|stable|testing|unstable)$'
  {
    awk -v s="$suites" '
      /^URIs:/ { uri = $2 } /^Suites:/ { for (i = 2; i <= NF; i++) if ($i ~ s) print uri }
      /^$/ { uri = "" }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true
    awk -v s="$suites" '$1 == "deb" { i = 2; if ($2 ~ /^\[/) while ($i !~ /\]$/) i++; if ($2 ~ /^\[/) i++
      if ($(i + 1) ~ s) print $i }' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true
  } | head -n1
}
[ -n "$mirror" ] || mirror=$(debian_mirror)
[ -n "$mirror" ] || { echo "Nenhum espelho Debian nas fontes do apt: diga um com --mirror" >&2; exit 2; }

dir=${dir:-/var/tmp/tstvelkowin-fresh-$release}
mkdir -p "$dir"
dir=$(realpath -e "$dir")
safe_path "$dir" || { echo "Pasta de trabalho com caracteres fora de [A-Za-z0-9._/+-]: $dir" >&2; exit 2; }
# Only a folder this script made is worked in (and removed from).
marker=$dir/.tstvelkowin-fresh-system
if [ ! -e "$marker" ]; then
  [ -z "$(ls -A "$dir")" ] || { echo "$dir não está vazia e não é uma pasta deste script" >&2; exit 2; }
  : >"$marker"
fi
exec 9>"$dir/.lock"
flock -n 9 || { echo "Outra execução usa $dir" >&2; exit 1; }

base=$dir/base sys=$dir/system cache=$dir/apt-cache
logs=$dir/logs/$(date -u +%Y%m%dT%H%M%SZ)
mkdir -p "$logs" "$cache"

inside=""
finish() {
  local rc=$?
  # unshare passes no signal on: its child, the namespace's first process, is ended, and every
  # process of the namespace ends with it, its mounts too.
  if [ -n "$inside" ]; then
    local first
    first=$(ps -o pid= --ppid "$inside" 2>/dev/null || true)
    [ -z "$first" ] || kill -KILL $first 2>/dev/null || true
    wait "$inside" 2>/dev/null || true
  fi
  # The packages downloaded go back to the cache, whatever happened.
  if [ -d "$sys/var/cache/apt/archives" ]; then
    find "$sys/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec mv -t "$cache" {} + 2>/dev/null || true
  fi
  if [ "$keep_system" = 0 ]; then remove_tree "$sys" || rc=1; fi
  if [ "$keep" = 0 ]; then
    remove_tree "$base" || rc=1
    remove_tree "$cache" || rc=1
  fi
  exit $rc
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

started=$SECONDS
if [ ! -e "$base/.tstvelkowin-base-$codename" ]; then
  command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap >/dev/null
  remove_tree "$base"
  echo "debootstrap --variant=minbase $codename de $mirror ..." >&2
  debootstrap --variant=minbase "$codename" "$base" "$mirror" >"$logs/debootstrap.log" 2>&1 ||
    { tail -n 20 "$logs/debootstrap.log" >&2; echo "debootstrap falhou" >&2; exit 1; }
  rm -f "$base"/var/cache/apt/archives/*.deb
  : >"$base/.tstvelkowin-base-$codename"
fi
base_time=$((SECONDS - started))

remove_tree "$sys"
cp -a "$base" "$sys"
rm -f "$sys/.tstvelkowin-base-$codename"
find "$cache" -maxdepth 1 -name '*.deb' -exec mv -t "$sys/var/cache/apt/archives" {} + 2>/dev/null || true

# The project as a clone would bring it: the one commit, from a repository in the system.
work=$sys/var/tmp/fresh-system
mkdir -p "$work"
git init -q --bare "$work/origin.git"
git -C "$from" push -q "$work/origin.git" "$commit:refs/heads/main"
git --git-dir="$work/origin.git" symbolic-ref HEAD refs/heads/main

# The run command, as a newcomer on a machine with no monitor: it must bring up the tool and
# the virtual VELKOPAD; then the program is ended from its menu ("Inicialização", "Sair"), as a
# technician ends it, and the command must end with it having said nothing but its own lines.
cat >"$work/run-check.sh" <<'CHECK'
set -u
cd /root/TstVelkoWin
out=/var/tmp/fresh-system/run-output.txt
setsid bash scripts/run.sh --xvfb >"$out" 2>&1 &
cmd=$!
start=$SECONDS
ok=1
say() { echo "run-check: $*"; }
screen=""
while [ -z "$screen" ]; do
  screen=$(sed -n 's/^Tela virtual: DISPLAY=\(:[0-9]*\).*/\1/p' "$out")
  [ -n "$screen" ] && break
  kill -0 "$cmd" 2>/dev/null || { wait "$cmd"; say "the command ended ($?) before a display was up"; cat "$out"; exit 1; }
  [ $((SECONDS - start)) -lt 5400 ] || { say "no display after 90 min"; kill -- "-$cmd"; exit 1; }
  sleep 1
done
say "display $screen up after $((SECONDS - start)) s (install and build)"
window() { DISPLAY=$screen xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1; }
up() { # name title
  local t=$SECONDS
  until [ -n "$(window "$2")" ]; do
    [ $((SECONDS - t)) -lt 60 ] || { say "$1 never showed"; ok=0; return 1; }
    sleep 0.2
  done
  say "$1 up after $((SECONDS - start)) s"
}
up "the tool's main window" '^Teste do VELKOPAD Windows \[Varnel\]$'
up "the virtual VELKOPAD" '^VELKOPAD virtual$'
wid=$(window '^Teste do VELKOPAD Windows \[Varnel\]$')
if [ -n "$wid" ]; then
  sleep 1
  DISPLAY=$screen xdotool mousemove --window "$wid" 30 10 click 1
  sleep 0.5
  DISPLAY=$screen xdotool key s
fi
t=$SECONDS
while kill -0 "$cmd" 2>/dev/null && [ $((SECONDS - t)) -lt 30 ]; do sleep 0.2; done
if kill -0 "$cmd" 2>/dev/null; then
  say "the command did not end within 30 s of 'Sair': ended by a signal"; ok=0
  kill -- "-$cmd" 2>/dev/null; sleep 2; kill -9 -- "-$cmd" 2>/dev/null
fi
wait "$cmd"; rc=$?
[ "$rc" = 0 ] || { say "the command ended with $rc"; ok=0; }
left=$(ps -eo pid=,comm= | awk '$2 ~ /^(TstVelkoWin|velkopad-virtua|Xvfb)$/')
[ -z "$left" ] || { say "still running after it ended: $left"; ok=0; }
# From the build on (the packages' installation before it speaks for itself), nothing but the
# command's own lines: no notice of Qt's, no warning.
unexpected=$(sed -n '/^Compilando o TstVelkoWin/,$p' "$out" | grep -vE '^(Compilando o TstVelkoWin|Tela virtual: )')
if [ -n "$unexpected" ]; then
  say "the command said more than its own lines:"; echo "$unexpected" | head -n 40; ok=0
fi
[ "$ok" = 1 ]
CHECK

echo "Sistema: Debian $release ($codename), em $sys; commit $commit; registros em $logs" >&2
# A new mount and process namespace: its mounts and processes end with it, whatever happens.
unshare --mount --propagation private --pid --fork --kill-child \
  bash "$0" --inside "$sys" "$logs" "$run_only" "$quick" &
inside=$!
wait "$inside" || true
inside=""
cp "$work/run-output.txt" "$logs/run-output.txt" 2>/dev/null || true

summarise
