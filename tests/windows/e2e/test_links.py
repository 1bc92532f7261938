"""Links and pop-ups of the service's page on the real engine, clicked by real input: web links reach the
desktop's opener (Wine's browser command, a recorder here); file:, smb: and custom schemes are refused."""

import time

from waits import wait_until

START_URL = "https://www.nimbo.com/reminders"
REFUSED = "[nimbo] new window: refused a URL that is not a web, mail or phone link"
# The bar drops a press that follows the one before within its throttle; links are paced like a user's clicks.
BETWEEN_CLICKS = 0.6


def add_link(app, href, how):
    """A link on the page, opened in a new window by its target or by window.open from its click handler."""
    script = ("(() => { const a = document.createElement('a'); a.id = 'probe-link'; a.textContent = 'link';"
              " a.style.cssText = 'position:fixed;left:300px;top:300px;width:200px;height:60px;z-index:2147483647;"
              "background:#c8102e;display:block';"
              f" a.href = {href!r};"
              + (" a.target = '_blank';" if how == "target" else
                 f" a.addEventListener('click', e => {{ e.preventDefault(); window.open({href!r}); }});")
              + " document.getElementById('probe-link')?.remove(); document.body.appendChild(a); return true; })()")
    assert app.engine.evaluate(script)


CASES = [
    ("https://example.org/outside", "target", "opened"),
    ("https://example.org/popup", "open", "opened"),
    # The engine itself opens no file: URL for a web page: the program never hears of it.
    ("file:///C:/Windows/win.ini", "target", "blocked"),
    ("smb://fileserver/share", "open", "refused"),
    ("nimbo-custom:do-something", "target", "refused"),
]


def test_links_and_pop_ups_go_to_the_desktop_or_are_refused(sandbox, wine, start_app):
    app = start_app()
    wait_until(lambda: app.engine.call("state")["url"] == START_URL and
               any(d["url"] == START_URL for d in app.engine.call("state")["documents"]), 120, "the service page")
    for href, how, outcome in CASES:
        refused_before = app.stderr().count(REFUSED)
        add_link(app, href, how)
        time.sleep(BETWEEN_CLICKS)
        reply = app.engine.call("click", selector="#probe-link")
        assert "error" not in reply, reply
        if outcome == "opened":
            wait_until(lambda: href in wine.opened_urls(), 60, f"{href} handed to the desktop")
        elif outcome == "refused":
            wait_until(lambda: app.stderr().count(REFUSED) > refused_before, 60, f"{href} refused")
        else:
            time.sleep(2)
            assert app.stderr().count(REFUSED) == refused_before and href not in wine.opened_urls()
        assert app.engine.call("state")["url"] == START_URL, f"the window stays on the service page ({href})"
    assert not any(u.startswith(("file:", "smb:", "nimbo-custom:")) for u in wine.opened_urls())
    assert app.running()
