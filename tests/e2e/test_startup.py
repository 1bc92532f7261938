"""Start-up of the release binary: the frameless window on the loading page, one instance only, and exit requests
that end the program cleanly."""

import os
import shutil
import signal
import sys
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standin"))

import x11_window  # noqa: E402
from look import TEAL  # noqa: E402
from tray_watcher import connect, find_item  # noqa: E402
from waits import Timeout, wait_until  # noqa: E402

LOADING_GREY = (0xF5, 0xF5, 0xF7)
LOADING_TEXT = (0x1D, 0x1D, 0x1F)
APP_ID = "com.nimbo.reminders"


def dark_box(image, from_row, limit=0x80):
    """Bounding box (left, top, right, bottom) of the pixels darker than `limit` in every channel, from a row on."""
    left, top, right, bottom = image.width, image.height, -1, -1
    p = image.pixels
    for y in range(from_row, image.height):
        row = y * image.width * 3
        for x in range(image.width):
            i = row + x * 3
            if p[i] < limit and p[i + 1] < limit and p[i + 2] < limit:
                left, right = min(left, x), max(right, x)
                top, bottom = min(top, y), max(bottom, y)
    return (left, top, right, bottom) if right >= 0 else None


def motif_decorations(env, window):
    """The decorations the window asks of a window manager (_MOTIF_WM_HINTS), or None without the hint."""
    hints = x11_window.properties(env, window, "_MOTIF_WM_HINTS").get("_MOTIF_WM_HINTS")
    if not hints:
        return None
    flags, _functions, decorations = (int(v, 0) for v in hints.split(",")[:3])
    return decorations if flags & 2 else None


def test_loading_page_fills_a_frameless_window_with_its_text_centred(sandbox, desktop, screen, start_app, shots):
    # The service's answer is held, so the loading page stays on screen while it is looked at.
    sandbox.control("delay", path="/reminders", seconds=60)
    app = start_app()
    window = screen.wait_for_window(name="^Nimbo Reminders$", pid=app.pid)
    sandbox.wait_for_request(host="www.nimbo.com", path="/reminders", what="the start URL")
    try:
        image = screen.wait_for_colour(LOADING_GREY, 0.9, window, what="the loading page", timeout=30)
    finally:
        screen.screenshot(window, save_as=shots("loading"))

    assert motif_decorations(screen.env, window) == 0, "the window asks the window manager for no frame"
    assert (image.width, image.height) == (1280, 800)
    # No title bar or border of the toolkit's own: the page reaches every edge of the window.
    for name, (x, y) in {"top left": (1, 1), "top right": (image.width - 2, 1),
                         "bottom left": (1, image.height - 2), "bottom right": (image.width - 2, image.height - 2),
                         "top middle": (image.width // 2, 3)}.items():
        assert image.pixel(x, y) == LOADING_GREY, f"{name} corner is the page's grey"

    # Below the title bar that the page scripts draw (its buttons are dark too).
    box = dark_box(image, from_row=60)
    assert box, "the loading text is drawn"
    left, top, right, bottom = box
    assert image.share(LOADING_TEXT, tolerance=40) > 0.0002, "the text has the page's text colour"
    assert 100 < right - left < 600 and 8 < bottom - top < 60, f"one line of text, not {box}"
    centre_x, centre_y = (left + right) / 2, (top + bottom) / 2
    assert abs(centre_x - image.width / 2) < 0.02 * image.width, f"text centred across: {box}"
    assert abs(centre_y - image.height / 2) < 0.03 * image.height, f"text centred down: {box}"

    sandbox.control("release", path="/reminders")
    screen.wait_for_colour(TEAL, 0.3, window, what="the stand-in's page after the loading page")


def bus_names(bus):
    from gi.repository import Gio
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                          None, None, Gio.DBusCallFlags.NONE, 10000, None)
    return list(reply.unpack()[0])


def owner_pid(bus, name):
    from gi.repository import Gio, GLib
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), None,
                          Gio.DBusCallFlags.NONE, 10000, None)
    return reply.unpack()[0]


def test_second_launch_exits_and_the_first_shows_its_window(tray_host, sandbox, desktop, screen, start_app):
    first = start_app(name="first")
    window = screen.wait_for_window(name="^Nimbo Reminders$", pid=first.pid)
    screen.wait_for_colour(TEAL, 0.3, window, what="the stand-in's page")
    bus = connect(sandbox.bus)
    find_item(bus, first.pid)
    # Closing the window only hides it; the second launch is then the way back.
    x11_window.request_close(sandbox.display, window)
    wait_until(lambda: not screen.find_windows(pid=first.pid), 15, "the closed window to be hidden")
    requests_before = len(sandbox.requests())

    second = start_app(name="second")
    assert second.wait_exit(30) == 0, second.stderr()
    assert screen.wait_for_window(name="^Nimbo Reminders$", pid=first.pid, timeout=15) == window
    assert first.running()

    assert owner_pid(bus, APP_ID) == first.pid, "the first instance keeps the application's name"
    items = [n for n in bus_names(bus) if n.startswith("org.kde.StatusNotifierItem-")]
    assert [owner_pid(bus, n) for n in items] == [first.pid], "one tray icon, the first instance's"
    assert not screen.find_windows(pid=second.pid, visible=False), "the second launch made no window"
    later = [r for r in sandbox.requests()[requests_before:] if r["host"] == "www.nimbo.com"]
    assert later == [], "the second launch loaded nothing of the service"
    bus.close_sync(None)


@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP], ids=["TERM", "INT", "HUP"])
def test_exit_request_ends_the_program_with_code_0(sandbox, desktop, screen, start_app, signum):
    app = start_app()
    window = screen.wait_for_window(name="^Nimbo Reminders$", pid=app.pid)
    screen.wait_for_colour(TEAL, 0.3, window, what="the stand-in's page")
    bus = connect(sandbox.bus)
    item = find_item(bus, app.pid)

    app.process.send_signal(signum)
    assert app.wait_exit(30) == 0, app.stderr()
    assert not item.is_on_bus(), "the tray icon went with the program"
    assert APP_ID not in bus_names(bus)
    bus.close_sync(None)


@pytest.fixture
def window_manager(desktop, screen, workdir):
    if not shutil.which("openbox"):
        pytest.fail("openbox is not installed (Debian package openbox, listed by tools/bootstrap)")
    wm = x11_window.start_window_manager(screen.env, os.path.join(workdir, "openbox.err"))
    yield wm
    wm.terminate()
    wm.wait(10)


def test_under_a_window_manager_alt_f4_hides_and_a_second_launch_restores_and_raises(sandbox, desktop, screen,
                                                                                   start_app, window_manager):
    app = start_app(name="first")
    window = screen.wait_for_window(name="^Nimbo Reminders$", pid=app.pid)
    screen.wait_for_colour(TEAL, 0.3, window, what="the stand-in's page")
    wait_until(lambda: x11_window.wm_state(screen.env, window) == "Normal", 15, "the window to be managed")

    # Alt+F4 is the window manager's close: the window hides and the program stays.
    screen.focus(window)
    wait_until(lambda: x11_window.active_window(screen.env) == window, 10, "the window to be active")
    screen.key("alt+F4")
    try:
        wait_until(lambda: not screen.find_windows(pid=app.pid), 15, "Alt+F4 to hide the window")
    except Timeout:
        # What X and the window manager show then tells a lost key from a close that was not obeyed.
        shown = screen.find_windows(pid=app.pid)
        raise AssertionError(f"Alt+F4 did not hide the window (main window {window:#x}); the program's visible "
                             f"windows: {x11_window.describe(screen.env, shown)}; active window "
                             f"{x11_window.active_window(screen.env):#x}; focus "
                             f"{screen._xdotool('getwindowfocus', check=False).strip()}") from None
    time.sleep(1.0)
    assert app.running()

    second = start_app(name="second")
    assert second.wait_exit(30) == 0, second.stderr()
    assert screen.wait_for_window(name="^Nimbo Reminders$", pid=app.pid, timeout=15) == window

    # Minimised, and another launch (with the switch, which a running instance ignores): restored and in front.
    screen._xdotool("windowminimize", "--sync", str(window))
    wait_until(lambda: x11_window.wm_state(screen.env, window) == "Iconic", 15, "the window to be minimised")
    third = start_app("--start-minimised", name="third")
    assert third.wait_exit(30) == 0, third.stderr()
    wait_until(lambda: x11_window.wm_state(screen.env, window) == "Normal", 15, "the window to be restored")
    wait_until(lambda: x11_window.active_window(screen.env) == window, 15, "the window to be brought to the front")
    screen.wait_for_colour(TEAL, 0.3, window, what="the page in the restored window")
    assert app.running()
