"""A stand-in for the desktop's session manager (org.gnome.SessionManager) on the test's private session bus: it
takes client registrations, asks its clients whether the session may end, tells them that it ends, and records
their answers. Runs as its own process; the test steers it with `query()`, `end()` and `stop()`, each sent to the
client registered under one app id (every client of the bus registers, the accessibility bus's launcher too)."""

import queue
import subprocess
import threading

from waits import wait_until

SCRIPT = r"""
import sys, threading
from gi.repository import Gio, GLib

MANAGER = '''<node><interface name="org.gnome.SessionManager">
  <method name="RegisterClient"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="o" direction="out"/></method>
</interface></node>'''
CLIENT = '''<node><interface name="org.gnome.SessionManager.ClientPrivate">
  <method name="EndSessionResponse"><arg type="b" direction="in"/><arg type="s" direction="in"/></method>
  <signal name="QueryEndSession"><arg type="u"/></signal><signal name="EndSession"><arg type="u"/></signal>
  <signal name="CancelEndSession"/><signal name="Stop"/>
</interface></node>'''
CLIENT_INFO = Gio.DBusNodeInfo.new_for_xml(CLIENT).interfaces[0]
clients = {}  # app id -> object path; every registration gets an object of its own

bus = Gio.DBusConnection.new_for_address_sync(
    sys.argv[1], Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
    None, None)

def say(line):
    print(line, flush=True)

def on_call(conn, sender, path, interface, method, params, invocation):
    if method == "RegisterClient":
        app_id, _startup_id = params.unpack()
        client = "/org/gnome/SessionManager/Client%d" % (len(clients) + 1)
        clients[app_id] = client
        bus.register_object(client, CLIENT_INFO, on_call, None, None)
        say("registered " + app_id)
        invocation.return_value(GLib.Variant("(o)", (client,)))
    elif method == "EndSessionResponse":
        ok, _reason = params.unpack()
        app_id = next((name for name, client in clients.items() if client == path), "?")
        say("response %s %s" % (app_id, "ok" if ok else "refused"))
        invocation.return_value(None)

bus.register_object("/org/gnome/SessionManager", Gio.DBusNodeInfo.new_for_xml(MANAGER).interfaces[0], on_call,
                    None, None)
reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                      GLib.Variant("(su)", ("org.gnome.SessionManager", 4)), None, Gio.DBusCallFlags.NONE, 10000, None)
say("owner" if reply.unpack()[0] == 1 else "not owner")

def emit(command):
    name, app_id = command.split(" ", 1)
    args = GLib.Variant("(u)", (0,)) if name in ("QueryEndSession", "EndSession") else None
    bus.emit_signal(None, clients[app_id], "org.gnome.SessionManager.ClientPrivate", name, args)
    bus.flush_sync(None)
    return False

def read_commands():
    for line in sys.stdin:
        GLib.idle_add(emit, line.strip())

threading.Thread(target=read_commands, daemon=True).start()
GLib.MainLoop().run()
"""


class SessionManager:
    def __init__(self, bus_address):
        self._process = subprocess.Popen(["/usr/bin/python3", "-c", SCRIPT, bus_address], stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, text=True)
        self._lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()
        owner = wait_until(lambda: self._take() and ({"owner", "not owner"} & set(self.seen)), 20,
                           "the session manager's stand-in on the bus")
        assert owner == {"owner"}, "the stand-in could not own org.gnome.SessionManager"

    def _read(self):
        for line in self._process.stdout:
            self._lines.put(line.strip())

    def _take(self):
        while not self._lines.empty():
            self.seen.append(self._lines.get())
        return True

    def wait_for(self, line, timeout=20, count=1):
        """Waits until the stand-in has said `line` `count` times ("registered <app id>", "response <app id> ok")."""
        wait_until(lambda: self._take() and self.seen.count(line) >= count, timeout,
                   f"{line!r} from the session manager's stand-in ({count} times; so far {self.seen})")

    def _send(self, signal, app_id):
        self._process.stdin.write(f"{signal} {app_id}\n")
        self._process.stdin.flush()

    def query(self, app_id):
        self._send("QueryEndSession", app_id)

    def end(self, app_id):
        self._send("EndSession", app_id)

    def stop(self, app_id):
        self._send("Stop", app_id)

    def close(self):
        self._process.kill()
        self._process.wait(10)
