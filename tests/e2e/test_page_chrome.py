"""The title bar the program draws into the service's page, on the real binary under a real window manager:
drawn over a hidden service toolbar, and its four buttons working from real clicks."""

import os
import shutil
import subprocess
import sys
import time

import pytest

from session_steps import MAIN_WINDOW, activate_tray_icon
from waits import read_text, wait_until

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standin"))

from look import INDIGO, TEAL  # noqa: E402

BAR_HEIGHT = 28
BUTTON = 46
WIDTH, HEIGHT = 1280, 800
SCREEN = (1440, 900)  # the sandbox's Xvfb
BAR_COLOURS = {(0x12, 0x12, 0x12), (0xF5, 0xF5, 0xF7)}  # dark and light colour scheme


def button_centre(action, width):
    """Buttons from the right edge: Close, Maximize, Minimize, Refresh, each 46 px wide and the bar's height."""
    index = ["close", "maximize", "minimize", "refresh"].index(action)
    return width - BUTTON * index - BUTTON // 2, BAR_HEIGHT // 2


@pytest.fixture
def window_manager(sandbox, desktop, workdir):
    """Minimise and maximise are requests to the window manager: without one, X ignores them. Openbox plays the
    desktop's window manager on the test's display."""
    if not shutil.which("openbox"):
        pytest.fail("openbox is not installed (Debian package openbox, listed by tools/bootstrap)")
    err = open(os.path.join(workdir, "openbox.err"), "w")
    env = dict(desktop.env)
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdin=subprocess.DEVNULL, stdout=err, stderr=err,
                          start_new_session=True)

    def running():
        out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True,
                             text=True).stdout
        return "window id" in out or wm.poll() is not None
    wait_until(running, 20, "openbox to manage the display")
    assert wm.poll() is None, "openbox stopped: " + read_text(err.name)
    yield wm
    wm.terminate()
    wm.wait(10)
    err.close()


def window_state(screen, window):
    out = subprocess.run(["xprop", "-id", str(window), "WM_STATE", "_NET_WM_STATE"], env=screen.env,
                         capture_output=True, text=True).stdout
    return out


def click_button(screen, window, action):
    x, y, width, _h = screen.geometry(window)
    bx, by = button_centre(action, width)
    screen.click(x + bx, y + by)


def requests_since(sandbox, since, **match):
    return [r for r in sandbox.requests() if r["ts"] >= since and all(r.get(k) == v for k, v in match.items())]


def test_title_bar_is_drawn_over_the_hidden_toolbar_and_its_buttons_work(tray_host, sandbox, desktop, screen, start_app,
                                                                          window_manager, shots):
    # The page goes to the service's home page once, so that Refresh has somewhere to come back from.
    sandbox.control("inject", script="if(!sessionStorage.away){sessionStorage.away=1;"
                                     "setTimeout(function(){location.href='/';},1500);}",
                    host="www.nimbo.com", path="/reminders")
    app = start_app()
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    page = screen.wait_for_colour(TEAL, 0.3, window, what="the signed-out application page")
    page = screen.screenshot(window, save_as=shots("title-bar"))
    assert (page.width, page.height) == (WIDTH, HEIGHT)

    # The bar: one flat colour across the top 28 rows, left of the buttons; the service's toolbar: nowhere.
    assert page.share(INDIGO) == 0, "the service's own toolbar is hidden"
    bar = page.pixel(10, 10)
    assert bar in BAR_COLOURS, bar
    strip = {page.pixel(x, y) for x in range(0, WIDTH - 4 * BUTTON, 7) for y in range(1, BAR_HEIGHT - 1, 3)}
    assert strip == {bar}, f"the bar is one colour: {sorted(strip)[:5]}"
    assert page.pixel(10, BAR_HEIGHT + 12) != bar, "the page starts below the bar"
    for action in ("refresh", "minimize", "maximize", "close"):
        bx, by = button_centre(action, WIDTH)
        icon = {page.pixel(x, y) for x in range(bx - 7, bx + 7) for y in range(by - 7, by + 7)}
        assert icon - {bar}, f"the {action} button shows its icon"

    # Refresh: back to the start URL from wherever the page went.
    sandbox.wait_for_request(host="www.nimbo.com", path="/", what="the page going to the home page")
    sandbox.control("clear_injections")
    time.sleep(1)
    pressed = time.time()
    click_button(screen, window, "refresh")
    wait_until(lambda: requests_since(sandbox, pressed, host="www.nimbo.com", path="/reminders"), 15,
               "the start URL after Refresh")
    screen.wait_for_colour(TEAL, 0.3, window, what="the application page after Refresh")

    # Maximize fills the screen; Maximize again restores the window.
    click_button(screen, window, "maximize")
    wait_until(lambda: screen.geometry(window)[2:] == SCREEN, 10, "the window maximised")
    assert "_NET_WM_STATE_MAXIMIZED_HORZ" in window_state(screen, window)
    time.sleep(0.5)
    screen.screenshot(window, save_as=shots("maximised"))
    click_button(screen, window, "maximize")
    wait_until(lambda: screen.geometry(window)[2:] == (WIDTH, HEIGHT), 10, "the window restored")
    assert "MAXIMIZED" not in window_state(screen, window)

    # Minimize iconifies it; the tray icon brings it back.
    time.sleep(0.5)
    click_button(screen, window, "minimize")
    wait_until(lambda: "Iconic" in window_state(screen, window), 10, "the window minimised")
    activate_tray_icon(sandbox.bus, app.pid)
    wait_until(lambda: "Normal" in window_state(screen, window) and screen.find_windows(pid=app.pid), 10,
               "the window shown again from the tray")

    # Close hides the window; the program keeps running in the tray.
    time.sleep(0.5)
    click_button(screen, window, "close")
    wait_until(lambda: not screen.find_windows(pid=app.pid), 10, "the window hidden by Close")
    time.sleep(1)
    assert app.running(), "Close only hides the window"
    activate_tray_icon(sandbox.bus, app.pid)
    assert screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid, timeout=10) == window
    screen.wait_for_colour(TEAL, 0.3, window, what="the same page after showing the window again")
    assert len(requests_since(sandbox, pressed, host="www.nimbo.com", path="/reminders")) == 1, \
        "the window actions reload nothing"


# A pane the page fixes to the top of the viewport: with the bar drawn, body is its containing block, so the pane
# starts below the bar rather than under it (reported once the bar's style has been applied for a frame).
FIXED_PANE = r"""
(function(){
  function report(){
    var pane=document.createElement('div');
    pane.style.cssText='position:fixed;top:0;left:0;width:60px;height:20px';
    document.body.appendChild(pane);
    requestAnimationFrame(function(){requestAnimationFrame(function(){
      var r=pane.getBoundingClientRect();
      fetch('/__standin/probe',{method:'POST',body:JSON.stringify({pane:[r.left,r.top,r.width,r.height],
        bar:!!document.getElementById('nimbo-win-chrome')})});
    });});
  }
  if(document.readyState==='loading')addEventListener('DOMContentLoaded',report);else report();
})();
"""


def test_fixed_panes_of_the_page_start_below_the_bar(sandbox, desktop, screen, start_app):
    sandbox.control("inject", script=FIXED_PANE, host="www.nimbo.com", path="/reminders")
    app = start_app()
    screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    body = sandbox.wait_for_probe(timeout=60, predicate=lambda b: "pane" in b, what="the fixed pane's place")
    sandbox.control("clear_injections")
    assert body["bar"], body
    assert body["pane"] == [0, BAR_HEIGHT, 60, 20], body


# A page that draws its own copy of the bar: the bar's id, a button with a button's data-action, and a click
# handler that asks for the window action by navigating to the action path, as the real bar does. It reports once
# the copy is in place.
LOOK_ALIKE_BAR = r"""
(function(){
  function draw(){
    var bar=document.createElement('div');
    bar.id='nimbo-win-chrome';
    var b=document.createElement('button');
    b.setAttribute('data-action','close');
    b.style.cssText='position:fixed;left:200px;top:200px;width:300px;height:200px;background:#c8102e;'+
      'pointer-events:auto;'+
      'z-index:2147483647;border:0';
    b.addEventListener('click',function(){location.assign('/__nimbo_win_chrome__/close');});
    bar.appendChild(b);
    document.body.appendChild(bar);
    fetch('/__standin/probe',{method:'POST',body:JSON.stringify({lookAlike:'drawn'})});
  }
  if(document.readyState==='loading')addEventListener('DOMContentLoaded',draw);else draw();
})();
"""

# A page that turns the real Minimize button into a Close button, as far as anything on the page can tell, and
# keeps it so (the bar is rebuilt when a page replaces its content).
REWRITTEN_MINIMIZE = r"""
(function(){
  var done=false;
  setInterval(function(){
    var b=document.querySelector('#nimbo-win-chrome [data-action="minimize"]');
    if(!b)return;
    b.setAttribute('data-action','close');
    if(!done){done=true;fetch('/__standin/probe',{method:'POST',body:JSON.stringify({rewritten:'minimize'})});}
  },50);
})();
"""


def test_a_copy_of_the_bar_drawn_by_the_page_does_not_act_as_the_bar(tray_host, sandbox, desktop, screen, start_app,
                                                                      window_manager, shots):
    sandbox.control("inject", script=LOOK_ALIKE_BAR, host="www.nimbo.com", path="/reminders")
    app = start_app()
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    sandbox.wait_for_probe(timeout=60, predicate=lambda b: b.get("lookAlike") == "drawn", what="the copy drawn")
    screen.wait_for_colour(TEAL, 0.1, window, what="the service page")
    time.sleep(1)
    x, y, _w, _h = screen.geometry(window)
    screen.screenshot(window, save_as=shots("look-alike"))
    screen.click(x + 350, y + 300)  # real input, on the page's copy of a Close button
    wait_until(lambda: not screen.find_windows(pid=app.pid) or "without a press" in app.stderr(), 15,
               "the copy's navigation to the action path decided")
    time.sleep(2)
    assert app.running()
    assert screen.find_windows(pid=app.pid) == [window], "the page's copy of Close does not hide the window"
    assert "window action without a press of its button" in app.stderr()


def test_a_page_that_renames_the_minimize_button_cannot_turn_minimize_into_close(sandbox, desktop, screen,
                                                                                  start_app, window_manager):
    sandbox.control("inject", script=REWRITTEN_MINIMIZE, host="www.nimbo.com", path="/reminders")
    app = start_app()
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    sandbox.wait_for_probe(timeout=60, predicate=lambda b: b.get("rewritten") == "minimize",
                           what="the page renaming the Minimize button")
    screen.wait_for_colour(TEAL, 0.1, window, what="the service page")
    time.sleep(1)
    click_button(screen, window, "minimize")
    # Hidden (closed to the tray), the window would be withdrawn: WM_STATE would never read Iconic.
    wait_until(lambda: "Iconic" in window_state(screen, window), 10, "the window minimised, not hidden")
    assert app.running()
