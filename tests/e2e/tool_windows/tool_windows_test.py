#!/usr/bin/python3
# The tool's test windows on a real X display under a window manager (run.sh sets both up, with
# an accessibility bus), opened from the menu with real keys: what each asks of the window
# manager (a tool window with a close box only for the keyboard and card windows, a dialog for
# the About window; modal over the main window), their outer sizes and places with the window
# manager's frame, and the keyboard window's memo read through AT-SPI after a long typed run:
# the typed characters, the caret after them and the changes announced at their offsets.
#
#   tool_windows_test.py TOOL
import os
import re
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

TOOL = sys.argv[1]
SCREEN_W, SCREEN_H = 1024, 768
failures = []

# _MOTIF_WM_HINTS bits.
MWM_HINTS_FUNCTIONS, MWM_HINTS_DECORATIONS = 1, 2
MWM_FUNC_ALL, MWM_FUNC_MINIMIZE, MWM_FUNC_MAXIMIZE, MWM_FUNC_CLOSE = 1, 8, 16, 32
MWM_DECOR_ALL, MWM_DECOR_MINIMIZE, MWM_DECOR_MAXIMIZE = 1, 32, 64


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return ok


def run(*args):
    return subprocess.run(args, capture_output=True, text=True).stdout


def pump(seconds):
    # Lets the accessibility events that arrived meanwhile reach their listeners.
    end = time.time() + seconds
    context = GLib.MainContext.default()
    while time.time() < end:
        while context.iteration(False):
            pass
        time.sleep(0.02)


def wait_for(what, probe, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        value = probe()
        if value:
            return value
        pump(0.1)
    raise SystemExit("timed out waiting for " + what)


def window_by_title(title):
    ids = run("xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(title) + "$").split()
    return int(ids[0]) if ids else None


def prop(wid, name):
    return run("xprop", "-id", str(wid), name).split("=", 1)[-1].strip()


def outer_rect(wid):
    info = run("xwininfo", "-id", str(wid))
    get = lambda key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
    extents = [int(v) for v in re.findall(r"\d+", prop(wid, "_NET_FRAME_EXTENTS"))]
    left, right, top, bottom = extents if len(extents) == 4 else (0, 0, 0, 0)
    return (get("Absolute upper-left X") - left, get("Absolute upper-left Y") - top,
            get("Width") + left + right, get("Height") + top + bottom)


def key(*keys):
    run("xdotool", "key", "--delay", "80", *keys)


def visible_windows(pid):
    return len(run("xdotool", "search", "--onlyvisible", "--pid", str(pid)).split())


def choose(menu_key, *item_keys):
    # Opens a menu of the bar and, once it shows, chooses by the keys given.
    # The main window may not have the keyboard yet just after it shows: then again.
    before = visible_windows(tool.pid)
    for _ in range(5):
        run("xdotool", "windowactivate", "--sync", str(main))
        key(menu_key)
        end = time.time() + 2
        while time.time() < end and visible_windows(tool.pid) <= before:
            pump(0.1)
        if visible_windows(tool.pid) > before:
            key(*item_keys)
            return
    raise SystemExit("the menu " + menu_key + " never opened")


def check_window_manager_hints(wid, name, kind, main):
    flags, functions, decorations = (int(v, 16) for v in prop(wid, "_MOTIF_WM_HINTS").split(",")[:3])
    if flags & MWM_HINTS_FUNCTIONS:
        check(not functions & (MWM_FUNC_ALL | MWM_FUNC_MINIMIZE | MWM_FUNC_MAXIMIZE),
              "%s asks for minimise or maximise (functions 0x%x)" % (name, functions))
        check(functions & MWM_FUNC_CLOSE, "%s asks for no close (functions 0x%x)" % (name, functions))
    check(flags & MWM_HINTS_DECORATIONS and
          not decorations & (MWM_DECOR_ALL | MWM_DECOR_MINIMIZE | MWM_DECOR_MAXIMIZE),
          "%s asks for minimise or maximise buttons (decorations 0x%x)" % (name, decorations))
    types = prop(wid, "_NET_WM_WINDOW_TYPE").split(", ")
    check(types[0] == "_NET_WM_WINDOW_TYPE_" + kind, "%s is a %s window" % (name, types[0]))
    check("_NET_WM_STATE_MODAL" in prop(wid, "_NET_WM_STATE"), name + " is not modal")
    check("window id" in prop(wid, "WM_TRANSIENT_FOR"), name + " stands over no window")


def check_blocks_main(pid, main, name):
    # A click on the main window's first menu opens nothing while the window shows.
    before = visible_windows(pid)
    x, y, _, _ = outer_rect(main)
    run("xdotool", "mousemove", str(x + 40), str(y + 32), "click", "1")
    pump(0.5)
    check(visible_windows(pid) == before, "the main window's menu opened over " + name)


def centred(size):
    return (max(0, (SCREEN_W - size[0]) // 2), max(0, (SCREEN_H - size[1]) // 2)) + size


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


def accessible_app(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        a = desktop.getChildAtIndex(i)
        if a is not None and a.name == name:
            return a
    return None


inserted = []


def on_insert(event):
    if event.source.getRole() == pyatspi.ROLE_TEXT:
        inserted.append((event.detail1, event.any_data))


pyatspi.Registry.registerEventListener(on_insert, "object:text-changed:insert")

tool = subprocess.Popen([TOOL])
try:
    main = wait_for("the main window", lambda: window_by_title("Teste do VELKOPAD Windows [Varnel]"))
    tool_app = wait_for("the tool on the accessibility bus", lambda: accessible_app("TstVelkoWin"))
    time.sleep(1)
    run("xdotool", "windowactivate", "--sync", str(main))

    # The keyboard window, and a long run typed into it.
    choose("alt+t", "l")
    title = "Teste através do WM_CHAR"
    wid = wait_for("the keyboard window", lambda: window_by_title(title))
    pump(1)
    check_window_manager_hints(wid, "the keyboard window", "UTILITY", main)
    check(outer_rect(wid) == centred((258, 200)),
          "the keyboard window's outer bounds are %s" % (outer_rect(wid),))
    window = wait_for("the keyboard window on the accessibility bus", lambda: [
        w for w in tool_app if w is not None and w.name == title and
        find_all(w, lambda a: a.getRole() == pyatspi.ROLE_TEXT)])[0]
    memo = find_all(window, lambda a: a.getRole() == pyatspi.ROLE_TEXT)[0]
    inserted.clear()
    typed = "abcdefghij" * 9
    run("xdotool", "type", "--delay", "15", typed)
    key("Return", "Escape")
    typed += "\r\x1b"
    text = memo.queryText()
    wait_for("the typed run", lambda: text.characterCount == len(typed), timeout=10)
    pump(0.5)
    check(text.getText(0, -1) == typed, "the memo reads %r" % text.getText(0, -1))
    check(text.caretOffset == len(typed), "the caret is at %d" % text.caretOffset)
    heard = ""
    for offset, piece in inserted:
        check(offset == len(heard), "an insertion announced at %d after %d characters" % (offset, len(heard)))
        heard += piece
    check(heard == typed, "the insertions announced make %r" % heard)
    check_blocks_main(tool.pid, main, "the keyboard window")
    run("xdotool", "windowactivate", "--sync", str(wid))
    key("alt+r")
    wait_for("the keyboard window to close", lambda: not window_by_title(title))

    # A card window, with the card reader on.
    choose("alt+c", "a")
    wait_for("the card reader on", lambda: "SetCard(-1)" in open(os.environ["VELKO_RECORD_FILE"]).read())
    choose("alt+c", "l", "Return")
    title = "Leitura de Cartão Codificado"
    wid = wait_for("the card window", lambda: window_by_title(title))
    pump(1)
    check_window_manager_hints(wid, "the card window", "UTILITY", main)
    check(outer_rect(wid) == centred((258, 200)),
          "the card window's outer bounds are %s" % (outer_rect(wid),))
    check_blocks_main(tool.pid, main, "the card window")
    run("xdotool", "windowactivate", "--sync", str(wid))
    key("alt+r")
    wait_for("the card window to close", lambda: not window_by_title(title))

    # The About window: a dialog whose client area is 388 by 226.
    choose("alt+j", "s")
    wid = wait_for("the About window", lambda: window_by_title("Sobre"))
    pump(1)
    check_window_manager_hints(wid, "the About window", "DIALOG", main)
    x, y, w, h = outer_rect(wid)
    extents = [int(v) for v in re.findall(r"\d+", prop(wid, "_NET_FRAME_EXTENTS"))]
    check((w - extents[0] - extents[1], h - extents[2] - extents[3]) == (388, 226),
          "the About window's client area is %dx%d" % (w - extents[0] - extents[1], h - extents[2] - extents[3]))
    check_blocks_main(tool.pid, main, "the About window")
    run("xdotool", "windowactivate", "--sync", str(wid))
    key("Return")
    wait_for("the About window to close", lambda: not window_by_title("Sobre"))
finally:
    tool.kill()
    tool.wait()

if failures:
    print("%d failed" % len(failures))
    sys.exit(1)
print("the test windows ask the window manager for what they are, keep their sizes, and the memo "
      "reads as typed")
