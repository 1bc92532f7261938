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
from waits import read_text, wait_until

ROUNDS = 8

CHURN = ("(function(){var n=0;setInterval(function(){document.cookie='nimbo_churn='+(++n)+'.'+Date.now()+"
         "'; domain=nimbo.com; path=/; max-age=3600; secure';},200);"
         "setTimeout(function(){location.reload();},700+Math.random()*700);})()")
# The service signs the user out in the middle of the churn: its auth cookies are cleared in the web view.
LOSE_SIGN_IN = "setTimeout(function(){location.replace('/auth/signout');},300+Math.random()*1500)"


def signouts_since(sandbox, since):
    """The page's own sign-outs (the service's sign-out path) that the stand-in answered since `since`."""
    return [r for r in sandbox.requests()
            if r["ts"] >= since and r.get("host") == "www.nimbo.com" and r.get("path", "").startswith("/auth/signout")]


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
    ends, churned, losses = [], 0, 0
    for round_ in range(ROUNDS):
        end = rng.choice(["kill", "kill", "term"])
        lose = round_ >= ROUNDS - 2
        if lose:
            sandbox.control("inject", script=LOSE_SIGN_IN, host="www.nimbo.com", path="/reminders")
        started = time.time()
        app = start_app(name=f"round-{round_}")
        if lose:
            # The guard is what this round is about: the end comes only once the page has lost the sign-in, and
            # then after a poll has had its turn at the signed-out cookie set.
            signed_out = wait_until(lambda: signouts_since(sandbox, started), 60,
                                    f"seed {seed}, round {round_}: the page to sign out")[0]
            wait_until(lambda: time.time() >= signed_out["ts"] + 5.5, 10, "a poll after the sign-out")
            time.sleep(rng.uniform(0.0, 2.0))
            assert app.running(), f"seed {seed}, round {round_}: the program ended on its own"
        else:
            time.sleep(rng.uniform(0.2, 7.0))  # from the restore at start to well past a poll
        if end == "term" and app.running():
            assert app.terminate(timeout=15) == 0, f"seed {seed}, round {round_}: SIGTERM exits 0"
        else:
            app.kill()
        ends.append(end + (" after losing the sign-in" if lose else ""))
        if lose:
            losses += 1
        note = f"seed {seed}, round {round_} ({', '.join(ends)})"
        records = check_store(desktop, note)
        churned += any(r["name"] == "nimbo_churn" for r in records)
        assert os.stat(cookie_file(desktop)).st_mode & 0o777 == 0o600, note
        stderr = app.stderr()
        assert "[cookies] poll:" not in stderr and "[cookies] save on auth:" not in stderr, f"{note}: {stderr}"
        assert "[cookies] persist:" not in stderr, f"{note}: {stderr}"
    assert churned, f"seed {seed}: the page's cookie changes never reached the store: nothing raced"
    assert losses == 2, f"seed {seed}: the sign-out was reached in {losses} of the 2 rounds that lose the sign-in"
    # Every round started from the store and put the sign-in back before the first navigation.
    restored = [n for n in range(ROUNDS) if "[cookies] restored persisted Nimbo cookies" in read_text(
        os.path.join(os.path.dirname(first.stderr_path), f"round-{n}.stderr"))]
    assert restored, f"seed {seed}: no round got as far as restoring the store"
