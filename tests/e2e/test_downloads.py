"""Downloads from the service's pages: saved without asking into the Downloads folder under a free name, and
announced on the desktop's notification service (seen on D-Bus)."""

import os

import pytest

from session_steps import (MAIN_WINDOW, NotificationServer, click_in_page, sign_in, watch_element_centres)
from waits import read_text

EXPORT = "a.export"
FAILING = 'a[href="/files/photos.zip"]'
NAMELESS = 'a[href="/files/exports/"]'


@pytest.fixture
def notifications(sandbox, workdir):
    server = NotificationServer(sandbox, workdir)
    yield server
    server.stop()


def test_export_gets_a_free_name_and_both_outcomes_are_announced(sandbox, desktop, screen, start_app,
                                                                 notifications, shots):
    # A reminders.ics from an earlier export is already there; the new one must not replace it.
    os.makedirs(desktop.downloads, exist_ok=True)
    earlier = os.path.join(desktop.downloads, "reminders.ics")
    with open(earlier, "w") as f:
        f.write("an earlier export\n")
    positions = watch_element_centres(sandbox, [EXPORT, FAILING, NAMELESS])

    app = start_app()
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    sign_in(sandbox, screen, window)
    where = positions()

    click_in_page(screen, window, where[EXPORT])
    saved = os.path.join(desktop.downloads, "reminders (1).ics")
    first = notifications.wait_for(1)[0]
    assert (first["summary"], first["body"]) == ("Nimbo Reminders download complete",
                                                 "reminders (1).ics saved to Downloads")
    text = read_text(saved)
    assert text.startswith("BEGIN:VCALENDAR") and "SUMMARY:Book the dentist" in text
    assert read_text(earlier) == "an earlier export\n"

    # A download whose connection breaks part-way.
    click_in_page(screen, window, where[FAILING])
    second = notifications.wait_for(2)[1]
    assert (second["summary"], second["body"]) == ("Nimbo Reminders download failed",
                                                   "Could not download photos.zip")

    # No name anywhere (no Content-Disposition, the URL's path ends in "/"): saved as "download".
    click_in_page(screen, window, where[NAMELESS])
    third = notifications.wait_for(3)[2]
    assert (third["summary"], third["body"]) == ("Nimbo Reminders download complete", "download saved to Downloads")
    assert read_text(os.path.join(desktop.downloads, "download")).startswith("title,done")

    screen.screenshot(window, save_as=shots("after-downloads"))
    assert screen.find_windows(pid=app.pid) == [window], "no window opens for a download"
    assert len(notifications.received()) == 3, "one notification per download"
    assert sorted(os.listdir(desktop.downloads)) == ["download", "reminders (1).ics", "reminders.ics"], \
        "the failed download leaves nothing behind in Downloads"
    assert app.running()
