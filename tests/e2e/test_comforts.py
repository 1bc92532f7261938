"""The main window's everyday comforts on the real binary in a real window: its shortcut keys (reload, zoom kept
across a restart, close to the tray, quit), the find bar the program draws over the page, the context menu without
developer items, and spelling suggestions in a text field. The program's own widgets are read from its UI trace
(NIMBO_UI_TRACE=1: the find bar's count label and the items of each context menu, one stderr line each); the page
is read back through a script the stand-in adds to it."""

import os
import sys
import time

from session_steps import MAIN_WINDOW, settings
from waits import read_text, wait_until

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standin"))

from look import TEAL  # noqa: E402

# A small fixture drawn over the signed-out page: words to find, an editable field, a link. Its reporter posts
# the page's state whenever it changes: the layout width (which page zoom divides), the selection, what changed in
# the document outside the field since the page loaded, and where to click.
FIXTURE = r"""
(function(){
  function centre(r){return [Math.round(r.left+r.width/2),Math.round(r.top+r.height/2)];}
  function build(){
    var box=document.createElement('div');
    box.id='fx';
    box.style.cssText='position:fixed;left:40px;top:120px;z-index:2147483647;background:#fff;color:#000;'+
      'padding:12px;font:20px sans-serif;width:520px';
    box.innerHTML='<p id="words">Zebra tea, then a zebra coffee, and one more ZEBRA.</p>'+
      '<div id="speller" contenteditable="true" spellcheck="true" style="border:1px solid #888;min-height:32px">'+
      '</div><p><a id="lnk" href="https://www.nimbo.com/help">Help pages</a></p><p><span id="plain">Plain words.</span></p>';
    document.body.appendChild(box);
    var changes=0, reloads=Number(sessionStorage.loads||0)+1;
    sessionStorage.loads=reloads;
    var field=document.getElementById('speller');
    new MutationObserver(function(list){
      list.forEach(function(m){if(!field.contains(m.target))changes++;});
    }).observe(document.documentElement,{subtree:true,childList:true,attributes:true,characterData:true});
    var last='';
    setInterval(function(){
      var word=null, text=field.firstChild;
      if(text&&text.nodeType===3){var at=text.data.indexOf('brwn');
        if(at>=0){var r=document.createRange();r.setStart(text,at);r.setEnd(text,at+4);
          word=centre(r.getBoundingClientRect());}}
      var v={fx:1,width:innerWidth,selection:String(getSelection()),changes:changes,loads:reloads,
        field:centre(field.getBoundingClientRect()),link:centre(document.getElementById('lnk').getBoundingClientRect()),
        plain:centre(document.getElementById('plain').getBoundingClientRect()),word:word};
      var s=JSON.stringify(v);
      if(s!==last){last=s;fetch('/__standin/probe',{method:'POST',body:s});}
    },150);
  }
  if(document.readyState==='loading')addEventListener('DOMContentLoaded',build);else build();
})();
"""


def add_fixture(sandbox):
    sandbox.control("inject", script=FIXTURE, host="www.nimbo.com", path="/reminders")


def page_states(sandbox):
    return [p["body"] for p in sandbox.control("probes")["probes"] if isinstance(p["body"], dict) and
            p["body"].get("fx")]


def wait_for_page(sandbox, predicate, what, timeout=30):
    """Waits until the page's latest report satisfies the predicate; returns it."""
    def latest():
        states = page_states(sandbox)
        return states[-1] if states and predicate(states[-1]) else None
    return wait_until(latest, timeout, what)


def settled_page(sandbox, quiet=1.5, timeout=30):
    """The page's latest report once its count of document changes has stayed the same for `quiet` seconds."""
    seen = {"changes": None, "since": time.monotonic()}

    def still():
        states = page_states(sandbox)
        if not states:
            return None
        latest = states[-1]
        if latest["changes"] != seen["changes"]:
            seen.update(changes=latest["changes"], since=time.monotonic())
            return None
        return latest if time.monotonic() - seen["since"] >= quiet else None
    return wait_until(still, timeout, "the page's document settled")


def start(desktop, start_app, screen, name=None):
    desktop.env["NIMBO_UI_TRACE"] = "1"
    app = start_app(name=name)
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    screen.wait_for_colour(TEAL, 0.3, window, what="the signed-out page")
    return app, window


def press(screen, window, *keys):
    screen.focus(window)
    screen.key(*keys)


def trace_lines(app, prefix):
    return [line.split(prefix, 1)[1].strip() for line in app.stderr().splitlines() if prefix in line]


def zoom_setting(desktop):
    return settings(desktop).get("zoomLevel")


def test_keys_reload_zoom_that_survives_a_restart_hide_and_quit(tray_host, sandbox, desktop, screen, start_app):
    add_fixture(sandbox)
    app, window = start(desktop, start_app, screen, name="first")
    plain = wait_for_page(sandbox, lambda s: s["loads"] == 1, "the page's first report")
    full_width = plain["width"]
    assert zoom_setting(desktop) is None, "no zoom level is stored before one was chosen"

    # Reload: Ctrl+R and F5 each load the page again.
    press(screen, window, "ctrl+r")
    wait_for_page(sandbox, lambda s: s["loads"] == 2, "the page reloaded by Ctrl+R")
    press(screen, window, "F5")
    wait_for_page(sandbox, lambda s: s["loads"] == 3, "the page reloaded by F5")

    # Zoom in steps, by every key that means it; the page's layout width follows and the file keeps the level.
    steps = [("ctrl+plus", 1.1), ("ctrl+equal", 1.25), ("ctrl+KP_Add", 1.5), ("ctrl+minus", 1.25),
             ("ctrl+KP_Subtract", 1.1), ("ctrl+0", 1.0), ("ctrl+plus", 1.1), ("ctrl+plus", 1.25)]
    for keys, level in steps:
        press(screen, window, keys)
        wait_until(lambda: zoom_setting(desktop) == level, 10, f"zoomLevel {level} in settings.json after {keys}")
        wait_for_page(sandbox, lambda s: abs(s["width"] * level - full_width) <= 2,
                      f"the page laid out at {level:.0%} after {keys}")
    # Zooming out stops at the smallest step, however often it is asked.
    for _ in range(12):
        press(screen, window, "ctrl+minus")
    wait_until(lambda: zoom_setting(desktop) == 0.3, 10, "zoomLevel clamped at 0.3")
    press(screen, window, "ctrl+plus")
    wait_until(lambda: zoom_setting(desktop) == 0.5, 10, "zoomLevel 0.5 one step up from the smallest")
    press(screen, window, *["ctrl+plus"] * 6)  # 0.67, 0.8, 0.9, 1.0, 1.1, 1.25
    wait_until(lambda: zoom_setting(desktop) == 1.25, 10, "zoomLevel 1.25 again")
    # The other settings are still there, as the file rules keep them.
    assert settings(desktop)["opacity"] == 1

    # Ctrl+W closes to the tray: the window goes, the program stays.
    press(screen, window, "ctrl+w")
    wait_until(lambda: not screen.find_windows(name=MAIN_WINDOW, pid=app.pid), 10, "the window hidden by Ctrl+W")
    assert app.running()

    # A second launch shows it again; Ctrl+Q there quits as the tray's Quit does (the exit flush with it is
    # proven in test_exit_flush.py).
    second = start_app(name="second-launch")
    assert second.wait_exit(30) == 0
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    press(screen, window, "ctrl+q")
    assert app.wait_exit(30) == 0

    # After a restart the page comes up at the stored level.
    sandbox.control("clear_injections")
    add_fixture(sandbox)
    before = len(page_states(sandbox))
    app, window = start(desktop, start_app, screen, name="restarted")
    wait_until(lambda: len(page_states(sandbox)) > before, 30, "the restarted page's report")
    wait_for_page(sandbox, lambda s: abs(s["width"] * 1.25 - full_width) <= 2, "the restarted page at 125 %")
    assert zoom_setting(desktop) == 1.25


def test_find_bar_counts_and_highlights_matches_without_touching_the_page(sandbox, desktop, screen, start_app):
    add_fixture(sandbox)
    app, window = start(desktop, start_app, screen)
    # The page's own scripts may still be changing its document after its first report (more so on a busy
    # machine): the count the find bar must leave alone is the one the page settles on before the bar opens.
    first = settled_page(sandbox)

    press(screen, window, "ctrl+f")
    app.wait_for_stderr(r"\[ui\] find bar opened")
    screen.type_text("zebra")
    app.wait_for_stderr(r"\[ui\] find bar count: 3 matches")
    # The engine's find controller selects the match it moved to; Enter, Shift+Enter and F3 step through them.
    wait_for_page(sandbox, lambda s: s["selection"].lower() == "zebra", "the first match highlighted")
    for keys in ("Return", "shift+Return", "F3", "shift+F3"):
        screen.key(keys)
    wait_for_page(sandbox, lambda s: s["selection"].lower() == "zebra", "a match still highlighted after stepping")

    screen.key("BackSpace")  # "zebr": the same three
    screen.type_text("x")
    app.wait_for_stderr(r"\[ui\] find bar count: No matches")

    screen.key("Escape")
    app.wait_for_stderr(r"\[ui\] find bar closed")
    wait_for_page(sandbox, lambda s: s["selection"] == "", "the highlight cleared by Esc")
    last = page_states(sandbox)[-1]
    assert last["changes"] == first["changes"], "the find bar changed nothing in the page's document"
    assert last["loads"] == 1

    # Opened again, it keeps its text; a new text counts anew.
    press(screen, window, "ctrl+f")
    screen.type_text("coffee")  # the old text is selected, so typing replaces it
    wait_until(lambda: "1 match" in trace_lines(app, "[ui] find bar count:"), 10, "the count of 'coffee'")


def test_context_menu_keeps_editing_link_and_spelling_items_only(sandbox, desktop, screen, start_app):
    # Two desktop languages, the first without an installed dictionary: it is skipped quietly and English
    # spelling still works.
    desktop.env["LANGUAGE"] = "de_DE:en_US"
    add_fixture(sandbox)
    app, window = start(desktop, start_app, screen)
    state = wait_for_page(sandbox, lambda s: True, "the page's first report")
    x, y, _w, _h = screen.geometry(window)

    def menu_at(point):
        count = len(trace_lines(app, "[ui] context menu:"))
        screen.click(x + point[0], y + point[1], button=3)
        items = wait_until(lambda: trace_lines(app, "[ui] context menu:")[count:], 10, "a context menu")[0]
        screen.key("Escape")
        return items

    # On plain text the engine offers only back, forward and reload: no menu at all is left.
    assert menu_at(state["plain"]) == "(none shown)"
    # A link keeps its own items.
    link = menu_at(state["link"]).split()
    assert {"open-link", "copy-link", "download-link"} <= set(link), link
    # The dictionaries are loaded at the first press in a text field, not before: the menus above did not.
    assert not trace_lines(app, "[ui] spell checking on")
    screen.click(x + state["field"][0], y + state["field"][1])
    wait_until(lambda: trace_lines(app, "[ui] spell checking on"), 10, "spell checking on after the press")
    # A misspelt word in the text field is marked: its menu offers the dictionary's guesses.
    screen.type_text("Teh brwn fox ")
    spot = wait_for_page(sandbox, lambda s: s["word"], "the typed word in the field")["word"]
    field = menu_at(spot).split()
    assert "spelling-guess:brown" in field, field
    assert {"ignore-spelling", "learn-spelling", "paste"} <= set(field), field
    # Selected text can be copied.
    screen.double_click(x + state["plain"][0], y + state["plain"][1])  # selects a word
    wait_for_page(sandbox, lambda s: s["selection"].strip() != "", "a word selected")
    copy = menu_at(state["plain"]).split()
    assert "copy" in copy, copy

    seen = " ".join(trace_lines(app, "[ui] context menu:"))
    for developer_item in ("back", "forward", "reload", "stop", "inspect-element"):
        assert developer_item not in seen.split(), f"{developer_item} offered: {seen}"
    errors = [line for line in read_text(app.stderr_path).splitlines()
              if not line.startswith(("[ui] ", "[cookies] no persisted", "[tray] no system tray", "[updater] check"))]
    assert not errors, errors
