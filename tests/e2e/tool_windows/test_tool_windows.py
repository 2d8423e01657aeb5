# The tool's test windows on a real X display under a window manager (the harness's fixtures,
# conftest.py, with an accessibility bus), opened from the menu with real keys: what each asks of
# the window manager (a tool window with a close box only for the keyboard and card windows, a
# dialog for the About window; modal over the main window), their outer sizes and places with
# the window manager's frame, and the keyboard window's memo read through AT-SPI after a long
# typed run: the typed characters, the caret after them and the changes announced at their
# offsets.
#
#   python3 -B -m pytest -rA test_tool_windows.py --tool=TstVelkoWin --dropin=RECORDING-FOLDER
import os

from windowtest import (Rect, active_window, app, check, client_rect, eventually, find_all, frame_rect,
                        key, pause, prop, pyatspi, run, visible_windows, wait_for, wait_steady, window_by_title)

SCREEN_W, SCREEN_H = 1024, 768
KEY_DELAY = 80  # milliseconds between the keys of one press

# _MOTIF_WM_HINTS bits.
MWM_HINTS_FUNCTIONS, MWM_HINTS_DECORATIONS = 1, 2
MWM_FUNC_ALL, MWM_FUNC_MINIMIZE, MWM_FUNC_MAXIMIZE, MWM_FUNC_CLOSE = 1, 8, 16, 32
MWM_DECOR_ALL, MWM_DECOR_MINIMIZE, MWM_DECOR_MAXIMIZE = 1, 32, 64


def choose(menu_key, *item_keys):
    tool, main = S.tool, S.main
    # Opens a menu of the bar and, once it shows, chooses by the keys given.
    # The main window may not have the keyboard yet just after it shows: then again.
    before = visible_windows(tool.pid)
    for _ in range(5):
        run("xdotool", "windowactivate", "--sync", str(main))
        key(menu_key, delay=KEY_DELAY)
        if eventually(lambda: visible_windows(tool.pid) > before, 2):
            key(*item_keys, delay=KEY_DELAY)
            return
    raise AssertionError("the menu " + menu_key + " never opened")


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
    r = frame_rect(main)
    run("xdotool", "mousemove", str(r.x + 40), str(r.y + 32), "click", "1")
    # A menu that did open would show within this time; its absence gives nothing to wait for.
    pause(0.5)
    check(visible_windows(pid) == before, "the main window's menu opened over " + name)


def centred(size):
    return Rect(max(0, (SCREEN_W - size[0]) // 2), max(0, (SCREEN_H - size[1]) // 2), *size)


def managed(wid):
    # Once the window manager has framed the window and its frame has stopped moving.
    wait_for("the window manager's frame", lambda: "not found" not in prop(wid, "_NET_FRAME_EXTENTS"), 10)
    wait_steady(lambda: frame_rect(wid))


inserted = []


def on_insert(event):
    if event.source.getRole() == pyatspi.ROLE_TEXT:
        inserted.append((event.detail1, event.any_data))


class S:
    """What the steps find and hand on, as one script's variables."""


def test_main_window_shows(tool):
    S.tool = tool
    pyatspi.Registry.registerEventListener(on_insert, "object:text-changed:insert")
    S.main = wait_for("the main window", lambda: window_by_title("Teste do VELKOPAD Windows [Varnel]"))
    S.tool_app = wait_for("the tool on the accessibility bus", lambda: app("TstVelkoWin"))
    # The window manager hands the new main window the focus; choose() activates it again
    # should that not be so.
    eventually(lambda: active_window() == S.main, 10)
    run("xdotool", "windowactivate", "--sync", str(S.main))


def test_keyboard_window_asks_for_a_tool_window_centred():
    choose("alt+t", "l")
    S.title = "Teste através do WM_CHAR"
    S.wid = wait_for("the keyboard window", lambda: window_by_title(S.title))
    managed(S.wid)
    check_window_manager_hints(S.wid, "the keyboard window", "UTILITY", S.main)
    # The frame is fitted once the window manager has told it, a moment after the map.
    check(eventually(lambda: frame_rect(S.wid) == centred((258, 200)), 12),
          "the keyboard window's outer bounds are %s" % frame_rect(S.wid))


def test_keyboard_memo_reads_a_long_typed_run():
    window = wait_for("the keyboard window on the accessibility bus", lambda: [
        w for w in S.tool_app if w is not None and w.name == S.title and
        find_all(w, lambda a: a.getRole() == pyatspi.ROLE_TEXT)])[0]
    memo = find_all(window, lambda a: a.getRole() == pyatspi.ROLE_TEXT)[0]
    inserted.clear()
    typed = "abcdefghij" * 9
    run("xdotool", "type", "--delay", "15", typed)
    key("Return", "Escape", delay=KEY_DELAY)
    typed += "\r\x1b"
    text = memo.queryText()
    wait_for("the typed run", lambda: text.characterCount == len(typed), timeout=10)
    # Each insertion is announced after it is made: until they add up to the run.
    eventually(lambda: sum(len(piece) for _, piece in inserted) >= len(typed), 5)
    check(text.getText(0, -1) == typed, "the memo reads %r" % text.getText(0, -1))
    check(text.caretOffset == len(typed), "the caret is at %d" % text.caretOffset)
    heard = ""
    for offset, piece in inserted:
        check(offset == len(heard), "an insertion announced at %d after %d characters" % (offset, len(heard)))
        heard += piece
    check(heard == typed, "the insertions announced make %r" % heard)


def test_keyboard_window_blocks_the_main_window():
    check_blocks_main(S.tool.pid, S.main, "the keyboard window")
    run("xdotool", "windowactivate", "--sync", str(S.wid))
    key("alt+r", delay=KEY_DELAY)
    wait_for("the keyboard window to close", lambda: not window_by_title(S.title))


def test_card_window_asks_for_a_tool_window_centred_and_blocks_the_main_window():
    # A card window, with the card reader on.
    choose("alt+c", "a")
    wait_for("the card reader on", lambda: "SetCard(-1)" in open(os.environ["VELKO_RECORD_FILE"]).read())
    choose("alt+c", "l", "Return")
    title = "Leitura de Cartão Codificado"
    wid = wait_for("the card window", lambda: window_by_title(title))
    managed(wid)
    check_window_manager_hints(wid, "the card window", "UTILITY", S.main)
    # The frame is fitted once the window manager has told it, a moment after the map.
    check(eventually(lambda: frame_rect(wid) == centred((258, 200)), 12),
          "the card window's outer bounds are %s" % frame_rect(wid))
    check_blocks_main(S.tool.pid, S.main, "the card window")
    run("xdotool", "windowactivate", "--sync", str(wid))
    key("alt+r", delay=KEY_DELAY)
    wait_for("the card window to close", lambda: not window_by_title(title))


def test_about_window_is_a_dialog_of_its_size_centred_and_blocks_the_main_window():
    # The About window: a dialog whose client area is 388 by 226, centred by its frame.
    choose("alt+j", "s")
    wid = wait_for("the About window", lambda: window_by_title("Sobre"))
    managed(wid)
    check_window_manager_hints(wid, "the About window", "DIALOG", S.main)
    client = client_rect(wid)
    check((client.w, client.h) == (388, 226), "the About window's client area is %dx%d" % (client.w, client.h))
    frame = frame_rect(wid)
    check(eventually(lambda: frame_rect(wid) == centred((frame.w, frame.h)), 12),
          "the About window's outer bounds %s are not centred" % frame_rect(wid))
    check_blocks_main(S.tool.pid, S.main, "the About window")
    run("xdotool", "windowactivate", "--sync", str(wid))
    key("Return", delay=KEY_DELAY)
    wait_for("the About window to close", lambda: not window_by_title("Sobre"))
