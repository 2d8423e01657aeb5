#!/usr/bin/env bash
# scripts/fresh-system.sh's removal of a system folder never reaches through a mount: what is
# mounted under the folder (a bind mount of another folder among them) is unmounted first and
# the folder mounted there keeps its files; where a mount stays (umount fails), or the path is
# not a plain one, nothing is removed. Runs in a mount namespace of its own, so nothing it
# mounts is seen outside; needs root (skipped otherwise).
# Usage: fresh_system_safety.sh <source dir>
set -uo pipefail
src=$1
if [ "${FRESH_SAFETY_NAMESPACE:-}" != 1 ]; then
  if [ "$(id -u)" != 0 ] || ! unshare --mount --propagation private true 2>/dev/null; then
    echo "skipped: needs root and a mount namespace"
    exit 77
  fi
  FRESH_SAFETY_NAMESPACE=1 exec unshare --mount --propagation private bash "$0" "$@"
fi

work=$(mktemp -d)
kept=$(mktemp -d) # mounted into the system folder: must keep its file
cleanup() {
  findmnt -rn -o TARGET | grep -F "$work" | sort -r | xargs -r -n1 umount -l
  rm -rf --one-file-system "$work" "$kept"
}
trap cleanup EXIT
echo precious >"$kept/file"
source "$src/scripts/fresh-system.sh"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A system folder as a run leaves it mounted: a tmpfs /dev with the folder bound at /dev/pts
# under it, and the folder bound at /proc.
make_system() {
  local sys=$1
  mkdir -p "$sys/dev" "$sys/proc" "$sys/root"
  echo x >"$sys/root/file"
  mount -t tmpfs tmpfs "$sys/dev" && mkdir "$sys/dev/pts" &&
    mount --bind "$kept" "$sys/dev/pts" && mount --bind "$kept" "$sys/proc"
}

# Unmounted, then removed.
sys=$work/system
make_system "$sys" || { echo "FAIL: could not mount"; exit 1; }
remove_tree "$sys" 2>"$work/err" || fail "the removal of a mounted system failed: $(cat "$work/err")"
[ ! -e "$sys" ] || fail "$sys is still there"
[ -z "$(mounts_under "$sys")" ] || fail "still mounted: $(mounts_under "$sys")"

# A mount that does not go: refused, nothing removed.
sys=$work/stuck
make_system "$sys" || { echo "FAIL: could not mount"; exit 1; }
umount() { return 1; }
if remove_tree "$sys" 2>"$work/err"; then fail "removed although $sys/proc stayed mounted"; fi
unset -f umount
grep -qF "$sys/proc" "$work/err" || fail "the refusal does not name the mount: $(cat "$work/err")"
[ -e "$sys/root/file" ] || fail "removed files of $sys although it refused"

# A path findmnt would not list as written.
odd="$work/a b"
mkdir -p "$odd/x"
remove_tree "$odd" 2>/dev/null && fail "removed '$odd'"
[ -e "$odd/x" ] || fail "'$odd' was emptied"

[ "$(cat "$kept/file" 2>/dev/null)" = precious ] || fail "the folder mounted in a system lost its file"
[ "$failures" = 0 ] || exit 1
echo "fresh-system.sh unmounts before removing and refuses while a mount stays"
