"""Signing in on the real engine, and the cookie store: written from the engine's jar, restored into a new engine
with an empty jar at the next start, before its first navigation, and emptied by Sign Out from the tray."""

import json
import os
import time

from session_steps import SESSION, signed_in_requests, store_has_auth
from waits import read_text, wait_until
from wine_session import FIXED_LAYOUT, WINE, build_folder

START_URL = "https://www.nimbo.com/reminders"


def state(app):
    return app.engine.call("state")


def read_store(wine):
    text = read_text(os.path.join(wine.data_dir, "cookies.json"))
    try:
        return json.loads(text) if text else None
    except ValueError:
        return None  # caught while being replaced


def choose_tray_entry(wine, label):
    """The user's right click on the tray icon and the entry chosen in its menu."""
    helper = os.path.join(build_folder(), "tests", "tray_menu_choice.exe")
    result = wine.sandbox.run([*FIXED_LAYOUT, WINE, helper, label], wine.env, timeout=60)
    assert result.returncode == 0, f"tray menu {label}: {result.returncode} {result.stderr[-2000:]}"


def test_sign_in_through_the_pop_up_the_next_start_opens_signed_in_and_sign_out_empties_the_store(sandbox, wine, start_app):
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

    # Sign Out from the tray: the store emptied, the engine's jar without the session, the start URL loaded again
    # without any of the service's cookies, on its sign-in page.
    wait_until(lambda: state(again)["url"] == START_URL, 30, "the restored start page")
    signed_out = time.time()
    choose_tray_entry(wine, "Sign Out")
    wait_until(lambda: read_text(os.path.join(wine.data_dir, "cookies.json")) == "[]", 30,
               'cookies.json emptied to "[]"')
    reload = wait_until(lambda: [r for r in sandbox.requests() if r["host"] == "www.nimbo.com"
                                 and r["path"] == "/reminders" and r["ts"] >= signed_out], 30,
                        "the start URL after Sign Out")[0]
    assert not reload["cookies"], "the start URL is loaded without any of the service's cookies"
    cookies = again.engine.call("getCookies", uri=START_URL)["cookies"]
    assert not any(c["name"] == SESSION for c in cookies), cookies
    wait_until(lambda: state(again)["url"] == START_URL and again.engine.evaluate(
        "!!document.getElementById('sign-in')"), 30, "the sign-in page")
    assert again.running(), again.stderr()
