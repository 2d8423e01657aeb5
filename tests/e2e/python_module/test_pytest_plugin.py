# The pytest plugin as a user meets it: pytest run on small test files, a passing one (a device
# per test, or one shared and reset between tests; a program started beside it) and a failing
# one, whose report holds the device's events, state and snapshot (a section of the failure and
# --junitxml properties). No device is left once pytest ends.
import json
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import pytest

PASSING = '''
def test_first(velkopad):
    velkopad.press("F1")
    assert velkopad.state()["covered"] == 1

def test_second_starts_afresh(velkopad, velkopad_run):
    assert velkopad.state()["covered"] == 0
    velkopad.unplug()
    script = 'test -S "$VELKO_SOCKET" && test "$VELKO_SOCKET" = "{socket}"'
    assert velkopad_run("sh", "-c", script.format(socket=velkopad.socket)).wait() == 0

def test_third_is_plugged_in(velkopad):
    assert velkopad.state()["plugged"] is True
'''

FAILING = '''
def test_sale(velkopad):
    velkopad.press("F1")
    velkopad.wait("line1=APROVADO", timeout=0.1)
'''


@pytest.fixture
def runtime():
    """A runtime folder of the run's own, where its devices make their folders."""
    folder = tempfile.mkdtemp(prefix="vp-")
    yield folder
    shutil.rmtree(folder)


def run_pytest(tmp_path, runtime, source, *options):
    test = tmp_path / "test_user.py"
    test.write_text(source)
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1", XDG_RUNTIME_DIR=runtime)
    return subprocess.run(
        [sys.executable, "-m", "pytest", "-p", "no:cacheprovider", "-p", "velkopad.pytest_plugin",
         "--basetemp", str(tmp_path / "base"), "-rA", str(test), *options],
        cwd=tmp_path, env=env, capture_output=True, text=True, timeout=120)


def nothing_left(runtime):
    """No device runs on a socket in runtime, and no folder of one is left there."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if runtime.encode() in f.read():
                    return False
        except OSError:
            pass
    return os.listdir(runtime) == []


@pytest.mark.parametrize("scope", ["function", "module", "session"])
def test_passing_file(tmp_path, runtime, scope):
    done = run_pytest(tmp_path, runtime, PASSING, f"--velkopad-scope={scope}")
    assert done.returncode == 0, done.stdout + done.stderr
    assert "3 passed" in done.stdout
    assert "velkopad:" not in done.stdout
    assert nothing_left(runtime)


def test_failing_file_keeps_the_evidence(tmp_path, runtime):
    report = tmp_path / "report.xml"
    done = run_pytest(tmp_path, runtime, FAILING, f"--junitxml={report}")
    assert done.returncode == 1, done.stdout + done.stderr
    # The failure's text names the folder.
    [line] = [l for l in done.stdout.splitlines() if l.startswith("velkopad: events, state")]
    folder = line.rsplit(" ", 1)[1]
    assert "WaitTimeout" in done.stdout and "line1=APROVADO" in done.stdout
    events = [json.loads(l) for l in open(os.path.join(folder, "events.jsonl"))]
    assert [e["name"] for e in events if e["type"] == "key"] == ["F1"]
    with open(os.path.join(folder, "state.json")) as f:
        assert json.load(f)["covered"] == 1
    with open(os.path.join(folder, "snapshot.png"), "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"
    # --junitxml: the same files as the test case's properties.
    properties = {p.get("name"): p.get("value")
                  for p in ET.parse(report).getroot().iter("property")}
    assert properties == {f"velkopad_{n}": os.path.join(folder, f)
                          for n, f in [("events", "events.jsonl"), ("state", "state.json"),
                                       ("snapshot", "snapshot.png")]}
    assert nothing_left(runtime)
