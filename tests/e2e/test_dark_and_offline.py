"""A dark desktop and a service out of reach. Dark: the settings portal's preference makes the window and the
loading page dark from the first frame the window shows, with no white frame. Offline: the program's own page
(not the engine's error text) with a working title bar, and the service back by itself, signed in, once it
answers."""

import os
import subprocess
import time

import pytest

from look import SUN, TEAL
from session_steps import MAIN_WINDOW, sign_in, signed_in_requests, wait_for_signed_in_store
from waits import read_text, wait_until

E2E = os.path.dirname(os.path.abspath(__file__))
LOADING_DARK = (0x1C, 0x1C, 0x1E)
RETRY_BLUE = (0x00, 0x71, 0xE3)
OFFLINE_LIGHT = (0xF5, 0xF5, 0xF7)


@pytest.fixture
def dark_portal(sandbox, workdir):
    log = os.path.join(workdir, "portal.txt")
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=sandbox.bus)
    with open(os.path.join(workdir, "portal.err"), "w") as err:
        process = subprocess.Popen(["/usr/bin/python3", os.path.join(E2E, "settings_portal.py"), log, "1"], env=env,
                                   stdin=subprocess.DEVNULL, stdout=err, stderr=err)
    wait_until(lambda: read_text(log).startswith("ready") or process.poll() is not None, 15, "the portal")
    assert process.poll() is None, read_text(os.path.join(workdir, "portal.err"))
    yield log
    process.terminate()
    process.wait(10)


def near_white_share(image):
    pixels = image.width * image.height
    white = sum(1 for y in range(0, image.height, 4) for x in range(0, image.width, 4)
                if min(image.pixel(x, y)) >= 235)
    return white / max(1, (pixels // 16))


def test_a_dark_desktop_starts_dark_without_a_white_frame(sandbox, screen, start_app, dark_portal, shots):
    # The service's page is held back, so the loading page stays long enough to be looked at.
    sandbox.control("delay", path="/reminders", seconds=6)
    app = start_app()
    window = wait_until(lambda: (screen.find_windows(name=MAIN_WINDOW, pid=app.pid) or [None])[0], 30,
                        "the window's first map", interval=0.02)
    frames = []
    deadline = time.monotonic() + 4
    while time.monotonic() < deadline:
        try:
            frames.append(screen.screenshot(window))
        except subprocess.CalledProcessError:
            pass  # the window was between states for a moment
    assert frames, "no screenshot of the starting window"
    screen.screenshot(window, save_as=shots("dark-loading"))
    assert "read org.freedesktop.appearance color-scheme" in read_text(dark_portal)
    whites = [round(near_white_share(frame), 3) for frame in frames]
    assert max(whites) < 0.02, f"a white frame at start: near-white shares {whites}"
    assert frames[-1].share(LOADING_DARK) > 0.5, "the loading page is dark"
    sandbox.control("release", path="/reminders")
    screen.wait_for_colour(TEAL, 0.3, window, what="the stand-in's page after the dark loading page")


def test_an_unreachable_service_shows_our_page_and_comes_back_by_itself(tray_host, sandbox, desktop, screen, start_app,
                                                                       shots):
    first = start_app(name="signing-in")
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=first.pid)
    sign_in(sandbox, screen, window)
    wait_for_signed_in_store(desktop)
    first.terminate()

    sandbox.control("unreachable", on=True)
    app = start_app(name="offline")
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    screen.wait_for_colour(RETRY_BLUE, 0.001, window, what="the offline page's Retry button")
    image = screen.screenshot(window, save_as=shots("offline"))
    assert image.share(OFFLINE_LIGHT) > 0.5, "the offline page, in the loading page's style"
    assert "page load failed" in app.stderr(), "the failure is reported on standard error"

    # The title bar works there: its close button hides the window.
    x, y, width, _height = screen.geometry(window)
    screen.click(x + width - 23, y + 14)
    wait_until(lambda: not screen.find_windows(name=MAIN_WINDOW, pid=app.pid), 15, "the close button to hide it")

    # Back by itself once the service answers, with the stored sign-in.
    answered_before = len(signed_in_requests(sandbox))
    sandbox.control("unreachable", on=False)
    # The next try comes at most a minute later (the back-off's longest wait), sooner on a quick start.
    wait_until(lambda: len(signed_in_requests(sandbox)) > answered_before, 75,
               "the service's page requested again, signed in")
    second = start_app(name="second-launch")
    second.wait_exit()
    assert screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid, timeout=15) == window
    screen.wait_for_colour(SUN, 0.01, window, what="the signed-in app")
    assert app.running()
