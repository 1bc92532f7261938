"""The engine's web process behind the page ends (killed, as the kernel's out-of-memory killer does): the window
loads the page again in a fresh process, says so in one line, and a process that keeps dying is tried again after
growing waits instead of in a loop."""

import os
import re
import signal
import time

from desktop import processes
from session_steps import MAIN_WINDOW
from waits import wait_until

ENDED = re.compile(r"^\[webview\] web process ended \(crashed\); loading the page again(?: in (\d+) s)?$", re.M)

# Every second the service page reports its own load's id and its tick count: a tick from a new id is a page that
# was loaded again and whose timers run.
TICKER = ("(function(){var id=Math.random().toString(36).slice(2),n=0;setInterval(function(){n++;"
          "fetch('/__standin/probe',{method:'POST',body:JSON.stringify({page:id,tick:n,t:Date.now()})});},1000);})();")


def ticks(sandbox):
    return [p["body"] for p in sandbox.control("probes")["probes"]
            if isinstance(p["body"], dict) and "tick" in p["body"]]


def page_ids(sandbox):
    """The ids of the pages that ticked, in the order of their first tick."""
    seen = []
    for tick in ticks(sandbox):
        if tick["page"] not in seen:
            seen.append(tick["page"])
    return seen


def web_processes(app):
    """The program's web processes (the engine's helpers share its process group)."""
    def is_web_process(stat):
        if stat.group != app.pid or stat.state == "Z":
            return False
        try:
            with open(f"/proc/{stat.pid}/comm") as f:
                return f.read().startswith("WebKitWebProces")
        except OSError:
            return False
    return processes(is_web_process)


def kill_web_processes(app):
    killed = web_processes(app)
    assert killed, "the program has a web process"
    for pid in killed:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    return killed


def ended_lines(app):
    return ENDED.findall(app.stderr())


def wait_for_new_page(sandbox, known, timeout):
    return wait_until(lambda: [p for p in page_ids(sandbox) if p not in known], timeout,
                      "a tick from a page loaded again")


def test_a_killed_web_process_brings_the_page_back_and_one_that_keeps_dying_is_retried_ever_later(
        sandbox, screen, start_app):
    sandbox.control("inject", script=TICKER, host="www.nimbo.com", path="/reminders")
    app = start_app()
    screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    known = wait_until(lambda: page_ids(sandbox), 60, "the service page's timer")

    # Killed once: the page is back at once, its timers run, and one line says why.
    kill_web_processes(app)
    known += wait_for_new_page(sandbox, known, 30)
    assert ended_lines(app) == [""], app.stderr()
    assert app.running()

    # Killed again each time it is back: the waits grow, 2 s, then 4 s, then 8 s, and no page comes back before
    # its wait is over (the lower bounds hold on any machine; only the upper ones need generous room).
    for number, wait in enumerate((2, 4, 8), start=2):
        kill_web_processes(app)
        killed_at = time.monotonic()
        wait_until(lambda: len(ended_lines(app)) == number, 20, f"the line of end number {number}")
        assert ended_lines(app)[-1] == str(wait), app.stderr()
        known += wait_for_new_page(sandbox, known, wait + 40)
        back_after = time.monotonic() - killed_at
        assert back_after >= wait - 0.5, f"end number {number} was loaded again after {back_after:.1f} s"

    # No hot loop: four ends, four loads, one line each.
    time.sleep(3)
    assert len(ended_lines(app)) == 4, app.stderr()
    assert len(page_ids(sandbox)) == 5
    assert app.running()


def test_a_web_process_killed_while_the_service_is_awaited_still_lands_on_the_service(sandbox, screen, start_app):
    # The service's answer is held, so the window is on its loading page, waiting, when its processes die.
    sandbox.control("inject", script=TICKER, host="www.nimbo.com", path="/reminders")
    sandbox.control("delay", path="/reminders", seconds=60)
    app = start_app()
    screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    sandbox.wait_for_request(host="www.nimbo.com", path="/reminders", what="the start URL", timeout=60)
    killed = kill_web_processes(app)
    wait_until(lambda: not (web_processes(app) & killed), 20, "the killed web processes to be gone")
    time.sleep(1)  # the program hears of the end before the service answers

    sandbox.control("release", path="/reminders")
    wait_until(lambda: page_ids(sandbox), 60, "the service page's timer")
    # The page asked for again is the service's, not the loading page the window was still showing.
    loads = [r for r in sandbox.requests() if r["host"] == "www.nimbo.com" and r["path"] == "/reminders"]
    assert len(loads) == 2, loads
    assert ended_lines(app) == [""], app.stderr()
    assert app.running()
