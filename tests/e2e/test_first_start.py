"""A fresh start of the release binary: the loading page first, then the service's application page."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standin"))

import hosts  # noqa: E402
from look import TEAL  # noqa: E402

SAFARI_UA = ("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
             "Version/26.0 Safari/605.1.15")
LOADING_GREY = (0xF5, 0xF5, 0xF7)
LOADING_TEXT = (0x1D, 0x1D, 0x1F)
SERVICE_HOSTS = set(hosts.SERVICE_WEB_HOSTS.values()) | set(hosts.signin_hosts())


def service_requests(sandbox):
    """The requests of the service's pages (the release feed, checked at start, is another matter)."""
    return [r for r in sandbox.requests() if r["host"] in SERVICE_HOSTS]


def test_fresh_start_opens_the_reminders_page_as_safari(sandbox, desktop, screen, start_app, shots):
    app = start_app()
    window = screen.wait_for_window(name="^Nimbo Reminders$", pid=app.pid)

    request = sandbox.wait_for_request(host="www.nimbo.com", path="/reminders", what="the start URL")
    assert service_requests(sandbox)[0] == request, "nothing of the service is loaded before the start URL"
    assert request["method"] == "GET"
    assert request["user_agent"] == SAFARI_UA
    assert request["cookies"] == [], "a fresh profile sends no cookies"
    app.wait_for_stderr(r"^\[cookies\] no persisted cookies$")

    page = screen.wait_for_colour(TEAL, 0.3, window, what="the stand-in's signed-out page")
    screen.screenshot(window, save_as=shots("reminders"))
    assert page.share(LOADING_GREY) < 0.1
    assert app.running()
    assert [r["path"] for r in service_requests(sandbox)].count("/reminders") == 1


def test_fresh_start_shows_the_loading_page_until_the_service_answers(sandbox, desktop, screen, start_app,
                                                                        shots):
    # Hold the service's answer, so whatever the window shows meanwhile stays on screen long enough to be seen.
    sandbox.control("delay", path="/reminders", seconds=60)
    app = start_app()
    window = screen.wait_for_window(name="^Nimbo Reminders$", pid=app.pid)
    sandbox.wait_for_request(host="www.nimbo.com", path="/reminders", what="the start URL")
    try:
        loading = screen.wait_for_colour(LOADING_GREY, 0.6, window, what="the loading page", timeout=30)
    finally:
        screen.screenshot(window, save_as=shots("while-the-service-is-held"))
    assert loading.share(LOADING_TEXT, tolerance=40) > 0.0002, "the loading page shows its text"

    sandbox.control("release", path="/reminders")
    screen.wait_for_colour(TEAL, 0.3, window, what="the stand-in's page after the loading page")
