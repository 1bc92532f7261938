"""The cookie store: signed in across restarts (even without the web view's own profile), only the service's
cookies in a private file, a signed-in store kept when the sign-in is lost, emptied by Sign Out, the
China-mainland host remembered, and the poll writing only when the cookie set changed."""

import collections
import json
import os
import shutil
import time

from session_steps import (MAIN_WINDOW, SESSION, WEBAUTH, FileVersions, choose_tray_entry, cookie_file,
                           is_service_domain, read_store, settings, sign_in, store_has_auth,
                           wait_for_signed_in_store)
from waits import read_text, wait_until

FIELDS = ["url", "name", "value", "domain", "path", "secure", "httpOnly", "expirationDate", "sameSite"]
CLOSE = (1280 - 23, 14)  # the title bar's rightmost button, relative to the window


def file_version(path):
    """What changes with each write of the store: it is replaced by a rename, so the inode changes too."""
    try:
        st = os.stat(path)
    except FileNotFoundError:
        return None
    return st.st_ino, st.st_mtime_ns, st.st_size


def requests_since(sandbox, since, **match):
    return [r for r in sandbox.requests() if r["ts"] >= since and all(r.get(k) == v for k, v in match.items())]


def start_signed_in(start_app, sandbox, screen, **account):
    app = start_app()
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    sign_in(sandbox, screen, window, **account)
    return app, window


def test_signed_in_across_a_restart_without_the_web_views_profile(sandbox, desktop, screen, start_app, shots):
    app, window = start_signed_in(start_app, sandbox, screen)
    stored = wait_for_signed_in_store(desktop)
    assert app.terminate() == 0, "SIGTERM is an exit request: the store is written, then the program exits 0"

    # The store: only the four domains' cookies, each record in the fixed field order, readable by the user only.
    path = cookie_file(desktop)
    assert os.stat(path).st_mode & 0o777 == 0o600
    records = json.loads(read_text(path), object_pairs_hook=collections.OrderedDict)
    assert [list(r) for r in records] == [FIELDS] * len(records)
    assert records and all(is_service_domain(r["domain"]) for r in records), [r["domain"] for r in records]
    names = {r["name"] for r in records}
    assert {SESSION, WEBAUTH, "nimbo_prefs", "nid_device"} <= names, names
    assert "mx_visitor" not in names, "the analytics host's cookie is not the service's"
    session = next(r for r in records if r["name"] == SESSION)
    # The session cookie has no expiry in the browser; the store keeps it for 180 days.
    assert abs(session["expirationDate"] - (time.time() + 15552000)) < 3600
    assert session["domain"] == ".nimbo.com" and session["url"] == "https://nimbo.com/"
    assert session["secure"] is True and session["httpOnly"] is True and session["sameSite"] == "lax"
    assert store_has_auth(stored)

    # The web engine's own profile is gone: only the program's store can carry the session cookie. The engine's
    # helpers outlive the program for a moment and tidy their files meanwhile.
    app.wait_helpers_gone()
    shutil.rmtree(os.path.join(desktop.data_dir, "webview"))
    restart = time.time()
    again = start_app(name="restarted")
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=again.pid)
    again.wait_for_stderr(r"^\[cookies\] applied \d+ cookies from disk$", timeout=30)
    again.wait_for_stderr(r"^\[cookies\] restored persisted Nimbo cookies$")
    first = wait_until(lambda: requests_since(sandbox, restart, host="www.nimbo.com", path="/reminders"), 30,
                       "the start URL after the restart")[0]
    assert SESSION in first["cookies"], "the first load of the application page is already signed in"
    screen.wait_for_colour((0xFF, 0xD1, 0x66), 0.01, window, what="the signed-in app after the restart")
    screen.screenshot(window, save_as=shots("restarted-signed-in"))
    assert "no persisted cookies" not in again.stderr()


def test_lost_sign_in_keeps_the_store_and_sign_out_empties_it(tray_host, sandbox, desktop, screen, start_app, shots):
    app, window = start_signed_in(start_app, sandbox, screen)
    wait_for_signed_in_store(desktop)
    assert settings(desktop).get("nimboHost") == "www.nimbo.com"
    time.sleep(1)  # let the save on auth of the landing settle
    kept = read_text(cookie_file(desktop))
    version = file_version(cookie_file(desktop))

    # The server forgets the sign-in and the service clears its cookies (its sign-out page does both); the
    # web view keeps unrelated cookies, so its cookie set did change.
    sandbox.control("expire_sessions")
    sandbox.control("inject", script="location.replace('/auth/signout')", host="www.nimbo.com", path="/reminders")
    lost = time.time()
    choose_tray_entry(sandbox.bus, app.pid, "Refresh")
    sandbox.wait_for_request(host="www.nimbo.com", path="/auth/signout", what="the service's sign-out page")
    wait_until(lambda: requests_since(sandbox, lost, host="www.nimbo.com", path="/"), 20, "the landing on /")
    sandbox.control("clear_injections")
    assert all(SESSION not in r["cookies"] for r in requests_since(sandbox, lost, host="www.nimbo.com", path="/"))
    time.sleep(7)  # longer than the poll's interval, and the landing's save on auth has run
    assert file_version(cookie_file(desktop)) == version and read_text(cookie_file(desktop)) == kept, \
        "a signed-in store is never replaced by a cookie set without sign-in"
    assert "[cookies] poll:" not in app.stderr()

    # Close hides the window; Sign Out from the tray empties the store, forgets the host, reloads the start URL
    # and brings the window back.
    x, y, _w, _h = screen.geometry(window)
    screen.click(x + CLOSE[0], y + CLOSE[1])
    wait_until(lambda: not screen.find_windows(pid=app.pid), 10, "the window hidden by Close")
    signed_out = time.time()
    with FileVersions(desktop.data_dir, "settings.json") as saved_settings:
        choose_tray_entry(sandbox.bus, app.pid, "Sign Out")
        wait_until(lambda: read_text(cookie_file(desktop)) == "[]", 15, 'cookies.json emptied to "[]"')
        reload = wait_until(lambda: requests_since(sandbox, signed_out, host="www.nimbo.com", path="/reminders"),
                            20, "the start URL after Sign Out")[0]
        time.sleep(1)
    # Sign Out forgets the host; loading the start URL right after notes the host the window is on again.
    versions = [json.loads(text) if text else {} for text in saved_settings.versions]
    assert any("nimboHost" not in v for v in versions), f"nimboHost cleared by Sign Out: {versions}"
    assert not reload["cookies"], "the start URL is loaded without any of the service's cookies"
    assert screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid, timeout=10) == window
    screen.screenshot(window, save_as=shots("after-sign-out"))
    assert os.stat(cookie_file(desktop)).st_mode & 0o777 == 0o600
    time.sleep(6)  # a poll after the sign-out leaves the empty store alone (no auth, nothing new)
    assert not store_has_auth(read_store(desktop))
    assert app.running()


def test_china_mainland_account_starts_on_its_host_next_time(sandbox, desktop, screen, start_app):
    app, _window = start_signed_in(start_app, sandbox, screen, email="li.wei@example.cn", password="changcheng",
                                   home_host="www.nimbo.com.cn")
    records = wait_for_signed_in_store(desktop)
    assert any(r["name"] == SESSION and r["domain"] == ".nimbo.com.cn" for r in records)
    assert settings(desktop).get("nimboHost") == "www.nimbo.com.cn"
    assert app.terminate() == 0

    restart = time.time()
    again = start_app(name="restarted")
    again.wait_for_stderr(r"^\[cookies\] restored persisted Nimbo cookies$", timeout=30)
    wait_until(lambda: requests_since(sandbox, restart, path="/reminders"), 30, "the start URL after restart")
    first = requests_since(sandbox, restart, path="/reminders")[0]
    assert first["host"] == "www.nimbo.com.cn" and SESSION in first["cookies"]
    assert not requests_since(sandbox, restart, host="www.nimbo.com")


def test_poll_writes_a_changed_cookie_set_once_and_nothing_else(sandbox, desktop, screen, start_app):
    app, _window = start_signed_in(start_app, sandbox, screen)
    wait_for_signed_in_store(desktop)
    time.sleep(2)
    path = cookie_file(desktop)
    settled = file_version(path)
    time.sleep(11)  # two polls with nothing changed
    assert file_version(path) == settled, "no write while the cookie set stays the same"

    # The page sets a cookie a while after its load, so the save on load cannot be what writes it: the poll is.
    script = ("setTimeout(function(){document.cookie='nimbo_layout=compact; domain=nimbo.com; path=/; "
              "max-age=86400; secure';fetch('/__standin/probe',{method:'POST',body:JSON.stringify({set:Date.now()})})"
              "},2500)")
    sandbox.control("inject", script=script, host="www.nimbo.com", path="/reminders")
    choose_tray_entry(sandbox.bus, app.pid, "Refresh")
    sandbox.wait_for_probe(predicate=lambda body: "set" in body, what="the page's new cookie")
    changed = time.monotonic()
    sandbox.control("clear_injections")
    wait_until(lambda: any(r["name"] == "nimbo_layout" for r in read_store(desktop) or []), 12,
               "the poll to write the new cookie")
    assert time.monotonic() - changed < 11, "written within two poll intervals of the change"
    written = file_version(path)
    assert store_has_auth(read_store(desktop))
    time.sleep(11)
    assert file_version(path) == written, "one write per change"
    assert "[cookies] poll:" not in app.stderr()
