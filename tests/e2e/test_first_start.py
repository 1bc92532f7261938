"""A fresh start of the release binary: the loading page first, then the service's application page."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standin"))

from look import TEAL  # noqa: E402

SAFARI_UA = ("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
             "Version/26.0 Safari/605.1.15")
LOADING_GREY = (0xF5, 0xF5, 0xF7)
LOADING_TEXT = (0x1D, 0x1D, 0x1F)


def test_fresh_start_shows_loading_page_then_the_reminders_page(sandbox, desktop, screen, start_app, shots):
    # Hold the service's answer so the loading page stays on screen long enough to be seen, however busy the
    # machine; it is released once the screenshot is taken.
    sandbox.control("delay", path="/reminders", seconds=60)
    app = start_app()
    window = screen.wait_for_window(name="^Nimbo Reminders$", pid=app.pid)

    loading = screen.wait_for_colour(LOADING_GREY, 0.6, window, what="the loading page")
    screen.screenshot(window, save_as=shots("loading"))
    assert loading.share(LOADING_TEXT, tolerance=40) > 0.0002, "the loading page shows its text"
    assert loading.share(TEAL) == 0

    request = sandbox.wait_for_request(host="www.nimbo.com", path="/reminders", what="the start URL")
    assert sandbox.requests()[0] == request, "nothing of the service is loaded before the start URL"
    assert request["method"] == "GET"
    assert request["user_agent"] == SAFARI_UA
    assert request["cookies"] == [], "a fresh profile sends no cookies"
    app.wait_for_stderr(r"^\[cookies\] no persisted cookies$")

    sandbox.control("release", path="/reminders")
    page = screen.wait_for_colour(TEAL, 0.3, window, what="the stand-in's signed-out page")
    screen.screenshot(window, save_as=shots("reminders"))
    assert page.share(LOADING_GREY) < 0.1
    assert app.running()
    assert [r["path"] for r in sandbox.requests() if r["host"] == "www.nimbo.com"].count("/reminders") == 1
