#!/usr/bin/env bash
# The README's recipe as a POS developer follows it: the project installed, the example program
# built against the installed library with pkg-config, and its test run as it stands.
#   example_pos.sh SOURCE BUILD
set -euo pipefail
source=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The installed programs are linked again with their installed run paths first.
cmake --build "$build" --target preinstall >/dev/null
cmake --install "$build" --prefix "$work/prefix" >/dev/null
pc=$(dirname "$(find "$work/prefix" -name velkowin.pc | head -n 1)")
export PKG_CONFIG_PATH=$pc
cp "$source/examples/pos.c" "$source/examples/pos-test.sh" "$source/examples/test_pos.py" "$work/"
cd "$work"
# A sanitizer build's library needs its runtime in the program too.
sanitize=()
if grep -q '^VELKO_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  sanitize=(-fsanitize=address,undefined -fno-omit-frame-pointer)
fi
cc -std=c99 -Wall -Wextra -Werror "${sanitize[@]}" pos.c $(pkg-config --cflags --libs velkowin) \
  -o pos
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM VELKO_SOCKET
start=$(date +%s%N)
sh pos-test.sh ./pos
echo "example_pos: the example's test took $(( ($(date +%s%N) - start) / 1000000 )) ms"

# The same with pytest: the installed module, its plugin loaded by itself from its entry point.
start=$(date +%s%N)
PYTHONPATH=$(dirname "$(find "$work/prefix" -path '*/dist-packages/velkopad' -type d)") POS=./pos \
  /usr/bin/python3 -B -m pytest -p no:cacheprovider -q test_pos.py
echo "example_pos: the example's pytest took $(( ($(date +%s%N) - start) / 1000000 )) ms"

# With no device running and no display at all, the library starts the device hidden and says
# so in one line; the program works all the same.
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
export VELKO_SOCKET=$XDG_RUNTIME_DIR/velkopad.sock
ctl=$(pkg-config --variable=velkopad_ctl velkowin)
./pos 2> pos.err &
pos=$!
"$ctl" --wait 10000 wait --timeout 10000 reader=1 'line1~^PASSE O CARTAO' >/dev/null
"$ctl" swipe --sample completo
wait "$pos"
cat pos.err
[ "$(wc -l < pos.err)" -eq 1 ]
grep -q '^libVelkoWin: nenhuma tela acessível' pos.err
"$ctl" wait --timeout 5000 --since 1 'line1~^APROVADO' >/dev/null
echo "example_pos: a program with no display started a hidden device"
