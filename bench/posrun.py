#!/usr/bin/python3
"""A private device per test, timed: `velkopad-run -- true` whole (the device's start and end
included) against `/bin/true` started the same way, with the CPU time of velkopad-run and all
it started beside the wall time; then `Device().state()` per call on one connection against
the same STATE as a bare line over a raw socket (the module's own cost is the difference);
then under --pty a key from PRESS to a console program's read, beside a control round trip.
Prints the load average before and after; asserts nothing.

    bench/posrun.py BUILD [runs] [calls]
"""
import os
import resource
import socket
import statistics
import subprocess
import sys
import time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 30
calls = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
import velkopad  # noqa: E402

run = os.path.join(build, "bin", "velkopad-run")
device = os.path.join(build, "bin", "velkopad-virtual")


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def whole(command):
    """Wall and CPU time (the process and every child it waited for), in ms."""
    cpu = children_cpu()
    start = time.perf_counter()
    subprocess.run(command, check=True, stdin=subprocess.DEVNULL)
    return (time.perf_counter() - start) * 1000, (children_cpu() - cpu) * 1000


def median_ms(values):
    return f"{statistics.median(values):7.2f} ms"


print(f"load average before: {os.getloadavg()[0]:.2f}")
env_runtime = os.environ.get("XDG_RUNTIME_DIR", "(none)")
print(f"velkopad-run -- true, {runs} runs alternating with /bin/true (XDG_RUNTIME_DIR {env_runtime})")
ours, base = [], []
for _ in range(runs):
    ours.append(whole([run, "--", "true"]))
    base.append(whole(["/bin/true"]))
print(f"  velkopad-run -- true  wall median {median_ms([w for w, _ in ours])}, "
      f"p90 {sorted(w for w, _ in ours)[int(runs * 0.9) - 1]:7.2f} ms, "
      f"CPU median {median_ms([c for _, c in ours])}")
print(f"  /bin/true (baseline)  wall median {median_ms([w for w, _ in base])}, "
      f"CPU median {median_ms([c for _, c in base])}")

# One device for the per-call figures, started as the plugin starts it.
from velkopad.pytest_plugin import PrivateDevice  # noqa: E402

private = PrivateDevice(device)
try:
    pad = velkopad.Device(private.socket)
    raw = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    raw.connect(private.socket)
    raw.sendall(b"HELLO 1 CONTROL\n")
    raw.recv(4096)

    def raw_state():
        raw.sendall(b"STATE\n")
        data = b""
        while not data.endswith(b"\n"):
            data += raw.recv(65536)

    for label, call in [("Device().state()", pad.state), ("raw STATE line (baseline)", raw_state)]:
        for _ in range(100):
            call()
        times = []
        cpu0 = time.process_time()
        for _ in range(calls):
            t = time.perf_counter()
            call()
            times.append((time.perf_counter() - t) * 1000)
        cpu = (time.process_time() - cpu0) * 1000 / calls
        times.sort()
        print(f"  {label:26} per call: p50 {times[len(times) // 2]:.3f} ms, "
              f"p99 {times[int(len(times) * 0.99)]:.3f} ms, this process's CPU {cpu:.3f} ms "
              f"({calls} calls, one connection)")
    pad.close()
    raw.close()
finally:
    private.stop()
# --pty: a key pressed over a control connection to its byte read from the terminal, beside
# the same PRESS's own round trip (its OK) on that connection. Measured inside the command.
CONSOLE = r"""
import os, socket, statistics, sys, time, tty
tty.setraw(0)
c = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
c.connect(os.environ["VELKO_SOCKET"])
c.sendall(b"HELLO 1 CONTROL\n"); c.recv(4096)
def ok():
    data = b""
    while not data.endswith(b"\n"):
        data += c.recv(4096)
keys, trips = [], []
for i in range(int(sys.argv[1])):
    t = time.perf_counter(); c.sendall(b"PRESS F1\n"); os.read(0, 16)
    keys.append((time.perf_counter() - t) * 1000); ok()
    t = time.perf_counter(); c.sendall(b"STATE\n"); ok()
    trips.append((time.perf_counter() - t) * 1000)
keys.sort(); trips.sort()
n = len(keys)
sys.stdout.write(f"  key to the program's read    p50 {keys[n // 2]:.3f} ms, p99 {keys[int(n * 0.99)]:.3f} ms\r\n"
                 f"  control round trip (baseline) p50 {trips[n // 2]:.3f} ms, p99 {trips[int(n * 0.99)]:.3f} ms\r\n")
"""
print(f"velkopad-run --pty: {calls // 4} keys, each from PRESS to the console program's read")
subprocess.run([run, "--pty", "--", sys.executable, "-c", CONSOLE, str(calls // 4)], check=True)
print(f"load average after: {os.getloadavg()[0]:.2f}")
