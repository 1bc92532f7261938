"""Storms a hostile service page can raise, on the real binary: notifications in a loop with huge texts, pop-ups and
_blank links by the hundred after one real click, downloads that nobody clicked for, and downloads of one name
started together. Each reaches the desktop only as far as the user's own presses and a sane pace allow."""

import os
import sys
import time

import pytest

from session_steps import MAIN_WINDOW, NotificationServer
from waits import wait_until

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standin"))

import storms  # noqa: E402

# What the program allows, as its code explains: a burst of five notifications per origin, then one every four
# seconds in place of the latest; texts of 1,000 characters at most; two browser tabs per press; three downloads a
# minute without a press.
NOTIFICATION_BURST = 5
BODY_LIMIT = 1000
TABS_PER_PRESS = 2
DOWNLOADS_WITHOUT_PRESS = 3


@pytest.fixture
def notifications(sandbox, workdir):
    server = NotificationServer(sandbox, workdir)
    yield server
    server.stop()


def storm_page(sandbox, script):
    sandbox.control("inject", script=script, host="www.nimbo.com", path="/reminders")


PAD_RED = (0xC8, 0x10, 0x2E)  # storms.PAD's colour


def click_pad(screen, window):
    # The service's page loads beneath the loading page and takes its place at its first painted frame, so the
    # page may report its pad before the pad is on screen; a click before that meets the loading page.
    screen.wait_for_colour(PAD_RED, 0.5, window, timeout=30, what="the storm pad on screen")
    x, y, width, height = screen.geometry(window)
    screen.click(x + width // 2, y + height // 2)


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:")) // 1024


def downloaded(desktop):
    return sorted(os.listdir(desktop.downloads)) if os.path.isdir(desktop.downloads) else []


def test_a_notification_storm_reaches_the_desktop_as_a_handful_of_short_notices(sandbox, screen, start_app,
                                                                               notifications):
    storm_page(sandbox, storms.notification_storm(1000, 100_000, delay_ms=6000))
    app = start_app()
    screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    sandbox.wait_for_probe(60, "the storm page", lambda body: body.get("storm") == "armed")
    time.sleep(3)
    memory_before = resident_mib(app.pid)
    sandbox.wait_for_probe(60, "the page's storm", lambda body: body.get("notifications") == "sent")
    # The newest of the storm waits for the next slot and then takes the latest one's place.
    last = wait_until(lambda: next((n for n in notifications.received() if n["summary"] == "Storm 999"), None), 30,
                      "the storm's last notification in place of the latest one")
    time.sleep(6)  # another slot: nothing more was waiting

    received = notifications.received()
    assert len(received) == NOTIFICATION_BURST + 1, [n["summary"] for n in received]
    assert [n["summary"] for n in received[:NOTIFICATION_BURST]] == [f"Storm {i}" for i in range(NOTIFICATION_BURST)]
    assert last["id"] == received[NOTIFICATION_BURST - 1]["id"], "it replaced the latest one rather than adding"
    assert len({n["id"] for n in received}) == NOTIFICATION_BURST, "the desktop shows no more than the burst"
    for shown in received:
        assert len(shown["body"]) <= BODY_LIMIT and shown["body"].endswith("\u2026"), len(shown["body"])
    # Every notification that will never be shown, and the one replaced, is closed in the engine (which lets go
    # of it only then) and the page hears so.
    dropped = 1000 - NOTIFICATION_BURST
    sandbox.wait_for_probe(30, "the page hearing of the dropped ones' close",
                           lambda body: body.get("closed", 0) >= dropped)
    time.sleep(2)
    heard = [p["body"]["closed"] for p in sandbox.control("probes")["probes"]
             if isinstance(p["body"], dict) and "closed" in p["body"]]
    assert max(heard) == dropped, "the ones on the desktop stay open for the page"
    # Measured: a storm like this one grew the program by about 200 MiB for good while every notification was
    # kept; with them let go it grows by next to nothing.
    grown = resident_mib(app.pid) - memory_before
    assert grown < 60, f"the program grew by {grown} MiB"
    assert app.running()


def test_a_pop_up_storm_after_one_real_click_opens_two_tabs_per_press(sandbox, desktop, screen, start_app):
    storm_page(sandbox, storms.popup_storm(300))
    app = start_app()
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    sandbox.wait_for_probe(60, "the storm page", lambda body: body.get("pad") == "ready")

    def storm_urls():
        return [url for url in desktop.opened_urls() if "/storm/" in url]

    # Two clicks, then a key: each lends its own two tabs.
    for presses in (1, 2, 3):
        if presses < 3:
            click_pad(screen, window)
        else:
            screen.key("space")
        sandbox.wait_for_probe(30, f"the page's storm after press {presses}",
                               lambda body, n=presses: body.get("popups") == n)
        wait_until(lambda n=presses: len(storm_urls()) >= n * TABS_PER_PRESS, 20, f"the tabs of press {presses}")
        time.sleep(3)  # what the loop asked for beyond them has had every chance to arrive
        assert len(storm_urls()) == presses * TABS_PER_PRESS, storm_urls()
    # The first requests of each click are the ones that went.
    assert storm_urls()[0].startswith(("https://example.org/storm/popup-1-0", "https://example.org/storm/link-1-0"))
    assert app.running()
    assert app.stderr().count("more links than the user's clicks allow") == 3, "one line per storm"


def test_downloads_that_nobody_clicked_for_are_a_few_at_most(sandbox, desktop, screen, start_app, notifications):
    count = 100
    storm_page(sandbox, storms.download_storm(count))
    app = start_app()
    screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    wait_until(lambda: len({r["path"] for r in sandbox.requests() if r["path"].startswith("/storm/files/")}) == count,
               60, "every download of the storm requested")
    wait_until(lambda: len(notifications.received()) >= DOWNLOADS_WITHOUT_PRESS, 20, "the downloads let through")
    time.sleep(4)  # the refused ones have had every chance to leave a file or a notice

    saved = downloaded(desktop)
    assert len(saved) == DOWNLOADS_WITHOUT_PRESS, saved
    notices = notifications.received()
    assert len(notices) == DOWNLOADS_WITHOUT_PRESS, [n["body"] for n in notices]
    assert sorted(n["body"] for n in notices) == sorted(f"{name} saved to Downloads" for name in saved)
    assert app.stderr().count("[downloads] refused downloads") == 1, app.stderr()
    assert app.running()


def test_downloads_of_one_name_started_together_each_land_under_a_name_of_their_own(sandbox, desktop, screen,
                                                                                    start_app, notifications):
    copies = 5
    # The answers are held until every request is in, so that all five are on their way before any file exists.
    sandbox.control("delay", path="/storm/same", seconds=30, count=copies)
    storm_page(sandbox, storms.same_name_downloads(copies))
    app = start_app()
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    sandbox.wait_for_probe(60, "the storm page", lambda body: body.get("pad") == "ready")
    click_pad(screen, window)
    wait_until(lambda: len([r for r in sandbox.requests() if r["path"] == "/storm/same"]) == copies, 20,
               "every copy requested")
    sandbox.control("release", path="/storm/same")
    notices = notifications.wait_for(copies)
    time.sleep(2)  # a sixth notice, or a file going away, would show now

    names = ["same.txt"] + [f"same ({n}).txt" for n in range(1, copies)]
    assert downloaded(desktop) == sorted(names)
    contents = set()
    for name in names:
        with open(os.path.join(desktop.downloads, name)) as f:
            contents.add(f.read())
    assert contents == {f"copy {n}\n" for n in range(copies)}, "each file holds its own download"
    notices = notifications.received()
    assert sorted(n["body"] for n in notices) == sorted(f"{name} saved to Downloads" for name in names)
    assert all(n["summary"] == "Nimbo Reminders download complete" for n in notices)
    assert app.running()
