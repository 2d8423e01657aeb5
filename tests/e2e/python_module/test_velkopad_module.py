# The Python module velkopad (vp here: the fixture holds the name) against a real hidden device (the plugin's velkopad fixture: a
# device of each test's own): each call's effect, each refusal's exception and code (those of
# velkopad-ctl --json and its exit statuses), a device out of reach, a wait that runs out or
# that the device refuses, the events iterator across a "lost" line, and the
# plugin's terminal and device, closed or failing to start, leaving no descriptor open.
#   PYTHONPATH=python VELKOPAD_VIRTUAL=... python3 -m pytest -p velkopad.pytest_plugin FILE
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

import pytest

import velkopad as vp
from velkopad.pytest_plugin import PrivateDevice, Terminal


def test_calls_reach_the_device(velkopad, tmp_path):
    velkopad.press("F1", "ent")
    velkopad.type("ab\n")
    state = velkopad.state()
    assert state["covered"] == 4 and "F1" not in state["uncovered"] and state["kbd"] is True
    keys = [e for e in velkopad.events() if e["type"] == "key"]
    assert [e["text"] for e in keys] == ["a", "\r", "a", "b", "\r"]
    assert velkopad.last_seq() == keys[-1]["seq"]

    velkopad.unplug()
    assert velkopad.state()["plugged"] is False
    velkopad.plug()
    velkopad.keys_to("program")
    velkopad.reset()
    state = velkopad.state()
    assert state["plugged"] is True and state["covered"] == 0 and state["line1"].strip() == ""

    png = velkopad.snapshot(tmp_path / "pad.png", scale=2)
    assert png.startswith(b"\x89PNG") and (tmp_path / "pad.png").read_bytes() == png


# Each call the device (or the module, before sending) refuses: its exception and code.
REFUSALS = [
    ("unknown key", lambda d: d.press("F99"), vp.UsageError, "usage"),
    ("no key", lambda d: d.press(), vp.UsageError, "usage"),
    ("PIN pad off", lambda d: d.press("PIN1"), vp.Refused, "refused"),
    ("no key sends it", lambda d: d.type("@"), vp.Refused, "refused"),
    ("not Windows-1252", lambda d: d.type("\u65e5"), vp.Refused, "refused"),
    ("text too long", lambda d: d.type("1" * 1025), vp.UsageError, "usage"),
    ("reader off", lambda d: d.swipe(sample="completo"), vp.Refused, "refused"),
    ("bad read, reader off", lambda d: d.badread(), vp.Refused, "refused"),
    ("bad track", lambda d: d.swipe(track2="12AB"), vp.Refused, "refused"),
    ("no card", lambda d: d.swipe(), vp.UsageError, "usage"),
    ("sample and track", lambda d: d.swipe("completo", track2="1"), vp.UsageError, "usage"),
    ("unknown sample", lambda d: d.swipe(sample="ouro"), vp.UsageError, "usage"),
    ("unknown mode", lambda d: d.keys_to("terminal"), vp.UsageError, "usage"),
    ("no condition", lambda d: d.wait(), vp.UsageError, "usage"),
    ("no condition at all", lambda d: d.wait("kbd"), vp.UsageError, "usage"),
    ("unknown field", lambda d: d.wait("saldo=1", timeout=1), vp.UsageError, "usage"),
    ("bad expression", lambda d: d.wait("line1~(", timeout=1), vp.UsageError, "usage"),
    ("bad scale", lambda d: d.snapshot(scale=9), vp.UsageError, "usage"),
]


@pytest.mark.parametrize("call, error, code", [r[1:] for r in REFUSALS],
                         ids=[r[0] for r in REFUSALS])
def test_refusals(velkopad, call, error, code):
    with pytest.raises(error) as raised:
        call(velkopad)
    assert (raised.value.code, raised.value.status) == (code, {"usage": 2, "refused": 1}[code])
    # Nothing was pressed or read, and the connection goes on.
    state = velkopad.state()
    assert state["covered"] == 0 and state["swipes"] == 0


def test_no_device_and_busy(velkopad, tmp_path):
    with pytest.raises(vp.NoDevice) as raised:
        vp.Device(socket=str(tmp_path / "nothing.sock"))
    assert (raised.value.code, raised.value.status) == ("no_device", 3)
    # The device keeps room for 32 control connections: ours is one of them.
    others = [vp.Device(velkopad.socket) for _ in range(31)]
    with pytest.raises(vp.Busy) as raised:
        vp.Device(velkopad.socket)
    assert (raised.value.code, raised.value.status) == ("busy", 4)
    for other in others:
        other.close()
    assert velkopad.state()["kbd"] is True


NOBODY = 65534
LISTEN = ("import socket, sys\n"
          "s = socket.socket(socket.AF_UNIX)\n"
          "s.bind(sys.argv[1]); s.listen(8)\n"
          "print('ready', flush=True)\n"
          "sys.stdin.read()\n")
CONNECT = ("import sys, velkopad\n"
           "try:\n"
           "    velkopad.Device(sys.argv[1])\n"
           "except velkopad.VelkopadError as e:\n"
           "    print(type(e).__name__, e.code, e.status)\n")


def listening(folder, user=None):
    """A socket in folder that accepts connections and answers nothing, as user."""
    path = os.path.join(folder, "velkopad.sock")
    server = subprocess.Popen([sys.executable, "-c", LISTEN, path], user=user,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert server.stdout.readline() == "ready\n"
    return server, path


# A device this user may not reach is no missing device: another user's (nothing is said to
# it), and one whose socket or folder this user may not open.
@pytest.mark.skipif(os.geteuid() != 0, reason="needs root to be two users")
@pytest.mark.parametrize("case", ["another_user", "permission_denied"])
def test_device_out_of_reach(case):
    folder = tempfile.mkdtemp(prefix="vp-")  # 0700: only its owner reaches the socket
    try:
        if case == "another_user":
            os.chmod(folder, 0o777)
            server, path = listening(folder, user=NOBODY)
            with pytest.raises(vp.AnotherUser) as raised:
                vp.Device(path)
            told = f"{type(raised.value).__name__} {raised.value.code} {raised.value.status}"
        else:
            server, path = listening(folder)
            env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(vp.__file__)))
            told = subprocess.run([sys.executable, "-B", "-c", CONNECT, path], user=NOBODY,
                                  env=env, cwd="/", capture_output=True, text=True,
                                  timeout=60).stdout.strip()
        assert told == {"another_user": "AnotherUser another_user 1",
                        "permission_denied": "PermissionDenied permission_denied 1"}[case]
        server.stdin.close()
        server.wait(timeout=30)
    finally:
        shutil.rmtree(folder)


def test_wait(velkopad):
    since = velkopad.last_seq() + 1
    velkopad.press("F2")
    # From an event number on, a state already past holds.
    assert velkopad.wait("event=key", "covered=1", since=since, timeout=5)["covered"] == 1
    with pytest.raises(vp.WaitTimeout) as raised:
        velkopad.wait("line1=NUNCA", timeout=0.05)
    assert raised.value.code == "timeout" and raised.value.status == 5
    # It carries the last state.
    assert raised.value.state["covered"] == 1
    assert "line1=NUNCA" in str(raised.value)
    # A since past the next event is a wrong since.
    with pytest.raises(vp.UsageError) as raised:
        velkopad.wait("event=key", since=velkopad.last_seq() + 2)
    assert (raised.value.code, raised.value.status) == ("usage", 2)


def test_wait_without_room(velkopad):
    # Waits whose expressions fill the device's memory for waits: one more is told to come
    # back later, and those waiting go on until their conditions hold.
    many = ["covered~^1$"] * 32
    waiters = [vp.Device(velkopad.socket) for _ in range(3)]
    results = []

    def wait_on(waiter):
        while True:
            try:
                results.append(waiter.wait(*many, timeout=60))
                return
            except vp.NoRoom:  # the probe below held the room a moment: once more
                time.sleep(0.01)

    threads = [threading.Thread(target=wait_on, args=(w,), daemon=True) for w in waiters]
    for thread in threads:
        thread.start()
    end = time.monotonic() + 30
    while True:
        try:
            velkopad.wait(*many, timeout=0)
        except vp.WaitTimeout:  # room still left: the others are not all waiting yet
            assert time.monotonic() < end, "the waits never filled the device's memory"
            time.sleep(0.01)
            continue
        except vp.NoRoom as error:
            assert (error.code, error.status) == ("no_room", 4)
            break
    velkopad.press("F1")
    for thread in threads:
        thread.join(timeout=30)
    assert [state["covered"] for state in results] == [1, 1, 1]
    for waiter in waiters:
        waiter.close()


def test_events_across_a_lost_line(velkopad):
    follow = velkopad.events(since=1, follow=True)
    velkopad.press("F1")
    seen = [next(follow)["seq"]]
    # More events than the device keeps for a reader that does not read (its ring, its buffer
    # and the socket's): the reader is told how many it lost, then reads on.
    for _ in range(10):
        velkopad.type("1" * 1024)
    last = velkopad.last_seq()
    lost = []
    for event in follow:
        if event["type"] == "lost":
            lost.append(event["count"])
            continue
        seen.append(event["seq"])
        if event["seq"] == last:
            break
    follow.close()
    assert len(lost) == 1 and lost[0] > 0
    assert seen == sorted(seen) and len(seen) + lost[0] == last
    # A wait from a number the device no longer keeps fails at once.
    with pytest.raises(vp.Lost) as raised:
        velkopad.wait("event=key", since=1)
    assert (raised.value.code, raised.value.status) == ("lost", 7)


def test_default_socket(monkeypatch, tmp_path):
    monkeypatch.setenv("VELKO_SOCKET", "/x/y.sock")
    assert vp.default_socket() == "/x/y.sock"
    monkeypatch.delenv("VELKO_SOCKET")
    runtime = tmp_path / "run"
    runtime.mkdir(mode=0o700)
    monkeypatch.setenv("XDG_RUNTIME_DIR", str(runtime))
    assert vp.default_socket() == f"{runtime}/tstvelkowin/velkopad.sock"
    runtime.chmod(0o777)
    assert re.fullmatch(r"(/tmp/tstvelkowin-\d+|.*/\.tstvelkowin)/velkopad\.sock",
                        vp.default_socket())


def eventually(condition, seconds=30):
    """Waits for condition to hold, checking it again and again; fails past the deadline."""
    end = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < end, "not so in time"
        time.sleep(0.01)


def test_program_on_a_terminal(velkopad, velkopad_run, tmp_path):
    console = tmp_path / "console.py"
    console.write_text(
        "import os, sys, tty\n"
        "tty.setraw(0)\n"
        "os.write(1, b'PIN? ')\n"
        "got = b''\n"
        "while not got.endswith(b'\\r'):\n"
        "    got += os.read(0, 64)\n"
        "os.write(1, b'read:' + got.hex().encode() + b'\\r\\n')\n")
    program = velkopad_run(sys.executable, str(console), pty=True)
    # A program of the device library turns the masked echo on, as one asking for a PIN does:
    # the events hide the digits, the terminal still gets them.
    host = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    host.connect(velkopad.socket)
    host.sendall(b"HELLO 1 HOST\nECHO 1 1\n")
    velkopad.wait("echoast=1", timeout=10)
    # Keys pressed once the program asks, as a person would.
    eventually(lambda: b"PIN? " in program.output())
    velkopad.type("4321")
    velkopad.press("F8", "F16", "ENT")
    assert program.wait(timeout=10) == 0
    eventually(lambda: program.output().endswith(b"\r\n"))
    assert program.output() == b"PIN? read:" + b"4321\x1b\x7f\r".hex().encode() + b"\r\n"
    host.close()
    typed = [e["text"] for e in velkopad.events() if e["type"] == "key"]
    assert typed == ["*", "*", "*", "*", "\x1b", "\b", "\r"]


def open_descriptors():
    return sorted(os.listdir("/proc/self/fd"))


# The plugin's terminal and device on their way out, ended or failed: none leaves a descriptor
# open (a program that cannot start, on a terminal or as the device; a terminal closed).
def terminal_closed(velkopad, velkopad_run):
    terminal = Terminal(velkopad.socket)
    terminal.start()
    terminal.close()
    return terminal  # still held: what it holds is closed, not collected


LEAKS = [
    ("terminal closed", terminal_closed),
    ("program on a terminal not started",
     lambda d, run: pytest.raises(FileNotFoundError, run, "/nonexistent/pos", pty=True)),
    ("device not started",
     lambda d, run: pytest.raises(FileNotFoundError, PrivateDevice, "/nonexistent/velkopad")),
]


@pytest.mark.parametrize("case", [r[1] for r in LEAKS], ids=[r[0] for r in LEAKS])
def test_no_descriptor_left(velkopad, velkopad_run, case):
    velkopad.state()  # the fixture's own connection, made before counting
    before = open_descriptors()
    kept = case(velkopad, velkopad_run)
    assert open_descriptors() == before, kept
