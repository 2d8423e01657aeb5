# The harness of the window tests (device_window/, tool_windows/, program/, wayland/,
# desktop_keys/): each test file is a run of the tool (or of the device) whose steps are test
# functions, run in order, on a private desktop session made of fixtures, each stopped and
# cleaned up however the run ends:
#
#   runtime         a private runtime folder (0700; the device's socket in it) and the
#                   environment the programs share; at the end the devices whose environment
#                   names this run's socket are stopped (the device the library starts leaves
#                   the tool's session) and the folder removed
#   xvfb            a private Xvfb at --size on a display number the server picks and claims
#                   itself (scripts/xvfb-server), never shared with another run
#   session_bus     a private D-Bus session (which xfwm4 and GNOME's compositor keep their
#                   settings on, and the accessibility bus runs on)
#   window_manager  --wm: openbox, xfwm4, mutter (GNOME's compositor as an X11 window manager),
#                   kwin (kwin_x11, if installed) or none, waited for until it manages the display
#   a11y_bus        the accessibility bus, up before the programs start so they register on it
#   recording       with --dropin, the recording device library in front of the tool's own
#   tool            the tool (--tool) started on all that
#   wayland_session --mode: weston or GNOME's compositor, with or without Xwayland (wayland/)
#
# Every process the harness starts runs in a process group of its own, stopped at the end, and
# is told by the kernel to end should the harness itself be killed (PR_SET_PDEATHSIG); a watcher
# outside those groups ends them and removes the runtime folder and a compositor's stale display
# files should the harness end without its clean-up (SIGKILL), so a test killed by a timeout
# leaves nothing running. The steps share what they find through the
# module's globals, as one script would; a step whose checks fail lets the next steps run (the
# run's state is sound), a step that breaks (a wait that runs out, an error) skips the rest, each
# skip naming it. check() counts as a soft assertion of the step that makes it: every failed one
# is listed when the step ends.
#
# Run by CTest as python3 -B -m pytest -rA FILE --tool=... [options]; a step's name and its failed
# checks are in the output.
import ctypes
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import pytest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import windowtest  # noqa: E402

PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def pytest_addoption(parser):
    group = parser.getgroup("velko", "the window tests' session")
    group.addoption("--tool", help="the tool's program (TstVelkoWin)")
    group.addoption("--ctl", help="velkopad-ctl")
    group.addoption("--device", help="velkopad-virtual, started by the test itself (desktop_keys/)")
    group.addoption("--key-client", help="the plain X client that records its keys (desktop_keys/)")
    group.addoption("--library-program", help="the program that uses the device library (desktop_keys/)")
    group.addoption("--dropin", help="a folder put first in LD_LIBRARY_PATH (the recording library)")
    group.addoption("--size", default="1024x768", help="the screen, WIDTHxHEIGHT")
    group.addoption("--wm", default="openbox", help="openbox, xfwm4, mutter, kwin or none")
    group.addoption("--mode", default="", help="the Wayland session (wayland/)")
    group.addoption("--shots", default="", help="a folder for screenshots")


# --- processes -----------------------------------------------------------------------------


def _dies_with_harness():
    # In the child, before exec: SIGKILL when the harness ends, however it ends.
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


# The watcher: a process of its own session, outside every group the harness starts, that
# reads what the harness tells it ("group N", "stopped N", "path FOLDER", "xdisplay N") on a pipe
# only the harness holds. When the pipe closes (the harness ended, however: killed with SIGKILL
# too), it kills those groups (the daemons' own children among them, which no death signal
# reaches), then removes those folders (the runtime folder) and the files of those displays
# whose lock names a process no longer running.
WATCHER = r"""
import os, shutil, signal, sys, time
groups, paths, displays = [], [], []
for line in sys.stdin:
    kind, _, value = line.rstrip("\n").partition(" ")
    if kind == "stopped" and value in groups:
        groups.remove(value)  # its number may go to another group from now on
    elif kind in ("group", "path", "xdisplay"):
        {"group": groups, "path": paths, "xdisplay": displays}[kind].append(value)
for g in groups:
    try:
        os.killpg(int(g), signal.SIGKILL)
    except OSError:
        pass
def running(pid):
    # Not gone, and not a zombie waiting to be reaped either.
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rpartition(")")[2].split()[0] != "Z"
    except (OSError, IndexError):
        return False
for p in paths:
    shutil.rmtree(p, ignore_errors=True)
# An X display a compositor's Xwayland held: its files go only when its lock file still names
# a process that is no longer running, so a display that another server holds now is never
# touched. A server that ends normally removes them itself.
for n in displays:
    lock, sock = "/tmp/.X%s-lock" % n, "/tmp/.X11-unix/X%s" % n
    try:
        with open(lock) as f:
            pid = int(f.read().strip() or 0)
    except (OSError, ValueError):
        continue
    for _ in range(50):
        if not running(pid):
            break
        time.sleep(0.1)
    if pid and running(pid):
        continue
    for path in (sock, lock):
        try:
            os.unlink(path)
        except OSError:
            pass
"""
_watcher = []


def watch(kind, value):
    if not _watcher:
        _watcher.append(subprocess.Popen([sys.executable, "-B", "-c", WATCHER], stdin=subprocess.PIPE, text=True,
                                         start_new_session=True, stdout=subprocess.DEVNULL))
    _watcher[0].stdin.write("%s %s\n" % (kind, value))
    _watcher[0].stdin.flush()


class Processes:
    """What the harness started, each in a process group of its own, stopped in reverse order."""

    def __init__(self):
        self.started = []

    def spawn(self, args, **kwargs):
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        p = subprocess.Popen(args, start_new_session=True, preexec_fn=_dies_with_harness, **kwargs)
        watch("group", p.pid)
        self.started.append(p)
        return p

    def stop(self, p, grace=5):
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(p.pid, sig)
            except (ProcessLookupError, PermissionError):
                pass
            try:
                p.wait(grace)
                break
            except subprocess.TimeoutExpired:
                continue
        # The group's other members, should the leader have gone first.
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        watch("stopped", p.pid)

    def stop_all(self):
        while self.started:
            self.stop(self.started.pop())


@pytest.fixture(scope="module")
def processes():
    procs = Processes()
    yield procs
    procs.stop_all()


def wait_until(what, probe, timeout, log=None):
    end = time.time() + timeout
    while time.time() < end:
        if probe():
            return
        time.sleep(0.1)
    said = ""
    if log and os.path.exists(log):
        with open(log, errors="replace") as f:
            said = ":\n" + f.read()
    raise RuntimeError("%s did not come up%s" % (what, said))


# --- the session ---------------------------------------------------------------------------


def _our_devices(socket):
    # The processes whose environment names this run's socket.
    wanted = ("VELKO_SOCKET=" + socket).encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                if wanted in f.read().split(b"\0"):
                    yield int(entry)
        except OSError:
            pass


@pytest.fixture(scope="module")
def runtime(request):
    saved = dict(os.environ)
    work = tempfile.mkdtemp(prefix="velko-window-test-")
    os.chmod(work, 0o700)
    watch("path", work)
    os.environ["XDG_RUNTIME_DIR"] = work
    os.environ["VELKO_SOCKET"] = os.path.join(work, "velkopad.sock")
    os.environ["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    os.environ.pop("QT_QPA_PLATFORM", None)
    yield work
    for pid in list(_our_devices(os.environ["VELKO_SOCKET"])):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    os.environ.clear()
    os.environ.update(saved)
    shutil.rmtree(work, ignore_errors=True)


XVFB_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "xvfb-server")


@pytest.fixture(scope="module")
def xvfb(request, runtime, processes):
    # The server picks a free number itself and claims it by binding the display's socket
    # (scripts/xvfb-server), so two runs started at once never share a number. It writes no
    # lock file and removes its socket when stopped: nothing of a display is touched here.
    size = request.config.getoption("--size")
    server = processes.spawn([XVFB_SERVER, size], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    number = b""
    if select.select([server.stdout], [], [], 60)[0]:
        number = server.stdout.readline().strip()
    server.stdout.close()
    if not number.isdigit():
        processes.stop(server)
        raise RuntimeError("Xvfb did not start")
    display = ":" + number.decode()
    os.environ["DISPLAY"] = display
    yield display
    processes.stop(server)


@pytest.fixture(scope="module")
def session_bus(runtime, processes):
    path = os.path.join(runtime, "bus")
    processes.spawn(["dbus-daemon", "--session", "--nofork", "--address=unix:path=" + path],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_until("the D-Bus session", lambda: os.path.exists(path), 10)
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + path
    yield os.environ["DBUS_SESSION_BUS_ADDRESS"]


def _managed():
    out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout
    return "window id" in out


WINDOW_MANAGERS = {
    "openbox": ["openbox", "--sm-disable"],
    "xfwm4": ["xfwm4", "--compositor=off", "--sm-client-disable"],
    "mutter": ["mutter", "--x11", "--replace", "--sm-disable"],
    # Without compositing, which needs OpenGL.
    "kwin": ["env", "KWIN_COMPOSE=N", "kwin_x11", "--replace"],
}


@pytest.fixture(scope="module")
def window_manager(request, xvfb, session_bus, runtime, processes):
    name = request.config.getoption("--wm")
    if name == "none":
        yield name
        return
    if name not in WINDOW_MANAGERS:
        raise RuntimeError("unknown window manager " + name)
    log = os.path.join(runtime, "wm.log")
    # Given 30 s on a busy machine, and started once more if it ended without taking the
    # display (openbox does, now and then, on a loaded machine).
    for attempt in range(2):
        with open(log, "w") as out:
            wm = processes.spawn(WINDOW_MANAGERS[name], stdout=out, stderr=subprocess.STDOUT)
        end = time.time() + 30
        while time.time() < end and not _managed() and wm.poll() is None:
            time.sleep(0.1)
        if _managed():
            yield name
            return
        if wm.poll() is None:
            break
    wait_until(name, _managed, 0, log)


A11Y_UP = """
for _ in $(seq 100); do
  if dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / \
       org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q true &&
     dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
       org.a11y.Bus.GetAddress 2>/dev/null | grep -q unix:; then
    exit 0
  fi
  sleep 0.1
done
exit 1
"""


@pytest.fixture(scope="module")
def a11y_bus(session_bus, processes):
    # The launcher owns its name once its bus runs; asking for the address before that would
    # have D-Bus start a second launcher.
    processes.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if subprocess.run(["bash", "-c", A11Y_UP]).returncode != 0:
        raise RuntimeError("the accessibility bus did not come up")
    yield


@pytest.fixture(scope="module")
def shots(request):
    return request.config.getoption("--shots") or None


def start_tool(request, processes):
    tool = request.config.getoption("--tool")
    if not tool:
        raise RuntimeError("--tool names no program")
    return processes.spawn([tool])


# --- steps ---------------------------------------------------------------------------------


def pytest_runtest_setup(item):
    broken = getattr(item.module, "_velko_broken", None)
    if broken:
        pytest.skip("the run broke at step %s" % broken)


@pytest.hookimpl(tryfirst=True)
def pytest_pyfunc_call(pyfuncitem):
    # The step runs; its failed checks fail it once it has ended, and a step that breaks
    # skips the rest.
    windowtest.failures.clear()
    args = {name: pyfuncitem.funcargs[name] for name in pyfuncitem._fixtureinfo.argnames}
    try:
        pyfuncitem.obj(**args)
    except pytest.skip.Exception:
        raise  # a step that is not for this run: the next ones run
    except BaseException:
        pyfuncitem.module._velko_broken = pyfuncitem.name
        if windowtest.failures:
            print("failed checks before the step broke:\n  " + "\n  ".join(windowtest.failures))
        raise
    failed = list(windowtest.failures)
    windowtest.failures.clear()
    if failed:
        raise AssertionError("%d check(s) failed:\n  %s" % (len(failed), "\n  ".join(failed)))
    return True


def pytest_runtest_makereport(item, call):
    # A fixture that did not come up breaks the run too.
    if call.when == "setup" and call.excinfo is not None and not call.excinfo.errisinstance(
            pytest.skip.Exception):
        item.module._velko_broken = item.name


@pytest.fixture(scope="module")
def recording(request, runtime):
    # With --dropin, the recording device library in front of the tool's own, writing its
    # calls to calls.txt in the runtime folder.
    dropin = request.config.getoption("--dropin")
    if dropin:
        os.environ["VELKO_RECORD_FILE"] = os.path.join(runtime, "calls.txt")
        open(os.environ["VELKO_RECORD_FILE"], "w").close()
        os.environ["LD_LIBRARY_PATH"] = dropin + (":" + os.environ["LD_LIBRARY_PATH"]
                                                  if os.environ.get("LD_LIBRARY_PATH") else "")
    return os.environ.get("VELKO_RECORD_FILE")


@pytest.fixture(scope="module")
def tool(request, recording, window_manager, a11y_bus, processes):
    # The tool on the session: under the window manager, registered on the accessibility bus.
    p = start_tool(request, processes)
    yield p
    processes.stop(p, grace=10)


def _wait_for_file(path, what, timeout=10):
    wait_until(what, lambda: os.path.exists(path), timeout)


@pytest.fixture(scope="module")
def wayland_session(request, runtime, session_bus, processes):
    """The Wayland session of --mode, its programs' environment set as a desktop's:
    weston-x11      weston (headless) with Xwayland, QT_QPA_PLATFORM unset: both run as X clients
    mutter-x11      GNOME's compositor nested in a private Xvfb, with its Xwayland: the same
    weston-wayland  weston with Xwayland and QT_QPA_PLATFORM=wayland: both run as Wayland clients
    weston-only     weston without Xwayland, DISPLAY and QT_QPA_PLATFORM unset: the same
    mutter-wayland  GNOME's compositor as for mutter-x11, QT_QPA_PLATFORM=wayland: the same, with
                    a seat (the Xvfb's keyboard), which weston's headless output has not
    The compositors remove their Xwayland's display files when stopped; should the harness be
    killed, the watcher removes them, only while their lock names a process no longer running."""
    mode = request.config.getoption("--mode")
    size = request.config.getoption("--size")
    width, height = size.split("x")
    # What a desktop's Wayland session says of itself.
    os.environ["XDG_SESSION_TYPE"] = "wayland"
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"):
        os.environ.pop(name, None)
    wayland_display = "wl-velko-%d" % os.getpid()
    if mode.startswith("weston"):
        # weston binds Xwayland's socket in this folder and crashes when it is missing.
        if not os.path.isdir("/tmp/.X11-unix"):
            os.makedirs("/tmp/.X11-unix", exist_ok=True)
            os.chmod("/tmp/.X11-unix", 0o1777)
        log = os.path.join(runtime, "weston.log")
        # --debug lets the screenshot client in; --no-config keeps a user's weston.ini out.
        command = ["weston", "--backend=headless-backend.so", "--no-config", "--socket=" + wayland_display,
                   "--width=" + width, "--height=" + height, "--use-pixman", "--debug", "--log=" + log]
        if mode != "weston-only":
            command.append("--xwayland")
        processes.spawn(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _wait_for_file(os.path.join(runtime, wayland_display), "weston")
        os.environ["WAYLAND_DISPLAY"] = wayland_display
        if mode == "weston-only":
            # A Wayland display and nothing else, not even the session's type (a compositor
            # started by hand, a kiosk).
            os.environ.pop("XDG_SESSION_TYPE", None)
        else:
            # weston names the X display it listens on for Xwayland, which starts with the
            # first client.
            found = []

            def listening():
                with open(log, errors="replace") as f:
                    m = re.search(r"xserver listening on display :(\d+)", f.read())
                if m:
                    found.append(m.group(1))
                return bool(m)

            wait_until("weston's Xwayland", listening, 10, log)
            watch("xdisplay", found[0])
            os.environ["DISPLAY"] = ":" + found[0]
            if mode == "weston-wayland":
                os.environ["QT_QPA_PLATFORM"] = "wayland"
    elif mode.startswith("mutter"):
        outer = request.getfixturevalue("xvfb")
        del os.environ["DISPLAY"]
        os.environ["VELKO_OUTER_DISPLAY"] = outer
        # mutter gives the command it runs its Wayland display and its Xwayland's display with
        # that display's XAUTHORITY: the command writes them down and waits, ending with mutter.
        given = os.path.join(runtime, "mutter.env")
        processes.spawn(["env", "DISPLAY=" + outer, "MUTTER_DEBUG_DUMMY_MODE_SPECS=" + size,
                         "mutter", "--wayland", "--nested", "--wayland-display=" + wayland_display, "--",
                         "sh", "-c", 'env > "$0.part" && mv "$0.part" "$0"; exec setpriv --pdeathsig KILL sleep infinity',
                         given],
                        stdout=subprocess.DEVNULL, stderr=open(os.path.join(runtime, "mutter.log"), "w"))
        wait_until("GNOME's compositor", lambda: os.path.exists(given), 60, os.path.join(runtime, "mutter.log"))
        with open(given) as f:
            env = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"):
            if env.get(name):
                os.environ[name] = env[name]
        if env.get("DISPLAY"):
            watch("xdisplay", env["DISPLAY"].lstrip(":").split(".")[0])
        if mode == "mutter-wayland":
            os.environ["QT_QPA_PLATFORM"] = "wayland"
    else:
        raise RuntimeError("unknown mode " + mode)
    yield mode
    processes.stop_all()
