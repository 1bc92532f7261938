"""Signing in through the identity provider's pop-up, which the program loads into its one window."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standin"))

from look import PLUM, SUN, TEAL  # noqa: E402
from waits import wait_until  # noqa: E402


def test_sign_in_through_the_popup_ends_on_the_application_page(sandbox, desktop, screen, start_app, shots):
    app = start_app()
    window = screen.wait_for_window(name="^Nimbo Reminders$", pid=app.pid)
    screen.wait_for_colour(TEAL, 0.3, window, what="the signed-out page")
    sandbox.wait_for_request(host="signin.nimboid.com", path="/frame", what="the sign-in frame")

    screen.focus(window)
    screen.key("Return")  # "Sign in" has the focus; it opens the identity provider's pop-up
    sandbox.wait_for_request(host="signin.nimboid.com", path="/popup", what="the pop-up's page", timeout=20)
    screen.wait_for_colour(PLUM, 0.5, window, what="the sign-in page in the main window", timeout=30)
    assert screen.find_windows(pid=app.pid) == [window], "no second window"
    screen.screenshot(window, save_as=shots("signin"))

    screen.type_text("ada@example.com")
    screen.key("Tab")
    screen.type_text("lovelace")
    screen.key("Return")

    # The service lands on its home page; the program takes the window back to the application page.
    sandbox.wait_for_request(host="www.nimbo.com", path="/auth/callback", what="the sign-in callback")
    sandbox.wait_for_request(host="www.nimbo.com", path="/", what="the landing on the home page")

    def app_page_signed_in():
        return [r for r in sandbox.requests() if r["host"] == "www.nimbo.com" and r["path"] == "/reminders"
                and "X-NIMBO-WEB-SESSION-TOKEN" in r["cookies"]]
    wait_until(app_page_signed_in, 30, "the application page requested with the session cookie")
    screen.wait_for_colour(SUN, 0.01, window, what="the signed-in app with its composer")
    screen.screenshot(window, save_as=shots("signed-in"))
    assert screen.find_windows(pid=app.pid) == [window]
    assert not desktop.opened_urls(), "nothing of the sign-in went to the default browser"
