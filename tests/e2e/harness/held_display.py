# One run of the harness's display, for test_displays.py, which starts several at once: the runs
# ask for their displays at the same moment, each says which display it got, holds it until told
# to go on, and checks it is still its own then, when the runs told before it have ended and
# stopped their servers.
import os
import subprocess
import time

import pytest


def _wait_for(path, step):
    end = time.time() + 240
    while not os.path.exists(path) and time.time() < end:
        time.sleep(step)
    assert os.path.exists(path), "never told to go on (%s)" % path


@pytest.fixture(scope="module")
def together():
    # Made before the display: every run waits here until all are ready, then all go at once.
    folder, me = os.environ["VELKO_HELD"], os.environ["VELKO_HELD_RUN"]
    open(os.path.join(folder, me + ".ready"), "w").close()
    _wait_for(os.path.join(folder, "start"), 0.002)


def test_display_stays_ours(together, xvfb):
    folder, me = os.environ["VELKO_HELD"], os.environ["VELKO_HELD_RUN"]
    with open(os.path.join(folder, me + ".part"), "w") as f:
        f.write(xvfb)
    os.rename(os.path.join(folder, me + ".part"), os.path.join(folder, me + ".display"))
    _wait_for(os.path.join(folder, me + ".go"), 0.05)
    answered = subprocess.run(["xdpyinfo", "-display", xvfb], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    assert answered.returncode == 0, "display %s no longer answers: another run's server held it" % xvfb
