"""Steps that several end-to-end tests take as a user and a desktop would: signing in through the identity
provider's pop-up, choosing a tray menu entry over dbusmenu, reading the cookie store, and a desktop notification
server that records what the program announces."""

import ctypes
import ctypes.util
import json
import os
import select
import struct
import subprocess
import sys
import threading
import time

import dbus

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standin"))

from look import PLUM, SUN, TEAL  # noqa: E402
from waits import read_text, wait_until  # noqa: E402

E2E = os.path.dirname(os.path.abspath(__file__))
SESSION = "X-NIMBO-WEB-SESSION-TOKEN"
WEBAUTH = "X-NIMBO-WEBAUTH-TOKEN"
AUTH_NAMES = {SESSION.lower(), WEBAUTH.lower()}
SERVICE_DOMAINS = ("nimbo.com", "nimboid.com", "nimbo.com.cn", "nimboid.com.cn")
MAIN_WINDOW = "^Nimbo Reminders$"


# --- the page -------------------------------------------------------------------------------------------------
def signed_in_requests(sandbox, host="www.nimbo.com", path="/reminders"):
    return [r for r in sandbox.requests() if r["host"] == host and r["path"] == path and SESSION in r["cookies"]]


def sign_in(sandbox, screen, window, email="ada@example.com", password="lovelace", home_host="www.nimbo.com"):
    """From the signed-out application page: "Sign in" opens the identity provider's pop-up, which the program
    loads into its window; the account's credentials go in, and the program ends on the signed-in application page.
    """
    screen.wait_for_colour(TEAL, 0.3, window, what="the signed-out page")
    sandbox.wait_for_request(host="signin.nimboid.com", path="/frame", what="the sign-in frame")
    screen.focus(window)
    screen.key("Return")  # "Sign in" has the focus
    screen.wait_for_colour(PLUM, 0.5, window, what="the sign-in page in the main window", timeout=30)
    screen.type_text(email)
    screen.key("Tab")
    screen.type_text(password)
    screen.key("Return")
    wait_until(lambda: signed_in_requests(sandbox, home_host), 40,
               f"{home_host}/reminders requested with the session cookie")
    screen.wait_for_colour(SUN, 0.01, window, what="the signed-in app with its composer")


def watch_element_centres(sandbox, selectors, host="www.nimbo.com", path="/reminders"):
    """Has the stand-in's pages report where the given elements are (centres in window pixels, None for a missing
    element) once loaded; returns a function that waits for a report in which all were present. The test then
    clicks there as a user would."""
    expression = ("(function(){var out={};" + "".join(
        f"var e=document.querySelector({json.dumps(s)});out[{json.dumps(s)}]=e?(function(r){{return "
        "[Math.round(r.left+r.width/2),Math.round(r.top+r.height/2)]})(e.getBoundingClientRect()):null;"
        for s in selectors) + "return out;})()")
    sandbox.run_in_pages(expression, host=host, path=path)

    def wait(timeout=30):
        body = sandbox.wait_for_probe(timeout, f"the positions of {selectors}", lambda b: isinstance(
            b.get("value"), dict) and all(b["value"].get(s) for s in selectors))
        return body["value"]
    return wait


def click_in_page(screen, window, point):
    x, y, _w, _h = screen.geometry(window)
    screen.click(x + point[0], y + point[1])


# --- the cookie store -----------------------------------------------------------------------------------------
def cookie_file(desktop):
    return os.path.join(desktop.data_dir, "cookies.json")


def read_store(desktop):
    """The parsed store, or None when it is missing."""
    text = read_text(cookie_file(desktop))
    return json.loads(text) if text else None


def store_has_auth(records):
    return any(r["name"].lower() in AUTH_NAMES for r in records or [])


def wait_for_signed_in_store(desktop, timeout=20):
    def ready():
        try:
            records = read_store(desktop)
        except ValueError:
            return None
        return records if store_has_auth(records) and any(r["name"] == SESSION for r in records) else None
    return wait_until(ready, timeout, "cookies.json with the session cookie")


def is_service_domain(domain):
    bare = domain.lstrip(".").lower()
    return any(bare == d or bare.endswith("." + d) for d in SERVICE_DOMAINS)


def settings(desktop):
    text = read_text(os.path.join(desktop.data_dir, "settings.json"))
    return json.loads(text) if text else {}


class FileVersions:
    """Every version a file of a folder takes, read the moment it is renamed into place or closed after writing
    (inotify): versions that live only a few milliseconds are seen too. Use as a context manager."""

    def __init__(self, folder, name):
        self._libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self._fd = self._libc.inotify_init1(0o4000)  # IN_NONBLOCK
        if self._fd < 0 or self._libc.inotify_add_watch(self._fd, folder.encode(), 0x8 | 0x80) < 0:
            raise OSError(ctypes.get_errno(), f"inotify on {folder}")
        self._path, self._name = os.path.join(folder, name), name.encode()
        self.versions = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def _watch(self):
        while not self._stop.is_set():
            if not select.select([self._fd], [], [], 0.1)[0]:
                continue
            data, offset, seen = os.read(self._fd, 65536), 0, False
            while offset < len(data):
                length = struct.unpack_from("iIII", data, offset)[3]
                seen |= data[offset + 16:offset + 16 + length].rstrip(b"\0") == self._name
                offset += 16 + length
            if seen:
                self.versions.append(read_text(self._path))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(5)
        os.close(self._fd)


# --- the tray menu --------------------------------------------------------------------------------------------
def tray_menu(bus_address, pid, timeout=20):
    """The dbusmenu of the program's StatusNotifierItem: the object a tray host opens on a right click."""
    bus = dbus.bus.BusConnection(bus_address)
    prefix = f"org.kde.StatusNotifierItem-{pid}-"
    name = wait_until(lambda: next((str(n) for n in bus.list_names() if str(n).startswith(prefix)), None), timeout,
                      f"the tray item {prefix}N on the session bus")
    return bus, dbus.Interface(bus.get_object(name, "/StatusNotifierItem/Menu"), "com.canonical.dbusmenu")


def activate_tray_icon(bus_address, pid):
    """A left click on the tray icon, as a tray host reports it: StatusNotifierItem.Activate(x, y)."""
    bus, menu = tray_menu(bus_address, pid)
    try:
        item = bus.get_object(menu.bus_name, "/StatusNotifierItem")
        dbus.Interface(item, "org.kde.StatusNotifierItem").Activate(dbus.Int32(0), dbus.Int32(0))
    finally:
        bus.close()


def menu_items(menu):
    """(id, label) of every entry of the menu, depth first."""
    _revision, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"))
    found = []

    def walk(node):
        item_id, props, children = node
        if "label" in props:
            found.append((int(item_id), str(props["label"])))
        for child in children:
            walk(child)
    walk(layout)
    return found


def choose_tray_entry(bus_address, pid, label):
    """What a tray host does when the user picks an entry: dbusmenu Event(id, "clicked", …)."""
    bus, menu = tray_menu(bus_address, pid)
    try:
        items = menu_items(menu)
        item_id = next((i for i, text in items if text == label), None)
        assert item_id is not None, f"no tray menu entry {label!r} in {items}"
        menu.Event(dbus.Int32(item_id), "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(int(time.time())))
    finally:
        bus.close()


# --- notifications --------------------------------------------------------------------------------------------
class NotificationServer:
    """Plays the desktop's org.freedesktop.Notifications on the sandbox's session bus and records each Notify."""

    def __init__(self, sandbox, folder):
        self.log = os.path.join(folder, "notifications.txt")
        self._bus = sandbox.bus
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=sandbox.bus)
        self._err = open(os.path.join(folder, "notification-server.err"), "w")
        self._process = subprocess.Popen(["/usr/bin/python3", os.path.join(E2E, "notification_server.py"), self.log],
                                         env=env, stdin=subprocess.DEVNULL, stdout=self._err, stderr=self._err)
        wait_until(lambda: read_text(self.log).startswith("ready") or self._process.poll() is not None, 15,
                   "the notification server to own its name")
        assert self._process.poll() is None, "notification server: " + read_text(self._err.name)

    def received(self):
        return [r for r in self._records() if "closed" not in r]

    def closed(self):
        return [r["closed"] for r in self._records() if "closed" in r]

    def _records(self):
        return [json.loads(line) for line in read_text(self.log).splitlines()[1:] if line.strip()]

    def user(self, action, notification_id):
        """The user clicks ("Click") or dismisses ("Dismiss") a shown notification."""
        bus = dbus.bus.BusConnection(self._bus)
        try:
            server = bus.get_object("org.freedesktop.Notifications", "/org/freedesktop/Notifications")
            getattr(server, action)(dbus.UInt32(notification_id), dbus_interface="org.nimbo.e2e.NotificationUser")
        finally:
            bus.close()

    def wait_for(self, count=1, timeout=30):
        return wait_until(lambda: len(self.received()) >= count and self.received(), timeout,
                          f"{count} notification(s) on D-Bus")

    def stop(self):
        if self._process.poll() is None:
            self._process.terminate()
            self._process.wait(10)
        self._err.close()
