"""The navigation policy on the real binary: the sign-in pop-up stays in the one window and the landing on the
service's home page returns to the application page only once signed in; outside links go to the default
browser; the service's pages cannot call the host."""

import os
import sys
import time

import pytest

from session_steps import (MAIN_WINDOW, SESSION, NotificationServer, choose_tray_entry, click_in_page, sign_in,
                           signed_in_requests, watch_element_centres)
from waits import wait_until

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standin"))

from look import SAND, SUN, TEAL  # noqa: E402

HELP = "a.help"


def requests_since(sandbox, since, **match):
    return [r for r in sandbox.requests() if r["ts"] >= since and all(r.get(k) == v for k, v in match.items())]


def test_sign_in_popup_stays_in_the_window_and_the_landing_returns_only_when_signed_in(sandbox, desktop, screen,
                                                                                          start_app):
    # Signed out, the service's home page is where the user stays: there is no sign-in to return with.
    sandbox.control("inject", script="if(!sessionStorage.wentHome){sessionStorage.wentHome=1;location.href='/';}",
                    host="www.nimbo.com", path="/reminders")
    app = start_app()
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    home = sandbox.wait_for_request(host="www.nimbo.com", path="/", what="the signed-out landing on /")
    sandbox.control("clear_injections")
    time.sleep(2)  # ten times the return's delay
    assert not requests_since(sandbox, home["ts"], host="www.nimbo.com", path="/reminders"), \
        "no return to the application page without a sign-in"

    choose_tray_entry(sandbox.bus, app.pid, "Refresh")
    sign_in(sandbox, screen, window)
    popup = sandbox.wait_for_request(host="signin.nimboid.com", path="/popup")
    landing = next(r for r in requests_since(sandbox, popup["ts"], host="www.nimbo.com", path="/"))
    assert SESSION in landing["cookies"], "the service lands on its home page signed in"
    back = signed_in_requests(sandbox)
    assert back and back[0]["ts"] >= landing["ts"], "the window went back to /reminders after the landing"
    assert screen.find_windows(pid=app.pid) == [window], "the pop-up opened no second window"
    assert desktop.opened_urls() == [], "nothing of the sign-in went to the default browser"


@pytest.fixture
def notifications(sandbox, workdir):
    server = NotificationServer(sandbox, workdir)
    yield server
    server.stop()


# What a page of the service could try: the host's message channel with the one operation it serves, with made-up
# ones, and the application-event object of the program's own pages.
HOST_CALLS = """(function(){
  var tried = [], handlers = window.webkit && window.webkit.messageHandlers;
  var messages = [{op: "opener:open-url", url: "https://example.org/from-the-service"},
                  {op: "opener:open-url", url: "mailto:someone@example.org"},
                  {op: "window:hide"}, {op: "notification:notify", title: "x", body: "y"}];
  ["nimboHost", "ipc", "external", "__nimbo"].forEach(function (name) {
    messages.forEach(function (m) {
      try { handlers[name].postMessage(JSON.stringify(m)); tried.push(name + ":sent"); }
      catch (e) { tried.push(name + ":" + e.name); }
    });
  });
  var events = typeof window.__nimboEvents;
  try { window.__nimboEvents.dispatch("tray:action", "\\"sign-out\\""); } catch (e) {}
  return {tried: tried, events: events};
})()"""


def test_outside_links_go_to_the_browser_and_service_pages_cannot_call_the_host(tray_host, sandbox, desktop, screen,
                                                                                 start_app, notifications, shots):
    positions = watch_element_centres(sandbox, [HELP])
    app = start_app()
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    sign_in(sandbox, screen, window)

    click_in_page(screen, window, positions()[HELP])  # a target="_blank" link to an outside site
    wait_until(lambda: desktop.opened_urls(), 15, "the help link in the default browser")
    assert desktop.opened_urls() == ["https://example.org/help"]
    time.sleep(1)
    assert screen.find_windows(pid=app.pid) == [window], "no second window"
    assert not [r for r in sandbox.requests() if r["host"].endswith("example.org")], "the window did not load it"
    assert screen.screenshot(window).share(SAND) < 0.01, "the outside page is not shown in the window"

    sandbox.run_in_pages(HOST_CALLS, host="www.nimbo.com", path="/reminders")
    choose_tray_entry(sandbox.bus, app.pid, "Refresh")
    probe = sandbox.wait_for_probe(predicate=lambda body: "events" in (body.get("value") or {}),
                                   what="the page's report of its host calls")["value"]
    assert probe["events"] == "undefined", "the service's pages get no application-event object"
    assert "nimboHost:sent" in probe["tried"], "the host's channel is visible to every page: the host must refuse"
    time.sleep(3)
    assert desktop.opened_urls() == ["https://example.org/help"], f"a service page opened a URL ({probe['tried']})"
    assert notifications.received() == []
    assert screen.find_windows(pid=app.pid) == [window], "the window is still shown"
    screen.wait_for_colour(SUN, 0.01, window, what="the signed-in app still in place")
    screen.screenshot(window, save_as=shots("after-host-calls"))
    assert app.running()
    assert os.path.exists(os.path.join(desktop.data_dir, "cookies.json")) and "[]" != open(
        os.path.join(desktop.data_dir, "cookies.json")).read(), "still signed in"


# Ways a service page can try to take the window back to the program's own pages: the first service page going
# back in history (to the loading page before it), and addresses of the own pages set as the location. The page
# reports where it is a few seconds later; had it been left, its timer would never fire.
OWN_PAGE_TRIES = {
    "history.back()": "history.back()",
    "the loading page": "location.href='app://localhost/index.html'",
    "the offline page": "location.replace('app://localhost/offline.html#https://example.org/')",
}
STAY_REPORT = """(function(){
  if(!sessionStorage.tried){sessionStorage.tried=1;setTimeout(function(){%s;},1500);}
  setTimeout(function(){fetch('/__standin/probe',{method:'POST',body:JSON.stringify({at:location.href})});},5000);
})();"""


@pytest.mark.parametrize("attempt", OWN_PAGE_TRIES, ids=list(OWN_PAGE_TRIES))
def test_a_service_page_cannot_take_the_window_to_the_own_pages(sandbox, desktop, screen, start_app, attempt):
    sandbox.control("inject", script=STAY_REPORT % OWN_PAGE_TRIES[attempt], host="www.nimbo.com", path="/reminders")
    app = start_app()
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    report = sandbox.wait_for_probe(timeout=60, predicate=lambda body: "at" in body,
                                    what="the service page's report, still in the window")
    sandbox.control("clear_injections")
    assert report["at"].startswith("https://www.nimbo.com/reminders"), report
    screen.wait_for_colour(TEAL, 0.3, window, what="the service page, not the loading page")
    assert app.running()


RED = (0xC8, 0x10, 0x2E)
# A service page framing the program's own loading page. The frame's own background shows where nothing loaded.
FRAMING = """(function(){
  function frame(){
    var f=document.createElement('iframe');
    f.src='app://localhost/index.html';
    f.style.cssText='position:fixed;left:100px;top:100px;width:800px;height:500px;border:0;background:#c8102e;'+
      'z-index:2147483647';
    document.body.appendChild(f);
    fetch('/__standin/probe',{method:'POST',body:JSON.stringify({framed:'inserted'})});
  }
  if(document.readyState==='loading')addEventListener('DOMContentLoaded',frame);else frame();
})();"""


def test_a_service_page_cannot_frame_the_own_pages(sandbox, desktop, screen, start_app, shots):
    sandbox.control("inject", script=FRAMING, host="www.nimbo.com", path="/reminders")
    app = start_app()
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    sandbox.wait_for_probe(timeout=60, predicate=lambda body: body.get("framed") == "inserted", what="the frame")
    sandbox.control("clear_injections")
    time.sleep(5)  # a refused frame raises no load event: time for the loading page to show, were it let in
    image = screen.screenshot(window, save_as=shots("framed"))
    # 800 x 500 of 1280 x 800: nearly two fifths of the window, were the frame empty.
    assert image.share(RED) > 0.35, "the frame stays empty: the loading page is not shown in it"
    assert app.running()

