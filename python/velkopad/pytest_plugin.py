"""pytest plugin: a private hidden virtual VELKOPAD for each test.

Loaded by itself once the package is installed (or with `pytest -p velkopad.pytest_plugin`;
the entry point has the module's own name, so the two never load it twice, and
`-p no:velkopad.pytest_plugin` keeps it out).

Fixtures:
  velkopad        a velkopad.Device on a hidden device of the test's own (its socket in a
                  private folder), ended however the test ends. With --velkopad-scope (or the
                  ini option velkopad_scope) module or session, tests share one device, which
                  is plugged in and reset before each test.
  velkopad_run    starts a program under test beside that device, VELKO_SOCKET set:
                  velkopad_run("./pos") gives a subprocess.Popen, ended with the test;
                  velkopad_run("./pos", pty=True) runs it on a terminal the device's keys are
                  typed into, its output() what it wrote there.

On a failing test the device's event log (events.jsonl, card numbers masked), its last state
(state.json) and a picture of its display (snapshot.png) are kept in a folder of pytest's
temporary folder, named in a "velkopad" section of the failure's report and, for --junitxml,
in the test case's properties.

The device program is, in this order: --velkopad-program, $VELKOPAD_VIRTUAL, the one beside
velkopad-ctl on the PATH, the one pkg-config's velkowin names, the one the package installs
(/usr/lib/tstvelkowin/velkopad-virtual).
"""

import fcntl
import json
import os
import pty
import re
import secrets
import select
import shutil
import subprocess
import tempfile
import termios
import threading

import pytest

import velkopad as _velkopad

_SCOPES = ("function", "module", "package", "session")
# How long the device may take to listen on a loaded machine, in seconds.
_START_S = 30
# Where the package puts the device program.
_INSTALLED = "/usr/lib/tstvelkowin/velkopad-virtual"


def pytest_addoption(parser):
    group = parser.getgroup("velkopad", "the virtual VELKOPAD")
    group.addoption("--velkopad-program", help="the device program (velkopad-virtual)")
    group.addoption("--velkopad-scope", choices=_SCOPES,
                    help="how long a device lives: a test (function, the default), a module, "
                         "a package or the whole session")
    parser.addini("velkopad_scope", "as --velkopad-scope", default="function")


def device_program(config=None):
    given = (config and config.getoption("velkopad_program")) or os.environ.get("VELKOPAD_VIRTUAL")
    if given:
        return given
    ctl = shutil.which("velkopad-ctl")
    if ctl:
        beside = os.path.join(os.path.dirname(os.path.realpath(ctl)), "velkopad-virtual")
        if os.access(beside, os.X_OK):
            return beside
    try:
        found = subprocess.run(["pkg-config", "--variable=velkopad_virtual", "velkowin"],
                               capture_output=True, text=True, check=True).stdout.strip()
        if found:
            return found
    except (OSError, subprocess.CalledProcessError):
        pass
    if os.access(_INSTALLED, os.X_OK):
        return _INSTALLED
    raise pytest.UsageError("velkopad: velkopad-virtual not found (--velkopad-program)")


class PrivateDevice:
    """A hidden device on a socket in a folder of its own, which the device makes and removes.
    It ends with this process however it ends (--die-with-parent)."""

    def __init__(self, program, *options):
        runtime = os.environ.get("XDG_RUNTIME_DIR", "")
        base = runtime if runtime.startswith("/") and os.access(runtime, os.W_OK) else \
            tempfile.gettempdir()
        folder = os.path.join(base, "velkopad-pytest." + secrets.token_hex(6))
        if len(folder) > 90:
            folder = os.path.join("/tmp", os.path.basename(folder))
        self.socket = os.path.join(folder, "velkopad.sock")
        self.used = False
        ready_read, ready_write = os.pipe()
        try:
            self.process = subprocess.Popen(
                [program, "--hidden", "--die-with-parent", "--ready-fd", str(ready_write),
                 "--socket", self.socket, *options],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, pass_fds=(ready_write,))
        except BaseException:
            os.close(ready_read)
            raise
        finally:
            os.close(ready_write)
        with os.fdopen(ready_read, "rb") as ready:
            readable, _, _ = select.select([ready], [], [], _START_S)
            line = ready.readline() if readable else b""
        if line != b"ready\n":
            self.stop()
            raise RuntimeError(f"velkopad: the device did not start ({program})")

    def stop(self):
        """Asks the device to stop (it removes its socket, lock and folder), then waits."""
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def _scope(fixture_name, config):
    return config.getoption("velkopad_scope") or config.getini("velkopad_scope") or "function"


@pytest.fixture(scope=_scope)
def velkopad_device(request):
    """The private device itself (its socket and process); most tests want velkopad."""
    device = PrivateDevice(device_program(request.config))
    yield device
    device.stop()


@pytest.fixture
def velkopad(velkopad_device, request, tmp_path_factory):
    """A velkopad.Device on the test's private device: as at power-on when shared."""
    device = _velkopad.Device(velkopad_device.socket)
    if velkopad_device.used:
        device.plug()
        device.reset()
    velkopad_device.used = True
    request.node._velkopad = (device, tmp_path_factory)
    yield device
    device.close()


class Terminal:
    """A pseudo-terminal that the device's keys are typed into, as a console's keyboard types
    them (the key's text as UTF-8, Backspace as the terminal's erase, Enter as a return), and
    whose output is kept."""

    def __init__(self, socket):
        self.master, self.slave = pty.openpty()
        self._output = bytearray()
        self._lock = threading.Lock()
        self._keys = None
        self._started = False
        try:
            self._keys = _velkopad._Connection(socket, 0)
            # From the device's next event on: keys pressed before the program starts wait in
            # the terminal, as a keyboard's would. The keys come whole, a PIN typed under the
            # masked echo too: this stream goes only into the terminal, never to a file (the
            # failure's evidence keeps them masked).
            with _velkopad.Device(socket) as device:
                last = device.last_seq()
            self._keys.send("EVENTS", str(last + 1), "1", "1")
        except BaseException:
            self.close()
            raise
        self._threads = [threading.Thread(target=self._type, daemon=True),
                         threading.Thread(target=self._read, daemon=True)]

    def start(self):
        """Hands the terminal over to the program started on it: keys typed in, output kept."""
        os.close(self.slave)
        self.slave = None
        for thread in self._threads:
            thread.start()
        self._started = True

    def _type(self):
        while (line := self._keys.line(None)) is not None:
            if line[0] != "EVENT":
                continue
            event = json.loads(_velkopad._unescape(line[1]).decode("utf-8", "replace"))
            if event.get("type") == "key" and event.get("keys"):
                try:
                    os.write(self.master, event["text"].replace("\b", "\x7f").encode("utf-8"))
                except OSError:
                    return

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 4096)
            except OSError:  # every copy of the terminal closed
                return
            if not data:
                return
            with self._lock:
                self._output += data

    def output(self):
        """What the program wrote to its terminal so far."""
        with self._lock:
            return bytes(self._output)

    def close(self):
        """Ends the key stream and closes the terminal and the connection, started or not."""
        if self._keys:
            self._keys.close_for_reading()
        if self._started:
            for thread in self._threads:
                thread.join(timeout=10)
            self._started = False
        if self._keys:
            self._keys.close()
            self._keys = None
        for fd in (self.slave, self.master):
            if fd is not None:
                os.close(fd)
        self.slave = self.master = None


@pytest.fixture
def velkopad_run(velkopad_device):
    """Starts programs beside the test's device (VELKO_SOCKET set); each ends with the test.
    With pty=True the program runs on a terminal of its own that the device's keys are typed
    into; its output() is what it wrote there."""
    started = []

    def run(*args, env=None, pty=False, **popen):
        environment = dict(os.environ if env is None else env, VELKO_SOCKET=velkopad_device.socket)
        terminal = None
        if pty:
            terminal = Terminal(velkopad_device.socket)
            popen.update(stdin=terminal.slave, stdout=terminal.slave, stderr=terminal.slave,
                         start_new_session=True,
                         preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        try:
            process = subprocess.Popen(list(args), env=environment, **popen)
        except BaseException:
            if terminal:
                terminal.close()
            raise
        if terminal:
            terminal.start()
            process.output = terminal.output
        started.append((process, terminal))
        return process

    yield run
    for process, terminal in started:
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if terminal:
            terminal.close()


def keep_evidence(device, folder):
    """Writes the device's events, state and snapshot into folder; the files written."""
    files = {}
    with open(folder / "events.jsonl", "w", encoding="utf-8") as f:
        for event in device.events(since=1):
            f.write(json.dumps(event, ensure_ascii=False) + "\n")
    files["events"] = folder / "events.jsonl"
    with open(folder / "state.json", "w", encoding="utf-8") as f:
        json.dump(device.state(), f, ensure_ascii=False)
        f.write("\n")
    files["state"] = folder / "state.json"
    device.snapshot(folder / "snapshot.png", scale=2)
    files["snapshot"] = folder / "snapshot.png"
    return files


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    kept = getattr(item, "_velkopad", None)
    if kept is None or report.when != "call" or not report.failed:
        return
    device, factory = kept
    folder = factory.mktemp("velkopad-" + re.sub(r"[^\w.-]+", "_", item.name)[:40])
    try:
        files = keep_evidence(device, folder)
    except (_velkopad.VelkopadError, OSError) as error:
        report.sections.append(("velkopad", f"velkopad: the device's evidence is lost: {error}"))
        return
    report.sections.append(("velkopad", f"velkopad: events, state and snapshot in {folder}"))
    for name, path in files.items():
        item.user_properties.append((f"velkopad_{name}", str(path)))
