"""The stand-in service's hostile page (tests/standin/hostile.py) in the main window on the real engine: it floods
the host's channel (window.chrome.webview) with malformed, wrongly typed, huge and rapid messages, and the test adds
forged presses of the title bar (a script's clicks, press messages the page posts itself, the page going to the
action path). The program stays up with its window as it was, and a real click on Refresh still works."""

import time

from test_window_chrome import BAR, button, page_url, press, requests_of
from waits import wait_until
from x_windows import viewable

ACTIONS = ["close", "minimize", "maximize", "refresh"]

# Everything a page script can do to look like a press: clicks and pointer events it makes itself (isTrusted is
# false), and the press messages on the channel the page sees.
FORGED_PRESSES = """(() => {
  const bar = document.querySelector(%(bar)s);
  for (const action of %(actions)s) {
    const b = bar && bar.querySelector('[data-action="' + action + '"]');
    for (let i = 0; i < 50; i++) {
      if (b) {
        b.click();
        for (const type of ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click'])
          b.dispatchEvent(new PointerEvent(type, {bubbles: true, cancelable: true, button: 0}));
      }
      for (const m of ['chrome-press:' + action, {op: 'chrome-press', action}, '{"op":"window:' + action + '"}'])
        try { chrome.webview.postMessage(m); } catch (e) {}
    }
  }
  return true;
})()"""


def test_the_bridge_storm_and_forged_presses_leave_the_program_up(sandbox, wine, start_app):
    sandbox.control("inject", script="if(!sessionStorage.hostile){sessionStorage.hostile=1;location.href='/hostile';}",
                    host="www.nimbo.com", path="/reminders")
    app = start_app()
    done = sandbox.wait_for_probe(timeout=90, predicate=lambda body: body.get("hostile") == "done",
                                  what="the hostile page's report that it tried everything")
    sandbox.control("clear_injections")
    assert done["sent"] > 5000, f"the storm went through the web view's channel: {done}"
    wait_until(lambda: page_url(app).endswith("/hostile") and app.engine.evaluate(
        f"!!document.querySelector('{button('refresh')}')"), 60, "the hostile page with the title bar")
    wait_until(lambda: viewable(wine), 30, "the program's window on screen")
    before = viewable(wine)

    assert app.engine.evaluate(FORGED_PRESSES % {"bar": repr(BAR), "actions": repr(ACTIONS)})
    app.engine.evaluate("location.assign('/__nimbo_win_chrome__/close'), true")
    app.wait_for_stderr(r"window action without a press of its button", timeout=30)
    time.sleep(1)
    assert app.running(), app.stderr()
    assert viewable(wine) == before, "the window stays as it was"
    assert "unexpected error" not in app.stderr(), app.stderr()

    # The user's own press still gets through after all that: Refresh loads the start URL.
    pressed = time.time()
    press(app, "refresh")
    wait_until(lambda: requests_of(sandbox, "/reminders", since=pressed), 60, "the start URL again after Refresh")
    assert app.running(), app.stderr()
