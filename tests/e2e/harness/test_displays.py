# The harness's X display under runs started at the same moment, as CTest's parallel jobs start
# them, on a loaded machine where a server may take a while to get going (here each one starts
# after a delay of its own, up to a second): each run gets a display of its own, and keeps it
# while the others end and stop theirs.
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RUNS = 6


def _wait_for_all(runs, paths):
    end = time.time() + 240
    while not all(p.exists() for p in paths) and time.time() < end:
        ended = [(i, r) for i, r in enumerate(runs) if r.poll() is not None]
        assert not ended, "run %d ended early:\n%s" % (ended[0][0], ended[0][1].stdout.read())
        time.sleep(0.05)
    assert all(p.exists() for p in paths), "the runs did not all get there"


def test_runs_started_together_get_displays_of_their_own(tmp_path):
    slow = tmp_path / "bin"
    slow.mkdir()
    (slow / "Xvfb").write_text('#!/bin/sh\nsleep "0.$(od -An -N1 -tu1 /dev/urandom | tr -d " ")"\n'
                               'exec /usr/bin/Xvfb "$@"\n')
    (slow / "Xvfb").chmod(0o755)
    runs = []
    try:
        for i in range(RUNS):
            env = dict(os.environ, VELKO_HELD=str(tmp_path), VELKO_HELD_RUN=str(i),
                       PATH=str(slow) + os.pathsep + os.environ["PATH"])
            runs.append(subprocess.Popen([sys.executable, "-B", "-m", "pytest", "-q", "held_display.py"],
                                         cwd=HERE, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                         text=True))
        _wait_for_all(runs, [tmp_path / ("%d.ready" % i) for i in range(RUNS)])
        (tmp_path / "start").touch()
        named = [tmp_path / ("%d.display" % i) for i in range(RUNS)]
        _wait_for_all(runs, named)
        displays = [p.read_text() for p in named]
        assert len(set(displays)) == RUNS, "runs share a display: %s" % displays
        # One by one: each run checks its display once those before it have stopped theirs.
        for i, run in enumerate(runs):
            (tmp_path / ("%d.go" % i)).touch()
            out = run.communicate(timeout=120)[0]
            assert run.returncode == 0, "run %d (display %s):\n%s" % (i, displays[i], out)
    finally:
        for run in runs:
            if run.poll() is None:
                run.kill()
                run.wait()
