"""The end of a desktop session, as it reaches the program: every process of its group signalled at once (the
engine's helpers die with the program, as at a session's end or Ctrl+C in a terminal), or the session manager's
end-session query first. Either way the store keeps the service's cookies: a jar read from a dying engine is
never written over it."""

import os
import signal

import pytest

from session_steps import MAIN_WINDOW, read_store, sign_in, wait_for_signed_in_store
from waits import wait_until

EXTRA = ("nimbo_e2e_region", "nimbo_e2e_theme", "nimbo_e2e_draft")


def set_extra_cookies(sandbox):
    """Has the service's page set cookies of its own (persistent and session ones), signed in or not."""
    sandbox.control("clear_injections")
    script = ("(function(){" + "".join(
        f"document.cookie='{name}=v{n}; domain=nimbo.com; path=/; secure; samesite=lax"
        + ("; max-age=86400" if n % 2 == 0 else "") + "';" for n, name in enumerate(EXTRA)) + "})()")
    sandbox.control("inject", script=script, host="www.nimbo.com", path="/reminders")


def extras_in(records):
    return {r["name"] for r in records or [] if r["name"] in EXTRA}


def running_with_extras(sandbox, desktop, screen, start_app, signed_in):
    app = start_app()
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    set_extra_cookies(sandbox)
    if signed_in:
        sign_in(sandbox, screen, window)
        wait_for_signed_in_store(desktop)
    wait_until(lambda: extras_in(read_store(desktop)) == set(EXTRA), 30, "the page's own cookies in the store")
    return app


@pytest.mark.parametrize("signed_in", [False, True], ids=["signed-out", "signed-in"])
def test_sigterm_to_the_whole_process_group_keeps_the_store(sandbox, desktop, screen, start_app, signed_in):
    app = running_with_extras(sandbox, desktop, screen, start_app, signed_in)
    os.killpg(app.pid, signal.SIGTERM)
    assert app.wait_exit(30) == 0, app.stderr()
    records = read_store(desktop)
    assert extras_in(records) == set(EXTRA), f"the store lost the page's cookies: {records}\n{app.stderr()}"
    assert not signed_in or any(r["name"] == "X-NIMBO-WEB-SESSION-TOKEN" for r in records)
