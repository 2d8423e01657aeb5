# The device in desktop mode when its X display misbehaves, on the harness's private Xvfb
# (conftest.py) with no window manager:
#   - a client that reads nothing for 2 s gets every character typed on borrowed key codes
#     (32 characters the display's map lacks, more than it has empty key codes), since a
#     borrowed code is neither emptied nor reused while a key typed on it may be unread;
#   - a stopped X server (SIGSTOP) holds no control connection: the device answers others, the
#     keys fail within a bounded time and say why (keysfault=stalled), and type again once it
#     runs;
#   - a killed X server, idle or mid-typing, leaves the device running and saying so (stderr,
#     keysfault=gone), typing nothing until a display answers on its number again;
#   - a device killed with SIGKILL while it holds borrowed key codes leaves them marked on the
#     display, and the next device empties them.
#
#   python3 -B -m pytest -rA test_display_faults.py --wm=none --device=velkopad-virtual
#       --ctl=velkopad-ctl --key-client=desktop_keys_client
import json
import os
import signal
import subprocess

import pytest
from windowtest import check, eventually, option

FIRST = "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏ"
SECOND = "ÐÑÒÓÔÕÖØÙÚÛÜÝÞßà"


class S:
    """What the steps find and hand on."""


def ctl(*args):
    done = subprocess.run([S.ctl, *args], capture_output=True, encoding="utf-8", errors="replace")
    return done.returncode, done.stdout, done.stderr


def state():
    status, out, _ = ctl("state")
    return dict(line.split("=", 1) for line in out.splitlines() if "=" in line) if status == 0 else None


def field_is(name, value):
    return lambda: (state() or {}).get(name) == value


def lines_of(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def said():
    with open(S.device_err, encoding="utf-8", errors="replace") as f:
        return f.read()


def start_device(processes, err_name):
    S.device_err = os.path.join(S.work, err_name)
    with open(S.device_err, "w") as err:
        S.device = processes.spawn([S.device_program, "--hidden", "--keys-to", "desktop", "--keymap", S.keymap,
                                    "--socket", os.environ["VELKO_SOCKET"]], stderr=err)
    if not eventually(field_is("keysvia", "xtest"), 20):
        raise RuntimeError("the device did not open the display: %s" % said())


def start_client(processes, name, *args):
    out = os.path.join(S.work, name)
    with open(out, "w") as f:
        p = processes.spawn([S.client, *args], stdout=f)
    if not eventually(lambda: lines_of(out)[:1] == ["ready"], 20):
        raise RuntimeError("%s never got the focus" % name)
    return p, out


def x_server(processes):
    # The harness's server: Xvfb itself, or the script that becomes it.
    for p in processes.started:
        if os.path.basename(str(p.args[0])) in ("Xvfb", "xvfb-server"):
            return p
    raise RuntimeError("no X server among the harness's processes")


def restart_x(processes):
    # Another server on the same display number, as a desktop's comes back.
    S.x = processes.spawn(["Xvfb", S.display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    answers = lambda: subprocess.run(["xdpyinfo"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL).returncode == 0
    if not eventually(answers, 20):
        raise RuntimeError("Xvfb did not start again on " + S.display)


@pytest.fixture(scope="module")
def session(request, runtime, window_manager, processes):
    S.ctl = option(request, "--ctl")
    S.client = option(request, "--key-client")
    S.device_program = option(request, "--device")
    S.work = runtime
    S.display = os.environ["DISPLAY"]
    S.x = x_server(processes)
    S.keymap = os.path.join(runtime, "latin.json")
    with open(S.keymap, "w", encoding="utf-8") as f:
        json.dump({"F27": FIRST, "F28": SECOND}, f)
    yield


def test_a_client_stalled_two_seconds_gets_every_borrowed_character(session, processes):
    start_device(processes, "device.err")
    client, out = start_client(processes, "stalled.out", "--stall", "2000")
    status, _, err = ctl("press", "F27", "F28")
    check(status == 0, "press exited %d: %s" % (status, err))
    want = list(FIRST + SECOND)
    eventually(lambda: len(lines_of(out)) >= len(want) + 1, 20)
    got = lines_of(out)[1:]
    right = sum(1 for a, b in zip(got, want) if a == b)
    print("characters right under a client stalled 2 s: %d of %d" % (right, len(want)))
    check(got == want, "the stalled client got %r" % got)
    processes.stop(client)


def test_a_stopped_x_server_holds_no_control_connection(processes):
    client, out = start_client(processes, "stopped.out")
    os.kill(S.x.pid, signal.SIGSTOP)
    try:
        typing = subprocess.Popen([S.ctl, "type", "abc"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  encoding="utf-8")
        # Answered while the keys wait on the stopped server.
        status, out_state, _ = ctl("state")
        check(status == 0, "state exited %d while the X server was stopped" % status)
        try:
            typed_status = typing.wait(20)
            typed_err = typing.stderr.read()
        except subprocess.TimeoutExpired:
            typing.kill()
            typed_status, typed_err = None, "no answer"
        check(typed_status == 1 and "não responde" in typed_err,
              "type under a stopped X server: %s %s" % (typed_status, typed_err))
        check(field_is("keysfault", "stalled")(), "keysfault: %s" % (state() or {}).get("keysfault"))
        status, _, err = ctl("press", "F1")
        check(status == 1 and "não responde" in err, "press while stalled: %d %s" % (status, err))
    finally:
        os.kill(S.x.pid, signal.SIGCONT)
    check(eventually(field_is("keysfault", ""), 10), "keysfault did not clear once the server ran")
    status, _, err = ctl("type", "de")
    check(status == 0, "type once the server ran: %d %s" % (status, err))
    # A last key after them: the device types in order, so a key of the failed command that
    # came late would come before it.
    status, _, err = ctl("type", "f")
    check(status == 0, "type after them: %d %s" % (status, err))
    eventually(lambda: len(lines_of(out)) >= 4, 10)
    check(lines_of(out)[1:] == ["d", "e", "f"], "the client got %r (keys of a failed command came late?)"
          % lines_of(out)[1:])
    processes.stop(client)


def test_a_killed_x_server_leaves_the_device_answering(processes):
    # Idle: the device sees it go at once.
    os.kill(S.x.pid, signal.SIGKILL)
    S.x.wait()
    status, _, err = ctl("wait", "--timeout", "10000", "keysfault=gone")
    check(status == 0, "keysfault=gone never came: %d %s" % (status, err))
    check(S.device.poll() is None, "the device ended (%s): %s" % (S.device.poll(), said()))
    check("fechou" in said(), "the device did not say the display went: %r" % said())
    status, _, err = ctl("type", "a")
    check(status == 1, "type with no display exited %d" % status)
    # Back: the next key opens it; then killed mid-typing.
    restart_x(processes)
    client, out = start_client(processes, "back.out")
    status, _, err = ctl("type", "abc")
    check(status == 0, "type once the display was back: %d %s" % (status, err))
    check(field_is("keysfault", "")(), "keysfault did not clear once the display was back")
    typing = subprocess.Popen([S.ctl, "type", "x" * 200], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    eventually(lambda: len(lines_of(out)) >= 10, 10)
    os.kill(S.x.pid, signal.SIGKILL)
    S.x.wait()
    typing.wait(20)
    check(eventually(field_is("keysfault", "gone"), 10), "keysfault=gone never came mid-typing")
    check(S.device.poll() is None, "the device ended mid-typing (%s): %s" % (S.device.poll(), said()))
    processes.stop(client)
    restart_x(processes)


def test_codes_a_killed_device_held_are_emptied_by_the_next(processes):
    # A client stays connected, as a desktop's do: Xvfb resets its keyboard map once its last
    # client goes.
    client, _ = start_client(processes, "last.out")
    ctl("press", "F27")
    holds = lambda: subprocess.run([S.client, "--holds", "c0"], capture_output=True, text=True).stdout.strip()
    check(holds() == "1", "À is not on a borrowed key code: %r" % holds())
    os.kill(S.device.pid, signal.SIGKILL)
    S.device.wait()
    check(holds() == "1", "À's key code was emptied with no one to empty it")
    start_device(processes, "next.err")
    check(eventually(lambda: holds() == "0", 10), "the next device left À's key code as it was")
    check("esvaziados" in said(), "the next device did not say it emptied key codes: %r" % said())
    processes.stop(client)
