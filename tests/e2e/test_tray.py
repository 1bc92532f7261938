"""The tray icon as a panel sees it on the session bus: registration, tooltip, the menu, Activate, the Start Minimised
toggle with launch at login, a minimised start, and Quit."""

import json
import os
import secrets
import shutil
import signal
import time

import pytest
from gi.repository import GLib

import x11_window
from look import TEAL
from session_steps import MAIN_WINDOW, read_store, sign_in, wait_for_signed_in_store
from tray_watcher import Watcher
from waits import read_text, wait_until

MENU = [
    ("Show Nimbo Reminders", True, None),
    ("separator",),
    ("Start Minimised", True, 0),
    ("separator",),
    ("Refresh", True, None),
    ("Sign Out", True, None),
    ("separator",),
    ("Check for Updates", True, None),
    ("Version 2.0.7", False, None),
    ("Quit", True, None),
]
# How long the start-up rules may still show a window after the page has loaded: the watchdog's last attempt
# comes 1.75 s after start-up; a generous margin on a busy machine.
SETTLE = 3.0


@pytest.fixture
def watcher(sandbox, workdir):
    tray = Watcher(sandbox.bus, os.path.join(workdir, "watcher.jsonl"))
    yield tray
    tray.stop()


def settings(desktop):
    text = read_text(os.path.join(desktop.data_dir, "settings.json"))
    return json.loads(text) if text else {}


def autostart_entry(desktop):
    return os.path.join(desktop.config_home, "autostart", "com.nimbo.reminders.desktop")


def desktop_entry(path):
    entry = {}
    for line in read_text(path).splitlines():
        if "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            entry[key.strip()] = value.strip()
    return entry


def hidden(screen, pid):
    return not screen.find_windows(pid=pid)


def page_loads(sandbox):
    """How many times the application page has finished loading in the program (a stand-in script reports it)."""
    return len([p for p in sandbox.control("probes")["probes"]
                if isinstance(p["body"], dict) and p["body"].get("url") == "https://www.nimbo.com/reminders"])


def test_item_registers_and_its_menu_drives_the_window_and_launch_at_login(sandbox, desktop, screen, start_app,
                                                                            binary, watcher, shots):
    app = start_app()
    item = watcher.wait_for_item(app.pid)
    assert watcher.registered_items() == [item.name + "/StatusNotifierItem"]
    assert item.prop("Title") == "Nimbo Reminders"
    _icon, _pixmaps, title, _text = item.prop("ToolTip")
    assert title == "Nimbo Reminders"
    pixmaps = item.prop("IconPixmap")
    assert [(w, h, len(data)) for w, h, data in pixmaps] == [(32, 32, 32 * 32 * 4)], "the window icon's pixels"
    assert any(data[i] for _w, _h, data in pixmaps for i in range(0, len(data), 4)), "the icon is not transparent"
    item.wait_for_menu()
    assert item.menu_entries() == MENU
    assert "[tray]" not in app.stderr(), "a tray host is there: nothing to say about it"

    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    screen.wait_for_colour(TEAL, 0.3, window, what="the stand-in's page")

    # Closing hides the window; a left click on the icon brings the same window back.
    x11_window.request_close(sandbox.display, window)
    wait_until(lambda: hidden(screen, app.pid), 15, "the closed window to be hidden")
    item.activate()
    assert screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid, timeout=15) == window
    screen.wait_for_colour(TEAL, 0.3, window, what="the page kept by the hidden window")

    # Checking Start Minimised saves it, writes the login entry and leaves the (hidden) window alone.
    x11_window.request_close(sandbox.display, window)
    wait_until(lambda: hidden(screen, app.pid), 15, "the closed window to be hidden")
    item.choose("Start Minimised")
    wait_until(lambda: settings(desktop).get("startMinimised") is True, 15, '"startMinimised": true saved')
    entry = wait_until(lambda: desktop_entry(autostart_entry(desktop)), 15, "the autostart entry")
    assert entry["Exec"] == os.path.realpath(binary), "the program itself, without arguments"
    assert entry["Type"] == "Application"
    assert os.stat(autostart_entry(desktop)).st_mode & 0o777 == 0o644
    wait_until(lambda: ("Start Minimised", True, 1) in item.menu_entries(), 10, "the check mark")
    time.sleep(1.0)
    assert hidden(screen, app.pid), "checking Start Minimised does not show the window"
    assert app.running()

    # Unchecking removes the entry and shows the window at once.
    item.choose("Start Minimised")
    assert screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid, timeout=15) == window
    wait_until(lambda: not os.path.exists(autostart_entry(desktop)), 10, "the autostart entry to be removed")
    assert settings(desktop)["startMinimised"] is False
    assert item.menu_entries() == MENU
    screen.screenshot(window, save_as=shots("shown-by-unchecking"))


def test_start_with_the_setting_on_stays_hidden_until_activate(sandbox, desktop, screen, start_app, watcher):
    os.makedirs(desktop.data_dir, mode=0o700)
    with open(os.path.join(desktop.data_dir, "settings.json"), "w") as f:
        f.write('{\n  "opacity": 1.0,\n  "alwaysOnTop": false,\n  "startMinimised": true\n}')
    sandbox.run_in_pages("document.readyState", host="www.nimbo.com", path="/reminders")
    app = start_app()
    item = watcher.wait_for_item(app.pid)
    wait_until(lambda: page_loads(sandbox) == 1, 45, "the application page to load")
    time.sleep(SETTLE)
    assert hidden(screen, app.pid) and app.running(), "the page load did not show the window"
    assert ("Start Minimised", True, 1) in item.menu_entries()

    # A later load (the tray's Refresh) does not show it either.
    item.choose("Refresh")
    wait_until(lambda: page_loads(sandbox) == 2, 30, "the application page to load again")
    time.sleep(SETTLE)
    assert hidden(screen, app.pid), "a later page load did not show the window"

    item.activate()
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid, timeout=15)
    screen.wait_for_colour(TEAL, 0.3, window, what="the application page")
    assert settings(desktop)["startMinimised"] is True, "showing the window changes no setting"
    assert not os.path.exists(autostart_entry(desktop)), "nothing but the toggle writes the login entry"


def test_quit_saves_the_cookies_and_ends_with_code_0(sandbox, desktop, screen, start_app, watcher):
    app = start_app()
    item = watcher.wait_for_item(app.pid)
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    sign_in(sandbox, screen, window)
    wait_for_signed_in_store(desktop)

    # A cookie the page sets a moment after its load (so the write after the load has passed it) and just
    # before Quit (the 5-second poll is most likely still waiting): only the quit's own save can keep it.
    token = secrets.token_hex(8)
    script = ("addEventListener('load',function(){setTimeout(function(){"
              f"document.cookie='nimbo_e2e_quit={token}; path=/; max-age=86400; secure';"
              "fetch('/__standin/probe',{method:'POST',body:JSON.stringify({quitCookie:document.cookie"
              f".indexOf('{token}')>=0,url:location.href}})}});}},1500);}});")
    sandbox.control("inject", script=script, host="www.nimbo.com", path="/reminders")
    item.choose("Refresh")
    sandbox.wait_for_probe(30, "the page's cookie to be set", lambda body: body.get("quitCookie") is True)
    item.choose("Quit")

    assert app.wait_exit(20) == 0, app.stderr()
    records = read_store(desktop)
    assert any(r["name"] == "nimbo_e2e_quit" and r["value"] == token for r in records), \
        "the cookie set just before Quit is in the store"
    assert any(r["name"] == "X-NIMBO-WEB-SESSION-TOKEN" for r in records)
    assert os.stat(os.path.join(desktop.data_dir, "cookies.json")).st_mode & 0o777 == 0o600

    wait_until(lambda: watcher.events("unregistered"), 10, "the icon to leave the watcher")
    assert [e["entry"] for e in watcher.events("unregistered")] == [item.name + "/StatusNotifierItem"]
    assert watcher.registered_items() == []
    cookie_lines = [line for line in app.stderr().splitlines() if line.startswith("[cookies]")]
    assert cookie_lines == ["[cookies] no persisted cookies"], "no cookie write failed on the way out"


def item_pids(bus):
    """Process ids of every StatusNotifierItem on the bus."""
    from gi.repository import Gio, GLib
    names = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", None,
                          None, Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
    return [bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "GetConnectionUnixProcessID", GLib.Variant("(s)", (n,)), None, Gio.DBusCallFlags.NONE,
                          10000, None).unpack()[0]
            for n in names if n.startswith("org.kde.StatusNotifierItem-")]


def test_login_entry_starts_the_program_without_arguments_hidden_in_the_tray(sandbox, desktop, screen, launch,
                                                                              binary, workdir, watcher):
    # Installed in a folder whose name needs quoting in a desktop entry.
    program = os.path.join(workdir, "Nimbo Apps", "nimbo-reminders")
    os.makedirs(os.path.dirname(program))
    shutil.copy2(binary, program)
    app = launch([program], name="by-hand")
    item = watcher.wait_for_item(app.pid)
    item.wait_for_menu()
    item.choose("Start Minimised")
    entry_path = autostart_entry(desktop)
    entry = wait_until(lambda: desktop_entry(entry_path), 15, "the autostart entry")
    assert GLib.shell_parse_argv(entry["Exec"])[1] == [program], entry["Exec"]
    item.choose("Quit")
    assert app.wait_exit(20) == 0

    # The session starts what the entry says, as at a login.
    sandbox.control("clear_injections")
    sandbox.run_in_pages("document.readyState", host="www.nimbo.com", path="/reminders")
    launcher = launch(["gio", "launch", entry_path], name="login")
    assert launcher.wait_exit(30) == 0, launcher.stderr()
    pid = wait_until(lambda: item_pids(watcher.bus), 30, "the program started by the login entry")[0]
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            assert f.read().split(b"\0")[:-1] == [program.encode()], "started without arguments"
        login_item = watcher.wait_for_item(pid)
        wait_until(lambda: page_loads(sandbox) >= 1, 45, "the application page to load")
        time.sleep(SETTLE)
        assert hidden(screen, pid), "a login start stays in the tray"
        login_item.activate()
        screen.wait_for_window(name=MAIN_WINDOW, pid=pid, timeout=15)
    finally:
        os.kill(pid, signal.SIGTERM)
        wait_until(lambda: not os.path.exists(f"/proc/{pid}") or _zombie(pid), 20, "the login-started program to end")


def _zombie(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[1].startswith("Z")
    except FileNotFoundError:
        return True
