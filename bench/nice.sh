#!/bin/bash
# The virtual VELKOPAD started by a user without privileges as the device library starts it (a
# session of its own, --on-demand --detach, so it lowers its scheduling group's weight until
# its panel is painted), beside two busy loops of that user's: its group's weight 4.5 s after
# the start, and the round trip of PRESS F1 then STATE over a control connection. Baseline in
# the same run: the same device started without --detach, which never lowers its weight.
#   bench/nice.sh [build] [rounds]
# As root it runs the device as the test user velkotest (made when missing) through setpriv;
# as any other user, as that user. The panel is drawn on Qt's offscreen platform.
set -euo pipefail
build=${1:-build}
rounds=${2:-2000}
# The system's Python: one of root's own (pyenv, say) may be closed to the user.
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)
bin=$(cd "$build/bin" && pwd)
run=()
if [ "$(id -u)" = 0 ]; then
    id velkotest >/dev/null 2>&1 ||
        useradd --system --no-create-home --shell /usr/sbin/nologin velkotest
    run=(setpriv --reuid="$(id -u velkotest)" --regid="$(id -g velkotest)" --clear-groups --)
fi
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

measure() { # label, then the device's own options
    local label=$1
    shift
    local dir
    dir=$(mktemp -d /tmp/velko-nice-bench-XXXXXX)
    [ "${#run[@]}" = 0 ] || chown velkotest: "$dir"
    env QT_QPA_PLATFORM=offscreen HOME="$dir" XDG_RUNTIME_DIR="$dir" "${run[@]}" \
        setsid "$bin/velkopad-virtual" --on-demand "$@" --socket "$dir/v.sock" 2>/dev/null &
    env HOME="$dir" "${run[@]}" "$python" - "$dir/v.sock" "$rounds" "$label" <<'EOF'
import os, socket, statistics, struct, subprocess, sys, time
path, rounds, label = sys.argv[1], int(sys.argv[2]), sys.argv[3]

def connect(role):
    deadline = time.monotonic() + 10
    while True:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.connect(path)
            break
        except OSError:
            s.close()
            if time.monotonic() > deadline:
                sys.exit("no device at " + path)
            time.sleep(0.01)
    s.sendall(b"HELLO 1 " + role + b"\n")
    f = s.makefile("rb")
    if not f.readline().startswith(b"HELLO 1 DEVICE"):
        sys.exit("the device refused " + role.decode())
    return s, f

host, _ = connect(b"HOST")  # keeps the on-demand device up
pid = struct.unpack("3i", host.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12))[0]
time.sleep(4.5)
with open("/proc/%d/autogroup" % pid) as g:
    group = g.read().strip()
loops = [subprocess.Popen(["sh", "-c", "while :; do :; done"], start_new_session=True)
         for _ in range(2)]
time.sleep(0.5)
control, lines = connect(b"CONTROL")
times = []
for _ in range(rounds):
    t = time.perf_counter()
    control.sendall(b"PRESS F1\n")
    lines.readline()
    control.sendall(b"STATE\n")
    lines.readline()
    times.append((time.perf_counter() - t) * 1000)
for p in loops:
    p.kill()
times.sort()
print("%-34s %s; press+state over %d rounds: median %.2f, p99 %.2f, max %.2f ms" % (
    label, group, rounds, statistics.median(times), times[int(len(times) * 0.99) - 1],
    times[-1]))
EOF
    sleep 4 # the device ends on demand once the program is gone
    rm -rf "$dir"
}

measure "as the library starts it (--detach)" --detach
measure "never lowered (baseline)"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
