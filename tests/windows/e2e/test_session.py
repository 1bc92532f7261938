"""Signing in on the real engine, and the cookie store: written from the engine's jar, and restored into a new
engine with an empty jar at the next start, before its first navigation."""

import json
import os

from session_steps import SESSION, signed_in_requests, store_has_auth
from waits import read_text, wait_until

START_URL = "https://www.nimbo.com/reminders"


def state(app):
    return app.engine.call("state")


def read_store(wine):
    text = read_text(os.path.join(wine.data_dir, "cookies.json"))
    try:
        return json.loads(text) if text else None
    except ValueError:
        return None  # caught while being replaced


def test_sign_in_through_the_pop_up_then_the_next_start_opens_signed_in(sandbox, wine, start_app):
    app = start_app()
    wait_until(lambda: state(app)["url"] == START_URL, 60, "the signed-out service page")
    sandbox.wait_for_request(host="signin.nimboid.com", path="/frame", what="the sign-in frame")
    wait_until(lambda: any(d["url"] == START_URL for d in state(app)["documents"]), 30, "the page loaded")

    # "Sign in" has the focus; it opens the identity provider's pop-up, which the program loads in its window.
    app.engine.call("key", key="Enter")
    wait_until(lambda: state(app)["url"].startswith("https://signin.nimboid.com/"), 30,
               "the sign-in page in the main window")
    wait_until(lambda: app.engine.evaluate("document.activeElement && document.activeElement.id") == "email", 30,
               "the sign-in form")
    app.engine.call("type", text="ada@example.com")
    app.engine.call("key", key="Tab")
    app.engine.call("type", text="lovelace")
    app.engine.call("key", key="Enter")
    wait_until(lambda: signed_in_requests(sandbox), 40, "the start URL requested with the session cookie")
    wait_until(lambda: state(app)["url"] == START_URL, 30, "back at the start URL")

    records = wait_until(lambda: (lambda r: r if store_has_auth(r) and any(c["name"] == SESSION for c in r)
                                  else None)(read_store(wine)), 30, "the cookie store with the session cookie")
    assert all(c["value"] for c in records), "the store holds what the engine's jar held"
    app.stop()

    # A new engine with an empty jar: what the page sends comes from the program's store alone.
    before = len(signed_in_requests(sandbox))
    again = start_app()
    wait_until(lambda: len(signed_in_requests(sandbox)) > before, 60, "the start URL with the restored session")
    first = [r for r in sandbox.requests() if r["host"] == "www.nimbo.com" and r["path"] == "/reminders"][-1]
    assert SESSION in first["cookies"], "the first navigation already carries the restored session"
    cookies = again.engine.call("getCookies", uri=START_URL)["cookies"]
    assert any(c["name"] == SESSION for c in cookies), "the engine's jar holds the restored session"
