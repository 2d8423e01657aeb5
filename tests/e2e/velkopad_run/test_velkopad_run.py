# velkopad-run and velkopad-virtual --die-with-parent, with real processes and real kills:
# however the command or velkopad-run itself ends, no device process, socket, lock or folder is
# left, checked by process and by path.
#   VELKOPAD_RUN=... VELKOPAD_CTL=... VELKOPAD_VIRTUAL=... python3 -m pytest --noconftest FILE
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

import pytest

RUN = os.environ["VELKOPAD_RUN"]
CTL = os.environ["VELKOPAD_CTL"]
DEVICE = os.environ["VELKOPAD_VIRTUAL"]
# Generous: the machine is shared; nothing here is timed.
DEADLINE_S = 30


def eventually(condition, what):
    """Waits for condition to hold (a process ending, a file going), failing after the deadline."""
    end = time.monotonic() + DEADLINE_S
    while not condition():
        if time.monotonic() > end:
            pytest.fail(f"still not so after {DEADLINE_S} s: {what}")
        time.sleep(0.02)


def processes_naming(text):
    """The pids of live processes whose command line holds text."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmdline = f.read()
            with open(f"/proc/{entry}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if state != "Z" and text.encode() in cmdline:
            found.append(int(entry))
    return found


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def nothing_left(socket):
    folder = os.path.dirname(socket)
    return not os.path.lexists(folder) and not processes_naming(folder)


@pytest.fixture
def groups():
    """Process groups a test started: whatever a failing test left of them is killed."""
    started = []
    yield started
    for group in started:
        try:
            os.killpg(group, signal.SIGKILL)
        except ProcessLookupError:
            pass


@pytest.fixture
def env(tmp_path):
    """An environment without a device of the caller's, and a file the command reports to."""
    e = {k: v for k, v in os.environ.items() if k not in ("VELKO_SOCKET", "DISPLAY")}
    e["REPORT"] = str(tmp_path / "report")
    return e


# The command writes where its device is, then does what the case asks.
REPORT = 'printf "%s\\n%s\\n%s\\n" "$VELKO_SOCKET" "$XDG_RUNTIME_DIR" "$$" > "$REPORT.tmp"; mv "$REPORT.tmp" "$REPORT"; '


def read_report(env):
    with open(env["REPORT"]) as f:
        socket, runtime, pid = f.read().splitlines()
    return socket, runtime, int(pid)


@pytest.mark.parametrize(
    "script, status",
    [
        ("exit 0", 0),
        ("exit 3", 3),
        ("kill -TERM $$", 128 + signal.SIGTERM),
        ("kill -KILL $$", 128 + signal.SIGKILL),
        # The device answers while the command runs.
        (f'"{CTL}" state | grep -q "^kbd=1$"', 0),
    ],
)
def test_status_is_the_commands_and_nothing_is_left(env, script, status):
    done = subprocess.run([RUN, "--", "sh", "-c", REPORT + script], env=env, timeout=DEADLINE_S)
    assert done.returncode == status
    socket, _, _ = read_report(env)
    assert socket.endswith("/velkopad.sock")
    assert nothing_left(socket)


def test_a_command_that_cannot_run(env, tmp_path):
    assert subprocess.run([RUN, "--", "/nonexistent/velkopad"], env=env).returncode == 127
    assert subprocess.run([RUN, "--", "/dev/null"], env=env).returncode == 126
    # A wrong command line is told before anything starts.
    assert subprocess.run([RUN, "--keys-to", "nowhere", "--", "true"], env=env).returncode == 2
    assert subprocess.run([RUN], env=env).returncode == 2
    for args, said in [(["--nada"], 'opção desconhecida "--nada"'),
                       (["-x"], 'opção desconhecida "-x"'),
                       (["--keymap"], 'falta o valor de "--keymap"')]:
        done = subprocess.run([RUN, *args], env=env, capture_output=True, text=True)
        assert done.returncode == 2
        assert done.stderr == f"velkopad-run: {said} (velkopad-run --help)\n"
    # No device program beside it: said, and the command is not run.
    alone = tmp_path / "velkopad-run"
    alone.write_bytes(open(RUN, "rb").read())
    alone.chmod(0o755)
    done = subprocess.run([str(alone), "--", "sh", "-c", REPORT], env=env,
                          capture_output=True, text=True, timeout=DEADLINE_S)
    assert done.returncode == 125 and "não começou" in done.stderr
    assert not os.path.exists(env["REPORT"])


def test_runtime_folder_made_only_when_missing(env, tmp_path):
    env.pop("XDG_RUNTIME_DIR", None)
    subprocess.run([RUN, "--", "sh", "-c", REPORT + ': > "$XDG_RUNTIME_DIR/left-by-command"'],
                   env=env, check=True, timeout=DEADLINE_S)
    socket, runtime, _ = read_report(env)
    # Made for the command, private, and removed with what the command left in it.
    assert runtime == os.path.dirname(socket)
    assert nothing_left(socket)

    # The caller's own is kept, and holds the private folder; one too deep for a socket's
    # path gives way to /tmp.
    for own in [tempfile.mkdtemp(), str(tmp_path / ("deep" * 20))]:
        os.makedirs(own, mode=0o700, exist_ok=True)
        env["XDG_RUNTIME_DIR"] = own
        subprocess.run([RUN, "--", "sh", "-c", REPORT], env=env, check=True, timeout=DEADLINE_S)
        socket, runtime, _ = read_report(env)
        assert runtime == own
        assert os.path.dirname(os.path.dirname(socket)) == (own if len(own) < 60 else "/tmp")
        assert nothing_left(socket) and os.listdir(own) == []
        os.rmdir(own)


def start_and_wait(env, groups, *options):
    """velkopad-run with a command that reports and then sleeps, in a process group of its own."""
    run = subprocess.Popen([RUN, *options, "--", "sh", "-c", REPORT + "exec sleep 1000"],
                           env=env, start_new_session=True)
    groups.append(run.pid)
    eventually(lambda: os.path.exists(env["REPORT"]), "the command started")
    socket, _, command = read_report(env)
    assert os.path.exists(socket) and processes_naming(os.path.dirname(socket))
    return run, socket, command


@pytest.mark.parametrize("how", ["run", "group", "command"])
def test_sigkill(env, groups, how):
    run, socket, command = start_and_wait(env, groups)
    if how == "run":
        os.kill(run.pid, signal.SIGKILL)  # velkopad-run alone
    elif how == "group":
        os.killpg(run.pid, signal.SIGKILL)  # a CI timeout ending the job's process group
    else:
        os.kill(command, signal.SIGKILL)
    status = run.wait(timeout=DEADLINE_S)
    assert status == (-signal.SIGKILL if how != "command" else 128 + signal.SIGKILL)
    eventually(lambda: nothing_left(socket), "the device and its folder gone")
    eventually(lambda: not alive(command), "the command gone")


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP])
def test_stop_signal_goes_to_the_command(env, groups, sig):
    run, socket, command = start_and_wait(env, groups)
    os.kill(run.pid, sig)
    assert run.wait(timeout=DEADLINE_S) == 128 + sig
    assert nothing_left(socket) and not alive(command)


def test_artifacts_on_failure(env, tmp_path):
    keep = tmp_path / "kept"
    script = f'"{CTL}" press F1 && "{CTL}" run - <<EOF\nexpect line1=NUNCA within 50\nEOF'
    args = [RUN, "--artifacts", str(keep), "--artifacts-on-failure", "--", "sh", "-c", script]
    assert subprocess.run(args, env=env, timeout=DEADLINE_S).returncode == 6
    events = [json.loads(line) for line in (keep / "events.jsonl").read_text().splitlines()]
    assert any(e["type"] == "key" and e["name"] == "F1" for e in events)
    state = json.loads((keep / "state.json").read_text())
    assert state["kbd"] is True and state["line1"].strip() == ""
    assert (keep / "snapshot.png").read_bytes().startswith(b"\x89PNG\r\n\x1a\n")

    # On success nothing is kept.
    keep_ok = tmp_path / "kept-ok"
    args = [RUN, "--artifacts", str(keep_ok), "--artifacts-on-failure", "--", "true"]
    assert subprocess.run(args, env=env, timeout=DEADLINE_S).returncode == 0
    assert not keep_ok.exists()


def test_options_reach_the_device(env, tmp_path):
    keymap = tmp_path / "my-keys.json"
    keymap.write_text('{"F1": "z"}')
    script = f'"{CTL}" state | grep -qx keymap=my-keys.json && "{CTL}" state | grep -qx keysto=desktop'
    done = subprocess.run([RUN, "--keymap", str(keymap), "--keys-to", "desktop", "--",
                           "sh", "-c", script], env=env, timeout=DEADLINE_S,
                          stderr=subprocess.DEVNULL)
    assert done.returncode == 0


@pytest.mark.parametrize("value", ["", "x", "3x", "-4", "1", "70000", "99"])
def test_a_wrong_ready_descriptor_is_refused(env, tmp_path, value):
    """Not a number, negative, a standard one, out of range or not open: said, exit 2, and the
    device never listens."""
    socket = tmp_path / "velkopad.sock"
    done = subprocess.run([DEVICE, "--hidden", "--socket", str(socket), "--ready-fd", value],
                          env=env, capture_output=True, text=True, timeout=DEADLINE_S)
    assert done.returncode == 2
    assert done.stderr.startswith("velkopad-virtual: --ready-fd: ") and "descritor" in done.stderr
    assert not socket.exists()


def test_device_dies_with_its_parent(env, groups, tmp_path):
    """velkopad-virtual --die-with-parent, started by hand: its parent's SIGKILL ends it, and it
    removes its socket, lock and folder."""
    socket = str(tmp_path / "own" / "velkopad.sock")
    parent = subprocess.Popen(
        ["sh", "-c", f'"{DEVICE}" --hidden --die-with-parent --socket "{socket}" & wait'],
        env=env, start_new_session=True)
    groups.append(parent.pid)
    eventually(lambda: os.path.exists(socket), "the device listening")
    [device] = [pid for pid in processes_naming(socket) if pid != parent.pid]
    os.kill(parent.pid, signal.SIGKILL)
    parent.wait()
    eventually(lambda: not alive(device), "the device gone")
    eventually(lambda: not os.path.lexists(os.path.dirname(socket)), "its folder gone")


# A console program: its terminal in raw mode, it has the device's keys pressed (with "pin",
# the digits under the masked echo, as a PIN is asked for), then reads what its terminal got up
# to the Enter.
CONSOLE = r'''
import os, socket, subprocess, sys, tty
tty.setraw(0)
ctl = sys.argv[1]
if sys.argv[2] == "pin":
    host = socket.socket(socket.AF_UNIX)
    host.connect(os.environ["VELKO_SOCKET"])
    host.sendall(b"HELLO 1 HOST\nECHO 1 1\n")
    subprocess.run([ctl, "wait", "echoast=1"], check=True, stdout=subprocess.DEVNULL)
subprocess.run([ctl, "type", "12"], check=True)
subprocess.run([ctl, "press", "F1", "F8", "F16", "ENT"], check=True)
got = b""
while not got.endswith(b"\r"):
    got += os.read(0, 64)
os.write(1, b"read:" + got.hex().encode() + b"\r\n")
'''


@pytest.mark.parametrize("echo", ["plain", "pin"])
def test_keys_into_a_terminal(env, tmp_path, echo):
    console = tmp_path / "console.py"
    console.write_text(CONSOLE)
    keep = tmp_path / "kept"
    done = subprocess.run([RUN, "--pty", "--artifacts", str(keep), "--",
                           sys.executable, str(console), CTL, echo],
                          env=env, timeout=DEADLINE_S, capture_output=True)
    assert done.returncode == 0, done.stderr
    # Digits, F1's "a", Escape, Backspace as the terminal's erase, Enter as a return.
    expected = b"read:" + b"12a\x1b\x7f\r".hex().encode() + b"\r\n"
    assert done.stdout == expected
    assert (keep / "terminal.txt").read_bytes() == expected
    # The PIN reached the terminal whole, and the kept events still hide it.
    typed = [e for e in map(json.loads, (keep / "events.jsonl").read_text().splitlines())
             if e["type"] == "key" and e["source"] == "control"][:2]
    if echo == "pin":
        assert [(e["name"], e["text"], e.get("masked")) for e in typed] == [("*", "*", True)] * 2
    else:
        assert [(e["name"], e["text"]) for e in typed] == [("1", "1"), ("2", "2")]
