# The device in desktop mode on the harness's private Xvfb (conftest.py), under a window manager
# or none: its keys reach a plain X client exactly (ASCII, Shift, the keys without a character,
# and characters the display's keyboard map does not hold, typed on a borrowed key code that is
# emptied again afterwards), a terminal program reading its standard input, and a program that
# uses the device library once each, never twice, in desktop mode and back in program mode.
#
#   python3 -B -m pytest -rA test_desktop_keys.py --wm=WM --device=velkopad-virtual
#       --ctl=velkopad-ctl --key-client=desktop_keys_client
#       --library-program=desktop_keys_library_program
#
# WM: openbox or none.
import os
import subprocess
import time

import pytest
from windowtest import check, eventually, option, run

# A key map that puts characters the display's map lacks on two keys.
KEYMAP = '{"F28": "café€", "F29": "Ação!"}\n'
TYPED = ["a", "b", "c", " ", "1", "2", ",", "5", "0"]


class S:
    """What the steps find and hand on."""


def ctl(*args):
    # velkopad-ctl on the run's socket: its exit status and what it printed.
    done = subprocess.run([S.ctl, *args], capture_output=True, encoding="utf-8", errors="replace")
    return done.returncode, done.stdout


def ctl_ok(what, *args):
    status, _ = ctl(*args)
    return check(status == 0, "%s exited %d" % (what, status))


def lines_of(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def expect_lines(path, what, expected):
    # The file holds exactly these lines after "ready", once the last has come (at most 20 s);
    # a moment more for any that should not come.
    eventually(lambda: len(lines_of(path)) >= len(expected) + 1, 20)
    time.sleep(0.3)
    got = lines_of(path)
    check(got == ["ready"] + expected, "%s: expected %r, got %r" % (what, expected, got[1:]))


@pytest.fixture(scope="module")
def device(request, runtime, window_manager, processes):
    S.ctl = option(request, "--ctl")
    S.work = runtime
    keymap = os.path.join(runtime, "lab.json")
    with open(keymap, "w", encoding="utf-8") as f:
        f.write(KEYMAP)
    S.device_err = os.path.join(runtime, "device.err")
    with open(S.device_err, "w") as err:
        p = processes.spawn([option(request, "--device"), "--hidden", "--keys-to", "desktop", "--keymap", keymap,
                             "--socket", os.environ["VELKO_SOCKET"]], stderr=err)
    yield p
    processes.stop(p)


def test_device_starts_in_desktop_mode(request, device):
    S.client = option(request, "--key-client")
    S.library_program = option(request, "--library-program")
    status, _ = ctl("--wait", "10000", "state")
    if status != 0:
        raise RuntimeError("the device did not answer (velkopad-ctl exited %d)" % status)
    check(ctl("keys-to")[1].strip() == "desktop", "keys-to does not say desktop")
    state = ctl("state")[1].splitlines()
    check("keysvia=xtest" in state, "state: %s" % [line for line in state if "keys" in line])


def test_a_plain_x_client_gets_typed_text(processes):
    S.client_out = os.path.join(S.work, "client.out")
    with open(S.client_out, "w") as out:
        S.client_process = processes.spawn([S.client], stdout=out)
    check(eventually(lambda: len(lines_of(S.client_out)) >= 1, 20), "key_client never got the focus")
    ctl_ok("type", "type", "abc 12,50")
    expect_lines(S.client_out, "type", TYPED)


def test_the_client_gets_keys_without_a_character_and_characters_the_map_lacks():
    ctl_ok("press", "press", "F8", "F16", "F24", "F32", "ENT", "F28", "F29")
    expect_lines(S.client_out, "press",
                 TYPED + ["<Escape>", "<BackSpace>", "<Tab>", "<Return>", "<Return>", "c", "a", "f", "é", "€",
                          "A", "ç", "ã", "o", "!"])


def test_the_borrowed_key_code_is_emptied_again(processes):
    # é (0xe9) had no key of its own on the display: its borrowed key code is empty again after
    # a second without use.
    check(eventually(lambda: run(S.client, "--holds", "e9").strip() == "0", 5),
          "the borrowed key code still holds é")
    processes.stop(S.client_process)


def test_a_terminal_program_reads_the_typed_line(processes):
    # Cooked: the line comes with Enter.
    term_out = os.path.join(S.work, "term.out")
    terminal = processes.spawn(["xterm", "-T", "termreader", "-e", "sh", "-c",
                                'head -n 1 >"$0.part" && mv "$0.part" "$0"', term_out],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def focused():
        if not run("xdotool", "search", "--name", "^termreader$").split():
            return False
        run("xdotool", "search", "--name", "^termreader$", "windowfocus")
        return run("xdotool", "getwindowfocus", "getwindowname").strip() == "termreader"

    check(eventually(focused, 20), "the terminal never got the focus")
    check(ctl("type", "abc 12,50")[0] == 0 and ctl("press", "ENT")[0] == 0, "typing into the terminal failed")
    eventually(lambda: os.path.exists(term_out), 10)
    try:
        with open(term_out, "rb") as f:
            read = f.read()
    except FileNotFoundError:
        read = None
    check(read is not None and read.rstrip(b"\n") == b"abc 12,50", "terminal read %r" % read)
    processes.stop(terminal)


def test_a_library_program_gets_each_key_once_in_desktop_mode(processes):
    S.library_out = os.path.join(S.work, "library.out")
    with open(S.library_out, "w") as out, open(os.path.join(S.work, "library.err"), "w") as err:
        processes.spawn([S.library_program], stdout=out, stderr=err,
                        env=dict(os.environ, QT_QPA_PLATFORM="xcb"))
    check(eventually(lambda: len(lines_of(S.library_out)) >= 1, 20), "library_program never got the focus")
    check(ctl("wait", "--timeout", "10000", "hosts=1")[0] == 0, "library_program did not connect")
    ctl_ok("type", "type", "abc")
    expect_lines(S.library_out, "desktop mode, library program", ["a", "b", "c"])


def test_the_library_program_gets_each_key_once_in_program_mode():
    ctl_ok("keys-to program", "keys-to", "program")
    check("keysvia=" in ctl("state")[1].splitlines(), "program mode still has a way to the desktop")
    ctl_ok("type", "type", "de")
    expect_lines(S.library_out, "program mode, library program", ["a", "b", "c", "d", "e"])


def test_back_in_desktop_mode_the_switch_is_an_event():
    ctl_ok("keys-to desktop", "keys-to", "desktop")
    ctl_ok("press", "press", "F6")
    expect_lines(S.library_out, "desktop mode again", ["a", "b", "c", "d", "e", "f"])
    check('"name":"keysto","value":"program"' in ctl("events")[1], "no keysto switch event")


def test_the_device_said_nothing_else():
    with open(S.device_err, encoding="utf-8", errors="replace") as f:
        said = f.read()
    others = [line for line in said.splitlines() if line and not line.startswith("velkopad-virtual: ")]
    check(not others, "the device said: %s" % said)
