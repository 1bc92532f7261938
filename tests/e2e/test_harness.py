"""The harness proven without the program: a bare WebKitGTK window inside the sandbox signs in through the
identity provider's pop-up, and the desktop's default URL handler is the recorder."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standin"))

from look import PLUM, SUN, TEAL  # noqa: E402
from waits import wait_until  # noqa: E402

E2E = os.path.dirname(os.path.abspath(__file__))
SAFARI_UA = ("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
             "Version/26.0 Safari/605.1.15")


def test_default_url_handler_is_the_recorder(sandbox, desktop):
    for argv in (["gio", "open", "https://example.org/help"], ["gio", "open", "mailto:feedback@nimbo.com"]):
        result = sandbox.run(argv, desktop.env)
        assert result.returncode == 0, result.stderr
    assert desktop.opened_urls() == ["https://example.org/help", "mailto:feedback@nimbo.com"]


@pytest.mark.parametrize("email, password, home_host", [
    ("ada@example.com", "lovelace", "www.nimbo.com"),
    ("li.wei@example.cn", "changcheng", "www.nimbo.com.cn"),
], ids=["global", "china"])
def test_webkit_window_signs_in_through_the_popup(sandbox, desktop, screen, launch, shots, email, password,
                                                  home_host):
    sandbox.run_in_pages("{title: document.title, fonts: getComputedStyle(document.body).fontFamily}",
                         host=home_host, path="/reminders")
    browser = launch(["/usr/bin/python3", os.path.join(E2E, "minibrowser.py"), "https://www.nimbo.com/reminders",
                      "--title", "Harness browser", "--user-agent", SAFARI_UA], name="browser")
    window = screen.wait_for_window(name="Harness browser", pid=browser.pid)
    first = sandbox.wait_for_request(host="www.nimbo.com", path="/reminders")
    assert first["user_agent"] == SAFARI_UA
    sandbox.wait_for_request(host="signin.nimboid.com", path="/frame", what="the sign-in frame")
    screen.wait_for_colour(TEAL, 0.3, window, what="the signed-out page")

    screen.focus(window)
    screen.key("Return")  # the "Sign in" button has the focus
    sandbox.wait_for_request(host="signin.nimboid.com", path="/popup", what="the pop-up")
    screen.wait_for_colour(PLUM, 0.5, window, what="the sign-in pop-up in the window")
    screen.screenshot(window, save_as=shots("signin-popup"))
    screen.type_text(email)
    screen.key("Tab")
    screen.type_text(password)
    screen.key("Return")

    def signed_in():
        return [r for r in sandbox.requests() if r["host"] == home_host and r["path"] == "/reminders"
                and "X-NIMBO-WEB-SESSION-TOKEN" in r["cookies"]]
    app = wait_until(signed_in, 30, f"a signed-in request of {home_host}/reminders")[0]
    assert "X-NIMBO-WEB-SESSION-TOKEN" in app["cookies"] and "X-NIMBO-WEBAUTH-TOKEN" in app["cookies"]
    screen.wait_for_colour(SUN, 0.01, window, what="the signed-in app with its composer")
    screen.screenshot(window, save_as=shots("signed-in"))
    assert screen.find_windows(pid=browser.pid) == [window], "the pop-up must load in the one window"
    probe = sandbox.wait_for_probe(predicate=lambda body: body["url"] == f"https://{home_host}/reminders")
    assert probe["value"]["title"] == "Reminders" and "SF Pro Text" in probe["value"]["fonts"]
    assert browser.terminate() in (0, -15)
