"""The Windows program on the real engine: its first start, and the title bar its scripts draw into the service's
page, pressed by real pointer input (the protocol's input events are trusted, as a user's are)."""

import re
import time

from waits import wait_until
from x_windows import screen_size, viewable

START_URL = "https://www.nimbo.com/reminders"
BAR = "#nimbo-win-chrome"


# The bar drops a press that follows the one before within its throttle (a click's pointerdown and click).
BETWEEN_PRESSES = 0.6


def press(app, action):
    time.sleep(BETWEEN_PRESSES)
    reply = app.engine.call("click", selector=button(action))
    assert "error" not in reply, reply


def button(action):
    return f'{BAR} [data-action="{action}"]'


def page_url(app):
    return app.engine.call("state").get("url", "")


def covers(geometry, width, height):
    x, y, w, h = geometry
    return x <= 0 and y <= 0 and x + w >= width and y + h >= height


def requests_of(sandbox, path, since=0):
    return [r for r in sandbox.requests() if r["host"] == "www.nimbo.com" and r["path"] == path
            and r["ts"] >= since]


def test_first_start_shows_the_loading_page_then_the_service_page(sandbox, wine, start_app):
    # The service's answer held, so that the loading page stays long enough to be read.
    sandbox.control("delay", path="/reminders", seconds=60)
    app = start_app()
    shown = wait_until(lambda: app.engine.call("state")["documents"], 60, "the loading page")
    loading = shown[0]
    assert loading["url"].startswith("https://app.localhost/"), shown
    assert loading["secure"] and loading["type"] == "text/html", loading
    assert loading["text"].strip(), "the loading page shows its text"
    time.sleep(1)
    assert app.engine.call("state")["documents"] == [loading], "the loading page stays while the service is held"
    sandbox.control("release", path="/reminders")
    sandbox.wait_for_request(host="www.nimbo.com", path="/reminders", what="the start URL", timeout=30)

    wait_until(lambda: page_url(app) == START_URL, 60, "the service's page after the loading page")
    wait_until(lambda: app.engine.evaluate(f"!!document.querySelector('{button('close')}')"), 30,
               "the title bar drawn by the program's scripts")
    # Nothing of the service came before the start URL, and the start URL was asked for once.
    assert len(requests_of(sandbox, "/reminders")) == 1
    assert app.engine.evaluate("typeof chrome.webview.postMessage") == "function"
    assert app.running()


def test_title_bar_buttons_pressed_by_real_input_act_on_the_window(sandbox, wine, start_app):
    app = start_app()
    wait_until(lambda: page_url(app) == START_URL and app.engine.evaluate(
        f"!!document.querySelector('{button('refresh')}')"), 120, "the service page with its title bar")
    wait_until(lambda: viewable(wine), 30, "the program's window on screen")
    [(_window, normal)] = viewable(wine)

    pressed = time.time()
    press(app, "refresh")
    wait_until(lambda: requests_of(sandbox, "/reminders", since=pressed), 60, "the start URL again after Refresh")

    wait_until(lambda: app.engine.evaluate(f"!!document.querySelector('{button('maximize')}')"), 30, "the bar")
    press(app, "maximize")
    width, height = screen_size(wine)
    wait_until(lambda: [covers(g, width, height) for _w, g in viewable(wine)] == [True], 60,
               "the window maximised")
    # The window reaches past the screen by its frame; the page keeps inside it, so its viewport is the screen.
    wait_until(lambda: app.engine.evaluate("[innerWidth, innerHeight]") == [width, height], 60,
               "the page sized to the screen " + str(app.engine.evaluate("[innerWidth, innerHeight]")))
    press(app, "maximize")
    wait_until(lambda: [g for _w, g in viewable(wine)] == [normal], 60,
               "the window restored " + str((viewable(wine), normal)))

    press(app, "minimize")
    wait_until(lambda: not viewable(wine) or viewable(wine)[0][1][2] < normal[2], 60,
               "the window minimised")
    assert app.running()

    press(app, "close")
    wait_until(lambda: not viewable(wine), 60, "the window hidden")
    time.sleep(1)
    assert app.running(), "Close hides the window; the program stays in the tray"


def test_a_forged_press_and_a_frame_at_the_action_path_do_nothing(sandbox, wine, start_app):
    app = start_app()
    wait_until(lambda: page_url(app) == START_URL and app.engine.evaluate(
        f"!!document.querySelector('{button('close')}')"), 120, "the service page with its title bar")
    wait_until(lambda: viewable(wine), 30, "the program's window on screen")
    before = viewable(wine)

    # A click made by a page script is not a press (isTrusted is false): it asks for nothing.
    app.engine.evaluate(f"document.querySelector('{button('close')}').click(), true")
    # A frame of the page asking for the action by its path never gets there.
    app.engine.evaluate("(() => { const f = document.createElement('iframe');"
                        " f.src = '/__nimbo_win_chrome__/close'; document.body.appendChild(f); return true; })()")
    # The program does not watch frame navigations: the frame's request goes to the service like any other, and
    # the window is left alone.
    wait_until(lambda: sandbox.requests() and requests_of(sandbox, "/__nimbo_win_chrome__/close"), 60,
               "the frame's request")
    assert not re.search(r"\d navigation \d+ \S+/__nimbo_win_chrome__/", app.engine.log()), \
        "nothing reached the top-level document"
    # The page itself going to the action path without a press of the button.
    app.engine.evaluate("location.assign('/__nimbo_win_chrome__/close'), true")
    app.wait_for_stderr(r"window action without a press of its button", timeout=20)
    time.sleep(1)
    assert viewable(wine) == before, "the window stays as it was"
    assert app.running()
