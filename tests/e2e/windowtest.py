# What the tests of the programs' real windows share (device_window/, tool_windows/, program/,
# wayland/, desktop_keys/, run on the harness of conftest.py): soft checks that fail the step
# making them, waits, screen rectangles, X windows found by title, measured with xwininfo and
# xprop and driven with xdotool, and the accessibility tree read through AT-SPI.
import importlib
import re
import subprocess
import sys
import time

from gi.repository import GLib


class _Later:
    # pyatspi connects to the accessibility bus of the environment it is first used in: the
    # harness's, once its fixtures have set it up, not the one the test file was collected in.
    def __getattr__(self, name):
        return getattr(importlib.import_module("pyatspi"), name)


pyatspi = _Later()

# The failed checks of the step running (the harness fails the step with them when it ends).
failures = []


def option(request, name):
    # A program the test file was given on its command line (--ctl=..., --device=...).
    value = request.config.getoption(name)
    if not value:
        raise RuntimeError("%s names no program" % name)
    return value


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return ok


class WaitTimedOut(Exception):
    pass


def run(*args):
    return subprocess.run(args, capture_output=True, text=True).stdout


def pause(seconds):
    # Lets the accessibility events that arrive meanwhile reach their listeners.
    end = time.time() + seconds
    context = GLib.MainContext.default()
    while True:
        while context.iteration(False):
            pass
        left = end - time.time()
        if left <= 0:
            return
        time.sleep(min(left, 0.02))


def eventually(probe, timeout):
    end = time.time() + timeout
    while time.time() < end:
        value = probe()
        if value:
            return value
        pause(0.1)
    return None


def wait_for(what, probe, timeout=20):
    value = eventually(probe, timeout)
    if not value:
        raise WaitTimedOut("timed out waiting for " + what)
    return value


def wait_steady(probe):
    # Until what the probe reads has stayed the same for ten readings a fifth of a second apart
    # (a window the window manager or the program itself may still move), or a hundred
    # readings have been taken.
    last, steady = None, 0
    for _ in range(100):
        now = repr(probe())
        steady = steady + 1 if now == last else 0
        last = now
        if steady >= 10:
            return
        pause(0.2)


class Rect:
    def __init__(self, x, y, w, h):
        self.x, self.y, self.w, self.h = x, y, w, h

    def intersects(self, o):
        return self.x < o.x + o.w and o.x < self.x + self.w and self.y < o.y + o.h and o.y < self.y + self.h

    def contains(self, o):
        return self.x <= o.x and self.y <= o.y and o.x + o.w <= self.x + self.w and o.y + o.h <= self.y + self.h

    def centre(self):
        return self.x + self.w // 2, self.y + self.h // 2

    def __eq__(self, o):
        return (self.x, self.y, self.w, self.h) == (o.x, o.y, o.w, o.h)

    def __repr__(self):
        return "%dx%d+%d+%d" % (self.w, self.h, self.x, self.y)


# --- X windows ---------------------------------------------------------------------------


def window_by_title(title):
    # The program's own window, not the frame GNOME's compositor draws round it: from its
    # version 44 on, each frame is an X window of its own, of class mutter-x11-frames, with the
    # client's title.
    ids = run("xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(title) + "$").split()
    for wid in ids:
        if "mutter-x11-frames" not in prop(wid, "WM_CLASS"):
            return int(wid)
    return None


def prop(wid, name):
    # The value xprop shows for the property, without its name.
    return run("xprop", "-id", str(wid), name).split("=", 1)[-1].strip()


def active_window():
    m = re.search(r"window id # (0x[0-9a-f]+)", run("xprop", "-root", "_NET_ACTIVE_WINDOW"))
    return int(m.group(1), 16) if m else 0


def visible_windows(pid):
    # The program's windows on screen, its menus included.
    return len(run("xdotool", "search", "--onlyvisible", "--pid", str(pid)).split())


def key(*keys, delay=60):
    run("xdotool", "key", "--delay", str(delay), *keys)


def client_rect(wid):
    info = run("xwininfo", "-id", str(wid))
    get = lambda key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
    return Rect(get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height"))


def frame_rect(wid):
    r = client_rect(wid)
    extents = re.findall(r"\d+", prop(wid, "_NET_FRAME_EXTENTS"))
    left, right, top, bottom = (int(v) for v in extents) if len(extents) == 4 else (0, 0, 0, 0)
    return Rect(r.x - left, r.y - top, r.w + left + right, r.h + top + bottom)


def top_level(wid):
    # The child of the root that holds the window: the window manager's frame.
    while True:
        tree = run("xwininfo", "-id", str(wid), "-tree")
        parent = int(re.search(r"Parent window id: (0x[0-9a-f]+)", tree).group(1), 16)
        root = int(re.search(r"Root window id: (0x[0-9a-f]+)", tree).group(1), 16)
        if parent == root:
            return wid
        wid = parent


def viewable_above(frame_id):
    # The root's children above the given one that are on screen, each with its rectangle
    # and whether it is an override-redirect window (a menu, a tooltip).
    ids = [int(m, 16) for m in re.findall(r"^\s+(0x[0-9a-f]+)", run("xwininfo", "-root", "-children"), re.M)]
    ids.reverse()  # xwininfo lists the topmost first
    out = []
    for wid in ids[ids.index(frame_id) + 1:]:
        info = run("xwininfo", "-id", str(wid))
        if "IsViewable" in info:
            out.append((wid, client_rect(wid), "Override Redirect State: yes" in info))
    return out


# --- Accessibility -----------------------------------------------------------------------


def app(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        a = desktop.getChildAtIndex(i)
        if a is not None and a.name == name:
            return a
    return None


def find_all(root, pred, out=None, depth=0):
    out = [] if out is None else out
    if depth > 12:
        return out
    for child in root:
        if child is None:
            continue
        if pred(child):
            out.append(child)
        find_all(child, pred, out, depth + 1)
    return out


# Under a scale factor (QT_SCALE_FACTOR) a Qt release may give accessibility the geometry in
# the program's own pixels rather than the screen's: the ratio of a window's width on the
# screen to its accessible width, once calibrate_extents has measured it, turns one into the
# other.
extent_scale = [1.0]


def calibrate_extents(acc, wid):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    extent_scale[0] = client_rect(wid).w / e.width if e.width > 0 else 1.0


def extents(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    s = extent_scale[0]
    if abs(s - 1.0) < 0.01:
        return Rect(e.x, e.y, e.width, e.height)
    left, top = round(e.x * s), round(e.y * s)
    return Rect(left, top, round((e.x + e.width) * s) - left, round((e.y + e.height) * s) - top)


def text_of(acc):
    t = acc.queryText()
    return t.getText(0, t.characterCount)


# --- Accessible actions in a process of their own ------------------------------------------

ACTIVE_ROLES_NAMES = ("ROLE_MENU_ITEM", "ROLE_CHECK_MENU_ITEM", "ROLE_PUSH_BUTTON")


def act_now(path):
    # The entry named by PATH (application, window, then the menu entries or the button down
    # to it) does its first action. A menu entry that opens a modal window answers the action
    # only once that window closes: so a test runs this in a process of its own (python3
    # windowtest.py --act PATH...), never waited for.
    roles = tuple(getattr(pyatspi, name) for name in ACTIVE_ROLES_NAMES)
    application = wait_for(path[0], lambda: app(path[0]))
    acc = wait_for(path[1], lambda: ([w for w in application if w is not None and w.name == path[1]] or [None])[0])
    for name in path[2:]:
        acc = wait_for(name, lambda: (find_all(acc, lambda a: a.name == name and a.getRole() in roles)
                                      or [None])[0])
    try:
        acc.queryAction().doAction(0)
    except Exception:
        pass  # no answer while the modal window it opened is open


if __name__ == "__main__" and len(sys.argv) > 2 and sys.argv[1] == "--act":
    act_now(sys.argv[2:])
