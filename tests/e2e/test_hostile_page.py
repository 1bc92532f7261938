"""A hostile page in the window on the real binary: it posts malformed, wrongly typed, huge and rapid messages on
the host's channels, opens pop-ups and _blank links to local and custom URLs, and starts downloads with hostile
names. The program stays up, the window stays shown, only web, mail and phone links reach the default handler, and
nothing is written outside the Downloads folder."""

import os
import sys
import time

from session_steps import MAIN_WINDOW
from waits import wait_until

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standin"))

import hostile  # noqa: E402

# Besides web and mail links, the recorder stands in for every handler the desktop might have: were the program to
# hand anything else over, it would show up as a line here instead of starting a program.
EXTRA_KINDS = ["x-scheme-handler/tel", "x-scheme-handler/file", "x-scheme-handler/smb", "x-scheme-handler/nimbo-evil",
               "x-scheme-handler/ms-settings", "x-scheme-handler/javascript", "x-scheme-handler/data",
               "x-scheme-handler/blob", "text/plain", "application/octet-stream", "inode/directory"]
ALLOWED_SCHEMES = ("http:", "https:", "mailto:", "tel:")


def record_every_kind(desktop):
    entry = os.path.join(desktop.data_home, "applications", "url-recorder.desktop")
    with open(entry) as f:
        text = f.read()
    with open(entry, "w") as f:
        f.write(text.replace("MimeType=", "MimeType=" + ";".join(EXTRA_KINDS) + ";"))
    with open(os.path.join(desktop.config_home, "mimeapps.list"), "a") as f:
        f.write("".join(f"{kind}=url-recorder.desktop\n" for kind in EXTRA_KINDS))


def listing(root, skip):
    """Every path under `root` except the subtrees in `skip` (the program's data folder, caches, Downloads)."""
    found = set()
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if os.path.join(folder, d) not in skip]
        found.update(os.path.relpath(os.path.join(folder, name), root) for name in dirs + files)
    return found


def test_a_hostile_page_reaches_nothing_outside(tray_host, sandbox, desktop, screen, start_app):
    record_every_kind(desktop)
    # Also the spell checker's personal word lists, which the desktop's spelling library keeps for every program
    # that checks spelling (created empty when a dictionary is opened; "Learn spelling" adds to them).
    skip = {desktop.data_dir, desktop.downloads, os.path.join(desktop.home, ".cache"),
            os.path.join(desktop.home, ".local", "state"), os.path.join(desktop.config_home, "enchant")}
    before = listing(desktop.home, skip)
    sandbox.control("inject", script="if(!sessionStorage.hostile){sessionStorage.hostile=1;location.href='/hostile';}",
                    host="www.nimbo.com", path="/reminders")
    app = start_app()
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    sandbox.wait_for_probe(timeout=60, predicate=lambda body: body.get("hostile") == "done",
                           what="the hostile page's report that it tried everything")
    sandbox.control("clear_injections")
    count = len(hostile.DOWNLOAD_NAMES)
    wait_until(lambda: len({r["path"] for r in sandbox.requests() if r["path"].startswith("/hostile/files/")}) == count,
               30, "every hostile download requested")
    x, y, width, height = screen.geometry(window)
    popups = len(hostile.REFUSED_URLS) + 2  # and a blob: URL, and the allowed one last
    for clicked in range(1, popups + 1):
        screen.click(x + width // 2, y + height // 2)
        sandbox.wait_for_probe(predicate=lambda body, n=clicked: body.get("popups") == n, what=f"pop-up {clicked}")
    wait_until(lambda: hostile.ALLOWED_URL in desktop.opened_urls(), 20, "the allowed link in the default browser")
    time.sleep(3)  # what was refused has had every chance to arrive

    assert app.running(), app.stderr()
    assert screen.find_windows(pid=app.pid) == [window], "the window is still shown, and the only one"
    opened = desktop.opened_urls()
    assert all(url.lower().startswith(ALLOWED_SCHEMES) for url in opened), opened
    assert not [url for url in opened if "pwned" in url or "passwd" in url or "evil" in url], opened
    assert listing(desktop.home, skip) == before, "nothing written outside the Downloads folder"
    saved = os.listdir(desktop.downloads) if os.path.isdir(desktop.downloads) else []
    for name in saved:
        path = os.path.join(desktop.downloads, name)
        assert os.path.isfile(path) and not os.path.islink(path), name
        assert name not in ("CON", "NUL.txt", "com1.txt", "..", ".") and not any(ord(c) < 0x20 for c in name), saved
    assert not os.path.exists("/tmp/absolute-path.txt")
    errors = app.stderr()
    assert errors.count("[bridge]") <= 1, "one line at most for the page's thousands of messages"
    assert "[nimbo] new window: refused" in errors, "the refused pop-ups reached the program (and went no further)"
    assert "unexpected error" not in errors, errors


def test_a_frame_of_another_site_cannot_hide_the_window(tray_host, sandbox, desktop, screen, start_app):
    # The frame navigates itself to the action path; the engine reports that like the page's own navigation.
    sandbox.control("inject",
                    script="if(!sessionStorage.framed){sessionStorage.framed=1;location.href='/hostile/frames"
                           "?actions=close';}", host="www.nimbo.com", path="/reminders")
    app = start_app()
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    wait_until(lambda: len([r for r in sandbox.requests() if r["path"].startswith("/hostile-frame/")]) >= 1, 30,
               "the frame loaded")
    sandbox.control("clear_injections")
    time.sleep(3)
    assert app.running()
    assert screen.find_windows(pid=app.pid) == [window], "the window is still shown"
    assert "window action without a press of its button" in app.stderr()
