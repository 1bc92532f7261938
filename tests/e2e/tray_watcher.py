#!/usr/bin/python3
"""The desktop's tray, played on the test's private session bus.

Run as a program it is the StatusNotifierWatcher a panel would provide: it owns org.kde.StatusNotifierWatcher,
accepts RegisterStatusNotifierItem, drops an item whose bus name loses its owner (as panels do) and logs every
change as a JSON line:

    tray_watcher.py LOG          with DBUS_SESSION_BUS_ADDRESS set to the bus to serve

Imported, it gives the tests the panel's side of the conversation: `Watcher` starts and reads that program, and
`TrayItem` reads an item's properties and its dbusmenu and sends what a click would send (Activate, "clicked").
"""

import json
import os
import subprocess
import sys
import time

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from waits import wait_until  # noqa: E402

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"

WATCHER_XML = """<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>"""


# --- the watcher program ---------------------------------------------------------------------------------------

def serve(log_path):
    log = open(log_path, "a", buffering=1)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
    items = {}  # "name/path" -> owner's unique name

    def write(event, **fields):
        log.write(json.dumps(dict(fields, event=event, time=time.time())) + "\n")

    def emit(signal, entry):
        bus.emit_signal(None, WATCHER_PATH, WATCHER_NAME, signal, GLib.Variant("(s)", (entry,)))

    def on_call(_conn, sender, _path, _iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            # The item may name itself by bus name or by object path (then its sender is the name).
            name, path = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            entry = f"{name}{path}"
            items[entry] = sender
            write("registered", service=service, sender=sender, entry=entry)
            emit("StatusNotifierItemRegistered", entry)
        elif method == "RegisterStatusNotifierHost":
            write("host", service=params.unpack()[0], sender=sender)
        invocation.return_value(None)

    def on_get(_conn, _sender, _path, _iface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", sorted(items))
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if prop == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def on_owner_changed(_conn, _sender, _path, _iface, _signal, params):
        name, _old, new = params.unpack()
        if new:
            return
        for entry in [e for e, owner in items.items() if e.startswith(name + "/") or owner == name]:
            del items[entry]
            write("unregistered", entry=entry, name=name)
            emit("StatusNotifierItemUnregistered", entry)

    bus.register_object(WATCHER_PATH, node.interfaces[0], on_call, on_get, None)
    bus.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                         "/org/freedesktop/DBus", None, Gio.DBusSignalFlags.NONE, on_owner_changed)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(bus, WATCHER_NAME, Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: write("ready"), lambda *_: (write("lost"), loop.quit()))
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, lambda: (loop.quit(), False)[1])
    loop.run()


# --- the tests' side ---------------------------------------------------------------------------------------------

def connect(address):
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)




class Watcher:
    """The watcher program on the sandbox's bus, started from outside the namespace (the bus is a path socket)."""

    def __init__(self, bus_address, log_path):
        self.log_path = log_path
        self.bus = connect(bus_address)
        self._err = open(log_path + ".err", "w")
        self.process = subprocess.Popen(["/usr/bin/python3", os.path.abspath(__file__), log_path],
                                        env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus_address),
                                        stdin=subprocess.DEVNULL, stdout=self._err, stderr=self._err)
        wait_until(lambda: self.events("ready") or self.process.poll() is not None, 20, "the tray watcher")
        assert self.process.poll() is None, f"the tray watcher stopped: {open(log_path + '.err').read()}"

    def events(self, kind=None):
        try:
            with open(self.log_path) as f:
                lines = [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []
        return [e for e in lines if kind is None or e["event"] == kind]

    def registered_items(self):
        """The watcher's property, as a panel reads it."""
        reply = self.bus.call_sync(WATCHER_NAME, WATCHER_PATH, "org.freedesktop.DBus.Properties", "Get",
                                   GLib.Variant("(ss)", (WATCHER_NAME, "RegisteredStatusNotifierItems")),
                                   None, Gio.DBusCallFlags.NONE, 10000, None)
        return list(reply.unpack()[0])

    def wait_for_item(self, pid, timeout=30):
        """The item of process `pid` once it registered: a TrayItem."""
        prefix = f"org.kde.StatusNotifierItem-{pid}-"
        event = wait_until(lambda: next((e for e in self.events("registered") if e["service"].startswith(prefix)), None),
                      timeout, f"the tray item of process {pid} to register")
        return TrayItem(self.bus, event["service"])

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._err.close()


def find_item(bus, pid, timeout=30):
    """The item of process `pid` by its bus name, whether or not a watcher is there to register it."""
    prefix = f"org.kde.StatusNotifierItem-{pid}-"

    def named():
        reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                              None, None, Gio.DBusCallFlags.NONE, 10000, None)
        return next((n for n in reply.unpack()[0] if n.startswith(prefix)), None)
    return TrayItem(bus, wait_until(named, timeout, f"the tray item of process {pid} on the bus"))


class TrayItem:
    """One StatusNotifierItem as the panel sees it: properties, Activate, and its dbusmenu."""

    def __init__(self, bus, name, path="/StatusNotifierItem"):
        self.bus, self.name, self.path = bus, name, path

    def _call(self, path, interface, method, args=None, reply_type=None):
        return self.bus.call_sync(self.name, path, interface, method, args,
                                  GLib.VariantType(reply_type) if reply_type else None,
                                  Gio.DBusCallFlags.NONE, 10000, None)

    def prop(self, name):
        reply = self._call(self.path, "org.freedesktop.DBus.Properties", "Get",
                           GLib.Variant("(ss)", (ITEM_INTERFACE, name)))
        return reply.unpack()[0]

    def activate(self):
        """A left click on the icon."""
        self._call(self.path, ITEM_INTERFACE, "Activate", GLib.Variant("(ii)", (0, 0)))

    def provide_activation_token(self, token):
        """What a Wayland host sends just before Activate: the token of the user's click on the icon."""
        self._call(self.path, ITEM_INTERFACE, "ProvideXdgActivationToken", GLib.Variant("(s)", (token,)))

    def menu_path(self):
        return self.prop("Menu")

    def menu(self):
        """The top level of the menu as (dbusmenu id, properties) pairs, in order."""
        reply = self._call(self.menu_path(), MENU_INTERFACE, "GetLayout", GLib.Variant("(iias)", (0, -1, [])))
        _revision, (_root, _props, children) = reply.unpack()
        return [(child[0], child[1]) for child in children]

    def wait_for_menu(self, timeout=20):
        """The menu once it is served: the menu's object may appear on the bus a moment after the item's name."""
        def served():
            try:
                return self.menu()
            except GLib.Error as error:
                if "UnknownMethod" in str(error) or "UnknownObject" in str(error):
                    return None
                raise
        return wait_until(served, timeout, f"the menu of {self.name}")

    def menu_entries(self):
        """The menu as a panel would draw it: ("separator",) or (label, enabled, check state or None)."""
        entries = []
        for _id, props in self.menu():
            if props.get("type") == "separator":
                entries.append(("separator",))
                continue
            check = props.get("toggle-state") if props.get("toggle-type") == "checkmark" else None
            entries.append((props.get("label"), props.get("enabled", True), check))
        return entries

    def choose(self, label):
        """Clicks the menu entry with this label."""
        matches = [i for i, props in self.menu() if props.get("label") == label]
        assert len(matches) == 1, f"one menu entry labelled {label!r}, found {len(matches)}: {self.menu_entries()}"
        self._call(self.menu_path(), MENU_INTERFACE, "Event",
                   GLib.Variant("(isvu)", (matches[0], "clicked", GLib.Variant("i", 0), int(time.time()))))

    def is_on_bus(self):
        reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "NameHasOwner", GLib.Variant("(s)", (self.name,)), None,
                                   Gio.DBusCallFlags.NONE, 10000, None)
        return reply.unpack()[0]


if __name__ == "__main__":
    serve(sys.argv[1])
