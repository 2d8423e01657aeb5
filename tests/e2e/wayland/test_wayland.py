# The tool and the virtual VELKOPAD it starts, in a Wayland session (the harness's
# wayland_session fixture, conftest.py, sets it up, with an accessibility bus).
#
# Where the session has an X display (weston-x11, mutter-x11) and no platform was chosen, both
# run as X clients on it, so that they can place their windows: their windows are found there
# by title. Under GNOME's compositor the main window keeps the frame the program computes from
# the screen (not maximised), and the device's compact window stays on the screen, clear of the
# main window's menu bar, status board and status line and of a test window opened from the
# menu, and never takes the focus, as under an X window manager. weston's X window manager
# places X windows itself and ignores the positions they ask for: there only what it honours
# is checked (no maximised or full-screen state, the device never active, the sizes asked for).
#
# Where the programs run as Wayland clients (weston-wayland: QT_QPA_PLATFORM=wayland with an X
# display there; weston-only: no X display at all), nothing of theirs is on the X display, and
# the key and card paths work end to end, driven through accessibility and velkopad-ctl.
#
#   python3 -B -m pytest -rA test_wayland.py --mode=MODE --tool=TstVelkoWin --ctl=velkopad-ctl [--shots=FOLDER]
import os
import re
import shutil
import subprocess
import sys
import tempfile

import pytest
import windowtest
from conftest import start_tool
from windowtest import (Rect, active_window, app, check, client_rect, eventually, extents, failures, find_all,
                        frame_rect, pause, prop, pyatspi, run, text_of, top_level, viewable_above, wait_for,
                        wait_steady, window_by_title)

# Set by the first step from the harness's options.
MODE = CTL = ""
SHOTS = SHOT_DIR = None
X_CLIENTS = SEAT = False
SCREEN_W = SCREEN_H = 0
SCREEN = None
MAIN_TITLE = "Teste do VELKOPAD Windows [Varnel]"
DEVICE_TITLE = "VELKOPAD virtual"
KEYBOARD_TITLE = "Teste através do WM_CHAR"
CARD_TITLE = "Leitura de Cartão Codificado"


def save_shot(name):
    if not SHOTS:
        return
    target = os.path.join(SHOTS, "%s-%s.png" % (MODE, name))
    if MODE.startswith("mutter"):
        # The nested compositor's output is a window on the private Xvfb.
        run("import", "-display", os.environ["VELKO_OUTER_DISPLAY"], "-window", "root", target)
        return
    # weston's screenshot client writes into the folder it runs in.
    folder = tempfile.mkdtemp()
    subprocess.run(["weston-screenshooter"], cwd=folder, capture_output=True)
    for f in os.listdir(folder):
        shutil.move(os.path.join(folder, f), target)
    shutil.rmtree(folder, ignore_errors=True)


def has_state(acc, state):
    return acc.getState().contains(state)


def top_window(application, title):
    return ([w for w in application if w is not None and w.name == title] or [None])[0]


helpers = []


def act(path):
    # A menu entry that opens a modal window answers the action only once that window
    # closes: each action is asked for by a process of its own, never waited for.
    helper = subprocess.Popen([sys.executable, "-B", windowtest.__file__, "--act"] + path)
    helpers.append(helper)


def menu(menu_name, item):
    act(["TstVelkoWin", MAIN_TITLE, menu_name, item])


def press(window_title, caption):
    act(["TstVelkoWin", window_title, caption])


def tool_parts():
    frame = top_window(tool_app, MAIN_TITLE)
    menubar = find_all(frame, lambda a: a.getRole() == pyatspi.ROLE_MENU_BAR)[0]
    status = find_all(frame, lambda a: a.getRole() == pyatspi.ROLE_STATUS_BAR)[0]
    title = find_all(frame, lambda a: a.getRole() == pyatspi.ROLE_LABEL and a.name == "Status do VELKOPAD")[0]
    return {"menu bar": extents(menubar), "status line": extents(status), "board": extents(title.parent)}


def check_state(state, modal=None):
    for name, wid in (("the main window", main), ("the device", device)):
        s = prop(wid, "_NET_WM_STATE")
        check("MAXIMIZED" not in s and "FULLSCREEN" not in s,
              "%s: %s neither maximised nor full screen: %s" % (state, name, s.strip()))
    check(active_window() != device, "%s: the device is not the active window" % state)
    check(not has_state(device_acc, pyatspi.STATE_ACTIVE), "%s: the device is not active" % state)
    if MODE != "mutter-x11":
        return
    dev = frame_rect(device)
    check(SCREEN.contains(dev), "%s: the device %s is on the screen" % (state, dev))
    for wid, r, _ in viewable_above(top_level(device)):
        check(not r.intersects(dev), "%s: window 0x%x %s lies over the device %s" % (state, wid, r, dev))
    for part, r in tool_parts().items():
        check(not dev.intersects(r), "%s: the device %s covers the %s %s" % (state, dev, part, r))
    if modal:
        m = frame_rect(wait_for(modal, lambda: window_by_title(modal)))
        check(not dev.intersects(m), "%s: the device %s covers %s %s" % (state, dev, modal, m))
    print("checked:", state, flush=True)


def ctl(*args):
    return subprocess.run([CTL, "--wait", "5000"] + list(args), capture_output=True, text=True)


@pytest.fixture(scope="module")
def programs(request, wayland_session, a11y_bus, processes):
    tool = start_tool(request, processes)
    yield tool
    processes.stop(tool, grace=10)
    # The device the library started ends a few seconds after the tool has gone.
    eventually(lambda: app(DEVICE_TITLE) is None, 15)
    for helper in helpers:
        if helper.poll() is None:
            helper.kill()
        helper.wait()


def x_clients_only():
    if not X_CLIENTS:
        pytest.skip("the programs are Wayland clients in " + MODE)


def wayland_clients_only():
    if X_CLIENTS:
        pytest.skip("the programs are X clients in " + MODE)


# --- the run's steps, in order -------------------------------------------------------------


def test_tool_and_device_on_the_accessibility_bus(request, programs):
    global MODE, CTL, SHOTS, X_CLIENTS, SEAT, SCREEN_W, SCREEN_H, SCREEN
    global tool_app, device_app, main_acc, device_acc
    MODE = request.config.getoption("--mode")
    CTL = request.config.getoption("--ctl")
    SHOTS = request.config.getoption("--shots") or None
    X_CLIENTS = MODE in ("weston-x11", "mutter-x11")
    # GNOME's compositor has a seat (the Xvfb's keyboard) and gives it to the window it maps;
    # weston's headless output has none, so there no window is ever active.
    SEAT = MODE.startswith("mutter")
    SCREEN_W, SCREEN_H = (int(v) for v in request.config.getoption("--size").split("x"))
    SCREEN = Rect(0, 0, SCREEN_W, SCREEN_H)
    tool_app = wait_for("the tool on the accessibility bus", lambda: app("TstVelkoWin"))
    device_app = wait_for("the device on the accessibility bus", lambda: app(DEVICE_TITLE))
    main_acc = wait_for("the main window", lambda: top_window(tool_app, MAIN_TITLE))
    device_acc = wait_for("the device's window", lambda: top_window(device_app, DEVICE_TITLE))


def test_x_clients_both_programs_are_x_clients():
    global main, device
    x_clients_only()
    for title in (MAIN_TITLE, DEVICE_TITLE):
        check(eventually(lambda: window_by_title(title), 10), "%s is an X client" % title)
    main, device = window_by_title(MAIN_TITLE), window_by_title(DEVICE_TITLE)
    if failures:
        raise AssertionError("the programs are not X clients: " + "; ".join(failures))
    # The device places itself again once its frame is known: wait until it stays put.
    wait_steady(lambda: frame_rect(device))
    save_shot("start")


def test_x_clients_main_frame_device_size_and_focus_at_start():
    x_clients_only()
    # The frame the program computes from the screen: 90 % of it from 5 %,5 %.
    wanted = Rect(int(SCREEN_W * 0.05), int(SCREEN_H * 0.05), int(SCREEN_W * 0.9), int(SCREEN_H * 0.9))
    if MODE == "mutter-x11":
        check(frame_rect(main) == wanted, "the main window's frame %s is %s" % (frame_rect(main), wanted))
    # The device's window has the fixed size it asks for.
    hints = run("xprop", "-id", str(device), "WM_NORMAL_HINTS")
    size = re.search(r"minimum size: (\d+) by (\d+)", hints)
    dev = client_rect(device)
    check(size is not None and (dev.w, dev.h) == (int(size.group(1)), int(size.group(2))),
          "the device's window %s has its own size (%s)" % (dev, size and size.group(0)))
    if SEAT:
        check(eventually(lambda: active_window() == main, 10), "the main window is active at start")
    check_state("after start")


def test_x_clients_keyboard_window_open_device_clear_and_unfocused():
    x_clients_only()
    menu("Teclado", "Ler Teclado...")
    wait_for("the keyboard window", lambda: window_by_title(KEYBOARD_TITLE))
    wait_steady(lambda: frame_rect(window_by_title(KEYBOARD_TITLE)))
    save_shot("keyboard-window")
    check_state("with the keyboard window open", KEYBOARD_TITLE)
    if SEAT:
        check(active_window() == window_by_title(KEYBOARD_TITLE), "the keyboard window is active")
    press(KEYBOARD_TITLE, "Retorna")
    wait_for("the keyboard window closed", lambda: window_by_title(KEYBOARD_TITLE) is None)


def test_wayland_clients_nothing_on_the_x_display():
    wayland_clients_only()
    # Both windows on screen before what is on the X display, and who has the focus, is
    # looked at.
    for acc in (main_acc, device_acc):
        wait_for(acc.name + " showing", lambda: has_state(acc, pyatspi.STATE_SHOWING), 10)
    # Wayland clients: nothing of theirs on the X display, where there is one.
    if os.environ.get("DISPLAY"):
        # Time for an X client's window to be mapped; its absence gives nothing to wait for.
        pause(1)
        for title in (MAIN_TITLE, DEVICE_TITLE):
            check(window_by_title(title) is None, "%s is not an X client" % title)
    if SEAT:
        # Until GNOME's compositor has given one of them the focus (which is shown below).
        eventually(lambda: has_state(main_acc, pyatspi.STATE_ACTIVE) or
                   has_state(device_acc, pyatspi.STATE_ACTIVE), 5)
    save_shot("start")
    # At start the compositor decides which of the two new windows gets the focus: a
    # Wayland client can neither decline it nor hand it back (GNOME's gives it to the
    # device, mapped last). From the first test window on, the test window has it.
    print("at start: main window active: %s, device active: %s" % (
        has_state(main_acc, pyatspi.STATE_ACTIVE), has_state(device_acc, pyatspi.STATE_ACTIVE)), flush=True)


def test_wayland_clients_a_device_key_reaches_the_keyboard_window():
    wayland_clients_only()
    # The key path: a key pressed on the device reaches the open keyboard window.
    menu("Teclado", "Ler Teclado...")
    kbd = wait_for("the keyboard window", lambda: top_window(tool_app, KEYBOARD_TITLE))
    memo = find_all(kbd, lambda a: a.getRole() == pyatspi.ROLE_TEXT)[0]
    wait_for("the keyboard window showing", lambda: has_state(kbd, pyatspi.STATE_SHOWING), 5)
    if SEAT:
        check(eventually(lambda: has_state(kbd, pyatspi.STATE_ACTIVE), 10), "the keyboard window is active")
        check(eventually(lambda: not has_state(device_acc, pyatspi.STATE_ACTIVE), 10),
              "the device is not active with the keyboard window open")
    else:
        # No window is ever active here: the key reaches the open modal window all the same.
        print("keyboard window active:", has_state(kbd, pyatspi.STATE_ACTIVE), flush=True)
    before = text_of(memo)
    check(ctl("press", "F1").returncode == 0, "velkopad-ctl press F1")
    check(eventually(lambda: text_of(memo) == before + "a", 5),
          "F1 on the device types a into the keyboard window: %r" % text_of(memo))
    save_shot("keyboard-window")
    press(KEYBOARD_TITLE, "Retorna")
    wait_for("the keyboard window closed", lambda: top_window(tool_app, KEYBOARD_TITLE) is None)


def outer_shot(name):
    path = os.path.join(SHOT_DIR, name + ".png")
    subprocess.run(["import", "-display", os.environ["VELKO_OUTER_DISPLAY"], "-window", "root", path],
                   capture_output=True)
    return path


def change_mask(before, after, name):
    # White where two screens differ, the status line (its clock) left out.
    path = os.path.join(SHOT_DIR, name + ".png")
    subprocess.run(["convert", before, after, "-compose", "difference", "-composite", "-crop",
                    "%dx%d+0+0" % (SCREEN_W, SCREEN_H - 40), "+repage", "-grayscale", "Rec709Luma",
                    "-threshold", "8%", path], capture_output=True)
    return path


def white_pixels(*masks):
    # How many pixels are white in every mask given.
    command = ["convert", *masks]
    if len(masks) > 1:
        command += ["-compose", "multiply", "-flatten"]
    out = subprocess.run(command + ["-format", "%[fx:mean*w*h]", "info:"], capture_output=True, text=True)
    return float(out.stdout.strip() or 0)


def test_wayland_clients_a_click_on_the_main_window_leaves_the_test_window_above():
    global SHOT_DIR
    wayland_clients_only()
    if not SEAT:
        pytest.skip("no seat in %s: nothing can click" % MODE)
    # The keyboard window is modal: a click on the main window (the product picture near its
    # bottom, clear of the test window) leaves it above its owner, and the menus answer once
    # it has closed. Where it is, the compositor alone knows: it is found on the screen, as
    # what changed when it opened.
    SHOT_DIR = tempfile.mkdtemp()
    # A screen is taken once it has stopped changing (a window's fade-in or fade-out over),
    # a blinking cursor aside; with a condition besides, once that holds too.
    def settled(name, also=lambda path: True):
        def probe():
            previous = os.path.join(SHOT_DIR, name + "-previous.png")
            if os.path.exists(os.path.join(SHOT_DIR, name + ".png")):
                shutil.move(os.path.join(SHOT_DIR, name + ".png"), previous)
            current = outer_shot(name)
            return (os.path.exists(previous) and white_pixels(change_mask(previous, current, "step")) < 2000 and
                    also(current) and current)
        return wait_for("the screen settled (%s)" % name, probe, 10)

    closed = settled("closed")
    menu("Teclado", "Ler Teclado...")
    kbd = wait_for("the keyboard window", lambda: top_window(tool_app, KEYBOARD_TITLE))
    wait_for("the keyboard window active", lambda: has_state(kbd, pyatspi.STATE_ACTIVE), 10)
    # What the window's opening changed on the screen: the window.
    settled("open", lambda current: white_pixels(change_mask(closed, current, "window")) > 20000)
    opened = os.path.join(SHOT_DIR, "open.png")
    window = os.path.join(SHOT_DIR, "window.png")
    subprocess.run(["xdotool", "mousemove", str(SCREEN_W // 2), str(SCREEN_H - 60), "click", "1"],
                   env=dict(os.environ, DISPLAY=os.environ["VELKO_OUTER_DISPLAY"]), capture_output=True)
    clicked = settled("clicked")
    save_shot("main-window-clicked")
    # Of what the window showed, what the click changed: its title bar's look at most.
    after = change_mask(opened, clicked, "click")
    share = white_pixels(window, after) / white_pixels(window)
    check(share < 0.3, "the keyboard window is still above the main window (%.0f %% of it changed)" % (share * 100))
    # Whether the keys follow is the compositor's: GNOME's keeps them on the window clicked,
    # which the open modal window blocks.
    print("after the click: keyboard window active:", has_state(kbd, pyatspi.STATE_ACTIVE), flush=True)
    press(KEYBOARD_TITLE, "Retorna")
    wait_for("the keyboard window closed", lambda: top_window(tool_app, KEYBOARD_TITLE) is None)
    # The menus answer: the same window opens again from its menu, and closes.
    menu("Teclado", "Ler Teclado...")
    wait_for("the keyboard window again", lambda: top_window(tool_app, KEYBOARD_TITLE))
    press(KEYBOARD_TITLE, "Retorna")
    wait_for("the keyboard window closed again", lambda: top_window(tool_app, KEYBOARD_TITLE) is None)
    shutil.rmtree(SHOT_DIR, ignore_errors=True)


def test_wayland_clients_a_swiped_card_shows_in_the_card_window():
    wayland_clients_only()
    # The card path: a card swiped on the device shows in the card window.
    menu("Cartão", "Ativar Cartão - MCR")
    reader = wait_for("the reader lamp", lambda: (find_all(
        device_acc, lambda a: a.getRole() == pyatspi.ROLE_LABEL and a.name.startswith("Leitor de cartão:")) or [None])[0])
    wait_for("the reader on", lambda: reader.name == "Leitor de cartão: aceso", 5)
    menu("Cartão", "Ler Cartão Codificado")
    card = wait_for("the card window", lambda: top_window(tool_app, CARD_TITLE))
    memo = find_all(card, lambda a: a.getRole() == pyatspi.ROLE_TEXT)[0]
    if SEAT:
        check(eventually(lambda: has_state(card, pyatspi.STATE_ACTIVE), 10), "the card window is active")
    check(eventually(lambda: not has_state(device_acc, pyatspi.STATE_ACTIVE), 10),
          "the device is not active with the card window open")
    check(ctl("swipe", "--sample", "completo").returncode == 0, "velkopad-ctl swipe --sample completo")
    shown = eventually(lambda: text_of(memo), 5) or ""
    check("4111111111111111=29121010000000000" in shown and "TESTE/CARTAO" in shown,
          "the card window shows the card's tracks: %r" % shown)
    save_shot("card-window")
    press(CARD_TITLE, "Retorna")
    wait_for("the card window closed", lambda: top_window(tool_app, CARD_TITLE) is None)
