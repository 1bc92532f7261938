"""The last write on the way out: a cookie the page sets after the store's last write is in the store after the
program ends, whether the end comes from SIGTERM, from the session ending (logind's PrepareForShutdown on the
system bus, played here by a private bus; the session manager's end-session query, followed by SIGTERM to the
whole process group as the session's end sends it) or from the tray's Quit.

The late change is made unmistakable: the page sets the cookie well after its load (so the write after the load
has passed it), and the test ends the program only once it has seen that no write so far holds the cookie. Only
the exit's own write can then put it in the store; a poll that happens to run in between makes the round
inconclusive, and it is tried again with a new value."""

import os
import secrets
import signal
import subprocess
import time

import pytest

from session_manager import SessionManager
from session_steps import MAIN_WINDOW, FileVersions, choose_tray_entry, read_store, sign_in, wait_for_signed_in_store
from waits import wait_until

LATE_COOKIE = "nimbo_e2e_late"
APP_ID = "com.nimbo.reminders"  # the desktop file's id, which the program registers under
ATTEMPTS = 3

# Plays logind on a bus of its own: owns org.freedesktop.login1 and says the system is going down.
PREPARE_FOR_SHUTDOWN = r"""
import sys
from gi.repository import Gio, GLib
bus = Gio.DBusConnection.new_for_address_sync(
    sys.argv[1], Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
    None, None)
reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                      GLib.Variant("(su)", ("org.freedesktop.login1", 4)), None, Gio.DBusCallFlags.NONE, 10000, None)
assert reply.unpack()[0] == 1, "could not own org.freedesktop.login1"
bus.emit_signal(None, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForShutdown",
                GLib.Variant("(b)", (True,)))
bus.flush_sync(None)
"""


# A bus with nothing to start on demand: a name nobody owns is answered at once, as on a system bus without it.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={path}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
"""


@pytest.fixture
def system_bus(workdir):
    """A private bus given to the program as its system bus."""
    path = os.path.join(workdir, "system_bus")
    config = os.path.join(workdir, "system_bus.conf")
    with open(config, "w") as f:
        f.write(BUS_CONFIG.format(path=path))
    daemon = subprocess.Popen(["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_until(lambda: os.path.exists(path), 10, "the private system bus")
    yield f"unix:path={path}"
    daemon.terminate()
    daemon.wait(10)


def bus_names(address):
    result = subprocess.run(["gdbus", "call", "--address", address, "--dest", "org.freedesktop.DBus", "--object-path",
                             "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"],
                            capture_output=True, text=True, timeout=10)
    return result.stdout


def end_by_logout(sandbox, app, address, *_):
    subprocess.run(["/usr/bin/python3", "-c", PREPARE_FOR_SHUTDOWN, address], check=True, timeout=30)


def end_by_session_manager(sandbox, app, address, *_):
    """The session manager asks whether the session may end, says that it ends and, once the program has answered,
    stops every process of the session at once, the engine's helpers with the program."""
    manager = SessionManager(sandbox.bus)
    try:
        manager.wait_for(f"registered {APP_ID}")
        manager.query(APP_ID)
        manager.wait_for(f"response {APP_ID} ok")
        manager.end(APP_ID)
        manager.wait_for(f"response {APP_ID} ok", timeout=30, count=2)
        try:
            os.killpg(app.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    finally:
        manager.close()


def end_by_quit(sandbox, app, address, *_):
    choose_tray_entry(sandbox.bus, app.pid, "Quit")


def end_by_sigterm(sandbox, app, address, *_):
    app.process.send_signal(15)


def end_by_quit_key(sandbox, app, address, screen, window):
    screen.focus(window)
    screen.key("ctrl+q")


ENDS = {"sigterm": end_by_sigterm, "logout": end_by_logout, "session-manager": end_by_session_manager,
        "tray-quit": end_by_quit, "ctrl-q": end_by_quit_key}


def set_late_cookie(sandbox, token):
    """Has the page set the cookie two seconds after its load (Refresh reloads it) and say when it has."""
    sandbox.control("clear_injections")
    script = ("addEventListener('load',function(){setTimeout(function(){"
              f"document.cookie='{LATE_COOKIE}={token}; path=/; max-age=86400; secure; samesite=lax';"
              "fetch('/__standin/probe',{method:'POST',body:JSON.stringify({late:document.cookie"
              f".indexOf('{token}')>=0?'{token}':''}})}});}},2000);}});")
    sandbox.control("inject", script=script, host="www.nimbo.com", path="/reminders")


@pytest.mark.parametrize("end", list(ENDS))
def test_a_cookie_set_after_the_last_write_is_in_the_store_after_the_end(sandbox, desktop, screen, start_app,
                                                                         system_bus, end):
    if end == "logout":
        desktop.env["DBUS_SYSTEM_BUS_ADDRESS"] = system_bus
    app = start_app()
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    sign_in(sandbox, screen, window)
    wait_for_signed_in_store(desktop)
    if end == "logout":
        # The program listens on the system bus from its start; by now it is connected.
        wait_until(lambda: bus_names(system_bus).count(":") >= 2, 20, "the program on the private system bus")

    token = None
    with FileVersions(desktop.data_dir, "cookies.json") as versions:
        for attempt in range(ATTEMPTS):
            token = secrets.token_hex(8)
            set_late_cookie(sandbox, token)
            choose_tray_entry(sandbox.bus, app.pid, "Refresh")
            sandbox.wait_for_probe(30, "the page's late cookie", lambda body: body.get("late") == token)
            # The token is set; no write so far may hold it, or the exit's own write proves nothing.
            time.sleep(0.2)
            if not any(token in text for text in versions.versions):
                break
            token = None  # a poll wrote it first: try again with a new value
    assert token, f"a poll wrote the late cookie first in all {ATTEMPTS} attempts"

    ENDS[end](sandbox, app, system_bus, screen, window)
    assert app.wait_exit(30) == 0, app.stderr()
    records = read_store(desktop)
    assert any(r["name"] == LATE_COOKIE and r["value"] == token for r in records), \
        f"the cookie set after the last write is not in the store after the {end}"
    assert any(r["name"] == "X-NIMBO-WEB-SESSION-TOKEN" for r in records)
    failures = [line for line in app.stderr().splitlines()
                if line.startswith(("[cookies] persist:", "[cookies] poll:", "[cookies] exit flush:"))]
    assert not failures, failures
