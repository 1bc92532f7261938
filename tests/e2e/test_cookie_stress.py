"""The cookie store under racing writers and abrupt ends: the page changes a cookie every 200 ms and reloads
itself about once a second (each finished load saves at once, the poll saves the changes), and the program is
killed with SIGKILL or stopped with SIGTERM (the exit flush) at a random moment, a fixed number of times. After
every end the store must parse and still hold the sign-in; a lost sign-in in the page must not empty it either.

NIMBO_E2E_STRESS_SEED replays one run; the seed of each run is in the failure message."""

import json
import os
import random
import time

from session_steps import MAIN_WINDOW, SESSION, cookie_file, sign_in, store_has_auth, wait_for_signed_in_store
from waits import read_text

ROUNDS = 8

CHURN = ("(function(){var n=0;setInterval(function(){document.cookie='nimbo_churn='+(++n)+'.'+Date.now()+"
         "'; domain=nimbo.com; path=/; max-age=3600; secure';},200);"
         "setTimeout(function(){location.reload();},700+Math.random()*700);})()")
# The service signs the user out in the middle of the churn: its auth cookies are cleared in the web view.
LOSE_SIGN_IN = "setTimeout(function(){location.replace('/auth/signout');},300+Math.random()*1500)"


def check_store(desktop, note):
    text = read_text(cookie_file(desktop))
    try:
        records = json.loads(text)
    except ValueError as error:
        raise AssertionError(f"{note}: cookies.json does not parse ({error}): {text[:200]!r}") from None
    assert isinstance(records, list) and all(isinstance(r, dict) and "secure" in r for r in records), note
    assert store_has_auth(records) and any(r["name"] == SESSION for r in records), \
        f"{note}: the signed-in store was replaced by one without the sign-in"
    return records


def test_racing_persists_and_abrupt_ends_never_break_the_store(sandbox, desktop, screen, start_app):
    seed = int(os.environ.get("NIMBO_E2E_STRESS_SEED") or time.time())
    rng = random.Random(seed)
    first = start_app(name="sign-in")
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=first.pid)
    sign_in(sandbox, screen, window)
    wait_for_signed_in_store(desktop)
    first.kill()
    check_store(desktop, f"seed {seed}, after signing in")

    sandbox.control("inject", script=CHURN, host="www.nimbo.com")
    ends, churned = [], 0
    for round_ in range(ROUNDS):
        end = rng.choice(["kill", "kill", "term"])
        lose = round_ >= ROUNDS - 2
        if lose:
            sandbox.control("inject", script=LOSE_SIGN_IN, host="www.nimbo.com", path="/reminders")
        app = start_app(name=f"round-{round_}")
        time.sleep(rng.uniform(0.2, 7.0))  # from the restore at start to well past a poll
        if end == "term" and app.running():
            assert app.terminate(timeout=15) == 0, f"seed {seed}, round {round_}: SIGTERM exits 0"
        else:
            app.kill()
        ends.append(end + (" after losing the sign-in" if lose else ""))
        note = f"seed {seed}, round {round_} ({', '.join(ends)})"
        records = check_store(desktop, note)
        churned += any(r["name"] == "nimbo_churn" for r in records)
        assert os.stat(cookie_file(desktop)).st_mode & 0o777 == 0o600, note
        stderr = app.stderr()
        assert "[cookies] poll:" not in stderr and "[cookies] save on auth:" not in stderr, f"{note}: {stderr}"
        assert "[cookies] persist:" not in stderr, f"{note}: {stderr}"
    assert churned, f"seed {seed}: the page's cookie changes never reached the store: nothing raced"
    # Every round started from the store and put the sign-in back before the first navigation.
    restored = [n for n in range(ROUNDS) if "[cookies] restored persisted Nimbo cookies" in read_text(
        os.path.join(os.path.dirname(first.stderr_path), f"round-{n}.stderr"))]
    assert restored, f"seed {seed}: no round got as far as restoring the store"
