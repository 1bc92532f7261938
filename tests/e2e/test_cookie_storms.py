"""The cookie store under a page that storms it: a signed-in page that reloads itself four times a second and
changes a cookie at every load, and one that sets 3,000 cookies of 4 KB. The store is written at most about once
per poll interval however often pages load, stays within its bounds with the sign-in kept, and the next start
still reaches the service signed in."""

import json
import os
import time

from session_steps import (MAIN_WINDOW, SESSION, FileVersions, choose_tray_entry, cookie_file, read_store, signed_in_requests,
                           sign_in, wait_for_signed_in_store)
from waits import wait_until

POLL_SECONDS = 5
STORM_SECONDS = 15

RELOAD_STORM = ("document.cookie='nimbo_e2e_visit='+Date.now()+'; domain=nimbo.com; path=/; secure; samesite=lax';"
                "setTimeout(function(){location.reload();},250);")
# Session cookies: the engine's own profile does not keep them, so after a restart only what the store put back
# is there.
FLOOD = ("(function(){var big=new Array(4001).join('x');for(var i=0;i<3000;i++){document.cookie="
         "'nimbo_e2e_flood'+i+'='+big+'; domain=nimbo.com; path=/; secure; samesite=lax';}"
         "fetch('/__standin/probe',{method:'POST',credentials:'omit',"
         "body:JSON.stringify({flooded:document.cookie.length})});})()")


def signed_in_app(sandbox, desktop, screen, start_app, name=None):
    app = start_app(name=name)
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    sign_in(sandbox, screen, window)
    wait_for_signed_in_store(desktop)
    return app


def loads_since(sandbox, since):
    return [r for r in sandbox.requests() if r["ts"] >= since and r["host"] == "www.nimbo.com"
            and r["path"] == "/reminders"]


def test_a_page_reloading_four_times_a_second_writes_the_store_once_per_poll(sandbox, desktop, screen, start_app):
    app = signed_in_app(sandbox, desktop, screen, start_app)
    started = time.time()
    sandbox.control("inject", script=RELOAD_STORM, host="www.nimbo.com", path="/reminders")
    choose_tray_entry(sandbox.bus, app.pid, "Refresh")
    with FileVersions(desktop.data_dir, "cookies.json") as versions:
        wait_until(lambda: len(loads_since(sandbox, started)) >= 4, 30, "the page to reload itself")
        counted_from, before = time.time(), len(versions.versions)
        time.sleep(STORM_SECONDS)
        writes = versions.versions[before:]
    loads = len(loads_since(sandbox, counted_from))
    assert loads >= 2 * STORM_SECONDS, f"the storm did not happen: {loads} loads in {STORM_SECONDS} s"
    assert len(writes) <= STORM_SECONDS // POLL_SECONDS + 1, \
        f"{len(writes)} writes of cookies.json during {loads} page loads in {STORM_SECONDS} s"
    # The changes are still kept, by the poll.
    assert any("nimbo_e2e_visit" in text for text in writes), "no write kept the page's changing cookie"
    assert any(r["name"] == SESSION for r in json.loads(writes[-1]))
    assert "[cookies] save on auth:" not in app.stderr() and "[cookies] poll:" not in app.stderr(), app.stderr()


def test_a_flood_of_cookies_keeps_a_bounded_signed_in_store_and_the_next_start_reaches_the_service(
        sandbox, desktop, screen, start_app):
    app = signed_in_app(sandbox, desktop, screen, start_app, name="flooded")
    sandbox.control("clear_injections")
    sandbox.control("inject", script=FLOOD, host="www.nimbo.com", path="/reminders")
    choose_tray_entry(sandbox.bus, app.pid, "Refresh")
    sandbox.wait_for_probe(60, "the page's flood of cookies", lambda body: body.get("flooded", 0) > 100_000)
    sandbox.control("clear_injections")

    def flooded_store():
        try:
            records = read_store(desktop)
        except ValueError:
            return None
        return records if any(r["name"].startswith("nimbo_e2e_flood") for r in records or []) else None
    records = wait_until(flooded_store, 3 * POLL_SECONDS, "the poll to write the flooded jar")
    size = os.path.getsize(cookie_file(desktop))
    assert size <= 64 * 1024, f"a store of {size} bytes from the flood"
    assert any(r["name"] == SESSION for r in records), "the flood pushed the sign-in out of the store"
    assert "[cookies] store bounds: " in app.stderr(), app.stderr()
    assert app.terminate(timeout=30) == 0, app.stderr()

    restarted = time.time()
    again = start_app(name="after-the-flood")
    wait_until(lambda: [r for r in signed_in_requests(sandbox) if r["ts"] >= restarted], 60,
               "the service reached, signed in, after the restart")
    again.terminate(timeout=30)
