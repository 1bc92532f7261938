"""The program as a native Wayland client under sway (headless): the app id the desktop file is found by, and the
window coming to the front with the focus from behind another window, when a launcher starts the program again
and when the tray host shows it, each with the activation token of the user's click. sway refuses a token the
program makes from its own input when it has had none, as mutter refuses one from a click older than the window in
front: only the token the user's action produced brings the window forward. And a window closed to the tray
under the pointer comes back without the hover or the tooltip it was closed with."""

import pytest

from tray_watcher import Watcher
from waits import wait_until
from wayland import compositor, desktop, sandbox, start_launcher  # noqa: F401 (fixtures)

APP_ID = "com.nimbo.reminders"


@pytest.fixture
def watcher(sandbox, workdir):  # noqa: F811
    started = Watcher(sandbox.bus, f"{workdir}/watcher.jsonl")
    yield started
    started.stop()


def focused_pid(compositor):  # noqa: F811
    view = compositor.focused()
    return view and view["pid"]


def test_a_second_launch_with_a_launchers_token_comes_to_the_front(compositor, desktop, start_app,  # noqa: F811
                                                                    start_launcher):  # noqa: F811
    app = start_app()
    compositor.view(app.pid)
    launcher = start_launcher()
    token = launcher.token()
    assert focused_pid(compositor) == launcher.process.pid

    desktop.env["XDG_ACTIVATION_TOKEN"] = token
    try:
        second = start_app(name="second")
    finally:
        del desktop.env["XDG_ACTIVATION_TOKEN"]
    assert second.wait_exit() == 0
    wait_until(lambda: focused_pid(compositor) == app.pid, 20, "the program's window focused after the second launch")
    # What the compositor matches with the desktop file (com.nimbo.reminders.desktop).
    assert compositor.view(app.pid)["app_id"] == APP_ID


def test_the_tray_hosts_show_with_its_token_comes_to_the_front(compositor, watcher, start_app,  # noqa: F811
                                                               start_launcher):  # noqa: F811
    app = start_app()
    compositor.view(app.pid)
    item = watcher.wait_for_item(app.pid)
    launcher = start_launcher()
    # The launcher's token stands for the host's: both come from a click on the desktop's own surface.
    token = launcher.token()
    item.provide_activation_token(token)
    item.activate()
    wait_until(lambda: focused_pid(compositor) == app.pid, 20, "the program's window focused after the tray's show")


# Reports the Close button's looks whenever they change: hovered (its red), its own tooltip shown, a title for the
# engine's tooltip, whether the page is hidden and how many frames (up to 10) it has drawn since it was last shown;
# each report numbered, so the latest one is the state now.
CLOSE_LOOKS = r"""
(function(){
  var seq=0,last='',frames=0;
  function frame(){if(document.hidden)frames=0;else if(frames<10)frames++;requestAnimationFrame(frame);}
  requestAnimationFrame(frame);
  document.addEventListener('visibilitychange',function(){if(document.hidden)frames=0;});
  function looks(){
    var b=document.querySelector('#nimbo-win-chrome [data-action="close"]');
    if(!b)return null;
    return {hidden:document.hidden,frames:frames,hovered:getComputedStyle(b).backgroundColor==='rgb(229, 72, 77)',
      tip:getComputedStyle(b,'::after').visibility==='visible'&&getComputedStyle(b,'::after').content!=='none',
      title:b.hasAttribute('title')};
  }
  setInterval(function(){
    var now=looks();
    if(!now||JSON.stringify(now)===last)return;
    last=JSON.stringify(now);
    now.seq=++seq;
    fetch('/__standin/probe',{method:'POST',body:JSON.stringify({close:now})});
  },50);
})();
"""


def latest_looks(sandbox):
    reports = [p["body"]["close"] for p in sandbox.control("probes")["probes"]
               if isinstance(p["body"], dict) and "close" in p["body"]]
    return max(reports, key=lambda r: r["seq"]) if reports else None


def test_a_window_closed_under_the_pointer_comes_back_without_hover_or_tooltip(compositor, sandbox, watcher,  # noqa: F811
                                                                                start_app):
    sandbox.control("inject", script=CLOSE_LOOKS, host="www.nimbo.com", path="/reminders")
    app = start_app()
    item = watcher.wait_for_item(app.pid)
    rect = compositor.view(app.pid)["rect"]
    close = (rect["x"] + rect["width"] - 23, rect["y"] + 14)

    def looks_become(what, **expected):
        return wait_until(lambda: (lambda r: r if r and all(r[k] == v for k, v in expected.items()) else None)(
            latest_looks(sandbox)), 30, f"{what} (at {close} of {rect}; lately {latest_looks(sandbox)})")

    looks_become("the page drawn", hidden=False, frames=10)
    # The pointer rests on Close until the tooltip shows, then clicks it: the window goes to the tray.
    compositor.pointer.move_to(*close)
    compositor.pointer.move_to(close[0] + 1, close[1])
    looks_become("Close hovered", hovered=True, hidden=False)
    looks_become("Close's tooltip shown", hovered=True, tip=True)
    compositor.pointer.button(True)
    compositor.pointer.button(False)
    wait_until(lambda: all(v["pid"] != app.pid for v in compositor.views()), 20, "the window hidden to the tray")

    # While hidden the pointer goes elsewhere; the tray brings the window back under it, far from Close.
    compositor.pointer.move_to(rect["x"] + rect["width"] // 2, rect["y"] + rect["height"] // 2)
    item.activate()
    compositor.view(app.pid)
    # Ten frames drawn since the show: time enough for the engine to draw whatever hover it still holds.
    now = looks_become("the page visible again for ten frames", hidden=False, frames=10)
    assert now == dict(now, hovered=False, tip=False, title=False), f"left over after coming back: {now}"

    # Real movement onto Close hovers it again.
    compositor.pointer.move_to(*close)
    compositor.pointer.move_to(close[0] - 1, close[1])
    looks_become("Close hovered again by the pointer", hovered=True, hidden=False)
