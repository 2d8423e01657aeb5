#!/usr/bin/env bash
# Fails when an ELF program or library under the given files and folders has a run path
# (RUNPATH or RPATH) with an empty entry or a relative one: the loader reads both against the
# current folder, so a library dropped where the user happens to be would be loaded.
# Usage: check-runpath.sh <file or folder>...
set -uo pipefail
failures=0
checked=0
while IFS= read -r -d '' file; do
  head -c 4 "$file" 2>/dev/null | grep -q $'^\x7fELF' || continue
  checked=$((checked + 1))
  while IFS= read -r runpath; do
    # Every entry, the empty ones included (a leading, trailing or doubled colon).
    bad=()
    rest=$runpath
    while true; do
      entry=${rest%%:*}
      case $entry in
        /* | '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
        *) bad+=("'$entry'") ;;
      esac
      [[ $rest == *:* ]] || break
      rest=${rest#*:}
    done
    if [ ${#bad[@]} -gt 0 ]; then
      echo "FAIL: $file: run path '$runpath' has ${#bad[@]} empty or relative entries: ${bad[*]}"
      failures=$((failures + 1))
    fi
  done < <(readelf -d "$file" 2>/dev/null | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
done < <(find "$@" -type f -print0)
echo "$checked ELF files checked"
[ "$checked" -gt 0 ] || { echo "FAIL: no ELF file under $*"; exit 1; }
[ "$failures" -eq 0 ] || exit 1
echo "every run path entry is absolute or \$ORIGIN-based"
