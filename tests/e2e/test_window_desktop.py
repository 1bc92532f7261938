"""The frameless window under real window managers, as a user handles it: moved by the bar the page draws,
maximised by a double click on it, resized by its edges, brought to the front by the tray icon over the window
that had the focus, and put back where it was after hide and show."""

import os
import shutil
import subprocess
import sys
import time

import pytest

import x11_window
from session_steps import MAIN_WINDOW, activate_tray_icon
from waits import read_text, wait_until

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standin"))

from look import TEAL  # noqa: E402

BAR_HEIGHT = 28
BUTTONS = 4 * 46
SCREEN = (1440, 900)  # the sandbox's Xvfb

# A plain toolkit window of another program, to stand on top of ours and hold the focus.
OTHER_WINDOW = """
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
w = Gtk.Window(title="Another Program")
w.set_default_size(900, 700)
w.move(100, 60)
w.connect("destroy", Gtk.main_quit)
w.show_all()
Gtk.main()
"""


def _start_openbox(env, log):
    return subprocess.Popen(["openbox", "--sm-disable"], env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                            start_new_session=True)


def _start_xfwm4(env, log):
    # No compositor: the frameless window then has no client-side frame, and its own edges must serve.
    return subprocess.Popen(["xfwm4", "--compositor=off", "--sm-client-disable"], env=env,
                            stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)


WINDOW_MANAGERS = {"openbox": _start_openbox, "xfwm4": _start_xfwm4}


@pytest.fixture(params=sorted(WINDOW_MANAGERS))
def window_manager(request, desktop, screen, workdir):
    name = request.param
    if not shutil.which(name):
        pytest.fail(f"{name} is not installed (Debian package {name}, listed by tools/bootstrap --tests)")
    log_path = os.path.join(workdir, f"{name}.err")
    with open(log_path, "w") as log:
        wm = WINDOW_MANAGERS[name](dict(desktop.env), log)
    wait_until(lambda: "window id" in (x11_window.root_property(screen.env, "_NET_SUPPORTING_WM_CHECK") or "")
               or wm.poll() is not None, 20, f"{name} to manage the display")
    assert wm.poll() is None, f"{name} stopped at start: {read_text(log_path)}"
    yield name
    wm.terminate()
    wm.wait(10)


def stacking(env):
    """The managed windows from bottom to top (_NET_CLIENT_LIST_STACKING)."""
    value = x11_window.root_property(env, "_NET_CLIENT_LIST_STACKING") or ""
    return [int(w, 16) for w in value.replace("window id #", "").replace(",", " ").split() if w.startswith("0x")]


def frame_of(screen, window):
    """Where the window's own area is on the screen, and its size."""
    return screen.geometry(window)


def drag(screen, start, end, button=1):
    """A press, a movement in steps, a release: what a hand on the mouse does."""
    (x0, y0), (x1, y1) = start, end
    screen._xdotool("mousemove", "--sync", str(x0), str(y0), "mousedown", str(button))
    time.sleep(0.2)
    for step in range(1, 11):
        screen._xdotool("mousemove", str(x0 + (x1 - x0) * step // 10), str(y0 + (y1 - y0) * step // 10))
        time.sleep(0.03)
    time.sleep(0.2)
    screen._xdotool("mouseup", str(button))
    time.sleep(0.5)


def double_click(screen, at):
    """Two clicks as a hand makes them: each button held for a moment (a window manager that is asked to move the
    window takes the press's release as the end of the move only if the button is still down when it starts)."""
    screen._xdotool("mousemove", "--sync", str(at[0]), str(at[1]), "mousedown", "1", "sleep", "0.07", "mouseup", "1",
                    "sleep", "0.07", "mousedown", "1", "sleep", "0.07", "mouseup", "1")


def region(screen, box):
    """The screen's pixels in a box (x, y, width, height)."""
    image = screen.screenshot()
    bx, by, bw, bh = box
    return [image.pixel(px, py) for py in range(by, by + bh, 4) for px in range(bx, bx + bw, 4)]


def changed(now, before):
    return sum(1 for a, b in zip(now, before) if a != b) / len(before)


def activate(screen, window):
    """What a click on a window's entry in a task bar does: raise it and give it the focus."""
    screen._xdotool("windowactivate", "--sync", str(window))


def close_to(actual, expected, slack=3):
    return all(abs(a - e) <= slack for a, e in zip(actual, expected))


def open_main_window(sandbox, screen, start_app):
    app = start_app()
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    screen.wait_for_colour(TEAL, 0.3, window, what="the stand-in's page")
    wait_until(lambda: x11_window.wm_state(screen.env, window) == "Normal", 15, "the window to be managed")
    # The bar is drawn once the page's scripts ran; a pointer that moved over it is known to be on the filler.
    time.sleep(1.0)
    return app, window


def test_the_bar_moves_and_maximises_the_window_and_the_edges_resize_it(sandbox, desktop, screen, start_app,
                                                                         window_manager, shots):
    # A probe on the page: every press that reaches it is reported.
    sandbox.control("inject", script="addEventListener('pointerdown',function(e){fetch('/__standin/probe',"
                                     "{method:'POST',body:JSON.stringify({press:[e.clientX,e.clientY],"
                                     "target:e.target.id||e.target.className||e.target.tagName})});},true);"
                                     "addEventListener('DOMContentLoaded',function(){var d=document.createElement("
                                     "'div');d.id='over-bar';d.style.cssText='position:fixed;left:300px;top:4px;"
                                     "width:120px;height:20px;background:#c03;z-index:2147483647';"
                                     "document.documentElement.appendChild(d);});",
                    host="www.nimbo.com", path="/reminders")
    app, window = open_main_window(sandbox, screen, start_app)
    x, y, width, height = frame_of(screen, window)

    # The bottom-right corner and the left edge resize it (the window starts whole on the screen).
    drag(screen, (x + width - 2, y + height - 2), (x + width - 122, y + height - 82))
    wait_until(lambda: close_to(frame_of(screen, window), (x, y, width - 120, height - 80)), 10,
               f"the corner to resize the window ({frame_of(screen, window)})")
    x, y, width, height = frame_of(screen, window)
    drag(screen, (x + 1, y + height // 2), (x + 61, y + height // 2))
    wait_until(lambda: close_to(frame_of(screen, window), (x + 60, y, width - 60, height)), 10,
               f"the left edge to resize the window ({frame_of(screen, window)})")
    x, y, width, height = frame_of(screen, window)
    screen.screenshot(window, save_as=shots(f"resized-{window_manager}"))

    # The filler (left of the buttons, clear of the page's own element over the bar) moves the window.
    grab = (x + 150, y + BAR_HEIGHT // 2)
    drag(screen, grab, (grab[0] + 120, grab[1] + 90))
    wait_until(lambda: close_to(frame_of(screen, window), (x + 120, y + 90, width, height)), 10,
               f"the window moved by the drag ({frame_of(screen, window)} from {(x, y, width, height)})")
    x, y, width, height = frame_of(screen, window)
    assert app.running()

    # A double click maximises it, another restores it.
    filler = (x + 150, y + BAR_HEIGHT // 2)
    double_click(screen, filler)
    wait_until(lambda: frame_of(screen, window)[2:] == SCREEN, 10, "the window maximised by a double click")
    time.sleep(1.0)
    double_click(screen, (150, BAR_HEIGHT // 2))
    wait_until(lambda: frame_of(screen, window) == (x, y, width, height), 10,
               f"the window restored by a second double click ({frame_of(screen, window)})")
    time.sleep(0.5)

    # Presses that are not on the filler reach the page: below the bar, and on the page's element over the bar.
    edge_presses = [p["body"] for p in sandbox.control("probes")["probes"] if isinstance(p["body"], dict)
                    and p["body"].get("target") != "nimbo-win-chrome-drag"]
    assert not edge_presses, "presses on the edges stay out of the page"
    screen.click(x + 500, y + 300)
    sandbox.wait_for_probe(what="the press below the bar in the page",
                           predicate=lambda body: body.get("press") == [500, 300])
    screen.click(x + 350, y + 14)
    sandbox.wait_for_probe(what="the press on the page's element over the bar",
                           predicate=lambda body: body.get("target") == "over-bar")
    time.sleep(0.5)
    assert frame_of(screen, window) == (x, y, width, height), "those presses moved nothing"

    # The buttons still act: Maximize.
    screen.click(x + width - 46 - 23, y + BAR_HEIGHT // 2)
    wait_until(lambda: frame_of(screen, window)[2:] == SCREEN, 10, "Maximize to maximise the window")
    assert app.running()

    # A secondary press on the filler opens the window manager's window menu where it has one (xfwm4 does,
    # openbox does not: there the press goes to the page like any other).
    if window_manager == "xfwm4":
        x, y, width, height = frame_of(screen, window)
        box = (x + 160, y + BAR_HEIGHT + 10, 120, 120)
        before = region(screen, box)
        screen.click(x + 150, y + BAR_HEIGHT // 2, button=3)
        wait_until(lambda: changed(region(screen, box), before) > 0.3, 10, "the window menu drawn over the page")
        screen.key("Escape")
        wait_until(lambda: changed(region(screen, box), before) < 0.01, 10, "the window menu closed")
        assert frame_of(screen, window) == (x, y, width, height)


def test_show_raises_the_window_over_the_focused_one_and_keeps_its_place(tray_host, sandbox, desktop, screen, start_app,
                                                                         launch, window_manager):
    app, window = open_main_window(sandbox, screen, start_app)
    x, y, width, height = frame_of(screen, window)
    grab = (x + 150, y + BAR_HEIGHT // 2)
    drag(screen, grab, (grab[0] + 70, grab[1] + 40))
    wait_until(lambda: close_to(frame_of(screen, window)[:2], (x + 70, y + 40)), 10, "the window moved")
    place = frame_of(screen, window)

    other_program = launch(["/usr/bin/python3", "-c", OTHER_WINDOW], name="other")
    other = screen.wait_for_window(name="^Another Program$", pid=other_program.pid)
    for attempt in range(3):
        # The other window is on top and active: ours is visible, but under it.
        activate(screen, other)
        wait_until(lambda: x11_window.active_window(screen.env) == other and stacking(screen.env)[-1] == other, 10,
                   "the other window on top and active")
        activate_tray_icon(sandbox.bus, app.pid)
        wait_until(lambda: stacking(screen.env)[-1] == window, 10,
                   f"Show to put the window on top ({attempt + 1}): {stacking(screen.env)}, ours {window}")
        wait_until(lambda: x11_window.active_window(screen.env) == window, 10, "Show to give the window the focus")
        assert frame_of(screen, window) == place

        # Hidden, then shown again while the other window holds the focus: on top, where it was.
        x11_window.request_close(sandbox.display, window)
        wait_until(lambda: not screen.find_windows(pid=app.pid), 10, "the window hidden")
        activate(screen, other)
        wait_until(lambda: x11_window.active_window(screen.env) == other, 10, "the other window active")
        activate_tray_icon(sandbox.bus, app.pid)
        screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid, timeout=10)
        wait_until(lambda: stacking(screen.env)[-1:] == [window], 10,
                   f"the shown window on top: {stacking(screen.env)}, ours {window}")
        wait_until(lambda: x11_window.active_window(screen.env) == window, 10, "the shown window active")
        assert frame_of(screen, window) == place, "hide and show keep the window's place"
    # The brief keep-above of the show ends once the window manager has seen it.
    wait_until(lambda: "ABOVE" not in x11_window.properties(screen.env, window, "_NET_WM_STATE").get(
        "_NET_WM_STATE", ""), 5, "the window no longer kept above the others")
