"""Hidden in the tray: once the window has been hidden for a while the engine gives memory back, and the page it
keeps goes on as before: its timers run, the cookies it sets reach the store through the poll, and showing the
window again shows the same page, not a reloaded one."""

import time

import x11_window
from session_steps import (MAIN_WINDOW, activate_tray_icon, choose_tray_entry, read_store, sign_in,
                           wait_for_signed_in_store)
from waits import wait_until

RELEASED = r"\[webview\] window main hidden for [0-9.]+ s: releasing the engine's memory"

# Every second the page sets a cookie holding the time and reports its own load's id, its tick count and the
# time, so the test can tell a timer that ran after the release from one that ran before, and the same page
# from a reloaded one.
TICKER = ("(function(){var id=Math.random().toString(36).slice(2),n=0;setInterval(function(){n++;var t=Date.now();"
          "document.cookie='nimbo_layout=t'+t+'; domain=nimbo.com; path=/; max-age=86400; secure';"
          "fetch('/__standin/probe',{method:'POST',body:JSON.stringify({page:id,tick:n,t:t})});},1000);})();")


def ticks(sandbox):
    return [p["body"] for p in sandbox.control("probes")["probes"]
            if isinstance(p["body"], dict) and "tick" in p["body"]]


def cookie_time(desktop):
    """The time the page put into the cookie that the store holds, in ms; 0 while there is none."""
    record = next((r for r in read_store(desktop) or [] if r["name"] == "nimbo_layout"), None)
    return int(record["value"][1:]) if record else 0


def test_after_the_release_the_page_runs_and_the_poll_writes(tray_host, sandbox, desktop, screen, start_app):
    app = start_app()
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    sign_in(sandbox, screen, window)
    wait_for_signed_in_store(desktop)
    sandbox.control("inject", script=TICKER, host="www.nimbo.com", path="/reminders")
    choose_tray_entry(sandbox.bus, app.pid, "Refresh")
    first = wait_until(lambda: ticks(sandbox), 30, "the page's timer")[0]

    x11_window.request_close(sandbox.display, window)
    wait_until(lambda: not screen.find_windows(pid=app.pid), 15, "the closed window to be hidden")
    app.wait_for_stderr(RELEASED, timeout=90)
    released_ms = time.time() * 1000

    # A tick after the release, from the page loaded before it, and its cookie written to the store by the poll.
    after = wait_until(lambda: [t for t in ticks(sandbox) if t["t"] > released_ms], 30, "a tick after the release")
    assert {t["page"] for t in ticks(sandbox)} == {first["page"]}, "the page was reloaded"
    assert after[0]["tick"] > first["tick"]
    wait_until(lambda: cookie_time(desktop) > released_ms, 30, "the poll to write a cookie set after the release")

    # Shown again: the same page goes on.
    activate_tray_icon(sandbox.bus, app.pid)
    assert screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid, timeout=15) == window
    shown_ms = time.time() * 1000
    wait_until(lambda: [t for t in ticks(sandbox) if t["t"] > shown_ms], 30, "a tick after the window came back")
    assert {t["page"] for t in ticks(sandbox)} == {first["page"]}, "showing the window reloaded the page"
    assert "[webview] trim the memory cache" not in app.stderr()
    assert app.running()
