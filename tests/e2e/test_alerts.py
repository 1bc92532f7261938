"""Reminder alerts: the service's pages may raise desktop notifications without a prompt, other origins may not;
a notification reaches the desktop's notification server with its texts and the program's name and icon, a click
on it brings the hidden window back and reaches the page, a dismissal reaches the page as its close, and an alert
that a hidden page schedules arrives on time."""

import json
import os
import shutil
import time

import pytest

import x11_window
from look import TEAL
from session_steps import MAIN_WINDOW, NotificationServer
from waits import wait_until


@pytest.fixture
def notifications(sandbox, workdir):
    server = NotificationServer(sandbox, workdir)
    yield server
    server.stop()


@pytest.fixture
def window_manager(desktop, screen, workdir):
    if not shutil.which("openbox"):
        pytest.fail("openbox is not installed (Debian package openbox, listed by tools/bootstrap)")
    wm = x11_window.start_window_manager(screen.env, os.path.join(workdir, "openbox.err"))
    yield wm
    wm.terminate()
    wm.wait(10)


def post_probe(body):
    return "fetch('/__standin/probe',{method:'POST',body:JSON.stringify(" + body + ")})"


def hidden(screen, pid):
    return not screen.find_windows(name=MAIN_WINDOW, pid=pid)


# The service page: one reminder that stays (its click and close come back to the page) and one that the page
# closes itself a moment later.
SERVICE_PAGE = (
    "(function(){var n=new Notification('Book the dentist',{body:'Tomorrow at 10:00',tag:'r1'});"
    "n.onclick=function(){" + post_probe("{clicked:'r1'}") + "};"
    "n.onclose=function(){" + post_probe("{closed:'r1'}") + "};"
    "setTimeout(function(){var m=new Notification('Water the plants',{body:'Today',tag:'r2'});"
    "setTimeout(function(){m.close()},1500)},1500);"
    "return Notification.permission})()")

# The identity provider's frame inside the service page: another origin, which is neither granted nor asked.
OTHER_ORIGIN = (
    "(function(){var before=Notification.permission;"
    "try{new Notification('Phishing',{body:'from another origin'})}catch(e){}"
    "Notification.requestPermission().then(function(answer){" + post_probe("{asked:answer}") + "});"
    "return before})()")


def test_service_alerts_reach_the_desktop_and_come_back_to_the_page(sandbox, screen, start_app, notifications,
                                                                   window_manager, tray_host):
    sandbox.run_in_pages(SERVICE_PAGE, host="www.nimbo.com", path="/reminders")
    sandbox.run_in_pages(OTHER_ORIGIN, host="signin.nimboid.com", path="/frame")
    app = start_app()
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    screen.wait_for_colour(TEAL, 0.3, window, what="the stand-in's page")

    granted = sandbox.wait_for_probe(30, "the service page's permission", lambda b: "value" in b
                                     and b.get("url", "").startswith("https://www.nimbo.com/"))
    assert granted["value"] == "granted", "the service's page is granted without a prompt"
    # No prompt anywhere: the other origin's request is refused at once.
    asked = sandbox.wait_for_probe(30, "the other origin's request", lambda b: "asked" in b)
    assert asked["asked"] == "denied", "another origin is denied without a prompt"

    first, second = notifications.wait_for(2)[:2]
    assert (first["summary"], first["body"]) == ("Book the dentist", "Tomorrow at 10:00")
    assert (second["summary"], second["body"]) == ("Water the plants", "Today")
    for shown in (first, second):
        assert shown["app_name"] == "Nimbo Reminders"
        assert shown["app_icon"] == "com.nimbo.reminders"
        assert shown["hints"]["desktop-entry"] == "com.nimbo.reminders"
        assert shown["hints"]["image-data"] == [32, 32, 32 * 32 * 4], "the program's icon travels with it"
        assert "default" in shown["actions"][::2], "a click has somewhere to go"
    # The page closed its second reminder: the desktop's copy goes too.
    wait_until(lambda: second["id"] in notifications.closed(), 15, "CloseNotification for the page's close")

    # Closed to the tray, a click on the reminder brings the window back and reaches the page.
    x11_window.request_close(sandbox.display, window)
    wait_until(lambda: hidden(screen, app.pid), 15, "the closed window to be hidden")
    notifications.user("Click", first["id"])
    assert screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid, timeout=15) == window
    sandbox.wait_for_probe(15, "the page's click event", lambda b: b.get("clicked") == "r1")
    wait_until(lambda: x11_window.active_window(screen.env) == window, 15, "the shown window to have the focus")

    # Dismissed on the desktop: the page hears its close.
    notifications.user("Dismiss", first["id"])
    sandbox.wait_for_probe(15, "the page's close event", lambda b: b.get("closed") == "r1")

    time.sleep(2)
    texts = [n["summary"] for n in notifications.received()]
    assert "Phishing" not in texts, "nothing from another origin reaches the desktop"
    assert len(texts) == 2, texts
    assert app.running()


# Scheduled 90 s ahead by the page while its window is hidden in the tray; the page says when it was due.
LATE_ALERT = (
    "(function(){var due=Date.now()+90000;"
    "setTimeout(function(){new Notification('Call mum',{body:JSON.stringify({due:due})})},90000);"
    "return due})()")


def test_an_alert_scheduled_while_hidden_arrives_on_time(tray_host, sandbox, screen, start_app, notifications, workdir):
    sandbox.run_in_pages(LATE_ALERT, host="www.nimbo.com", path="/reminders")
    app = start_app()
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    screen.wait_for_colour(TEAL, 0.3, window, what="the stand-in's page")
    x11_window.request_close(sandbox.display, window)
    wait_until(lambda: hidden(screen, app.pid), 15, "the closed window to be hidden")
    sandbox.wait_for_probe(20, "the scheduled alert", lambda b: isinstance(b.get("value"), (int, float)))

    alert = notifications.wait_for(1, timeout=130)[0]
    due = json.loads(alert["body"])["due"] / 1000.0
    lateness = alert["at"] - due
    # The figure for the record: how late the alert of a hidden page was.
    with open(f"{workdir}/alert-lateness.txt", "w") as f:
        f.write(f"{lateness:.3f}\n")
    print(f"alert lateness while hidden: {lateness:.3f} s")
    assert hidden(screen, app.pid), "the alert arrived with the window still hidden"
    assert -0.5 < lateness < 2.0, f"the alert came {lateness:.3f} s after its time"
