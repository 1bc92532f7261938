#!/usr/bin/python3
"""A desktop's notification server on the test's session bus, which records what programs announce.

    notification_server.py LOG

Owns org.freedesktop.Notifications and answers Notify with a fresh id; each notification becomes one JSON line in
LOG ({"id", "at" (when it arrived), "app_name", "app_icon", "summary", "body", "actions", "hints"}, hints without their pixel data), and each
CloseNotification a line {"closed": id}. The test plays the user through org.nimbo.e2e.NotificationUser on the same
object: Click(id) emits ActionInvoked(id, "default") and Dismiss(id) NotificationClosed(id, 2), from the server's
own connection as a real server would. It writes "ready" as the first line once it owns the name, so the test
starts the program only when notifications have somewhere to go. The test runs it outside the network namespace:
the sandbox's private bus is a path socket, reachable from both sides.
"""

import json
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
USER = "org.nimbo.e2e.NotificationUser"
PATH = "/org/freedesktop/Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, PATH)
        self._log = log
        self._next = 0

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, icon, summary, body, actions, hints, timeout):
        self._next = int(replaces_id) or self._next + 1
        shown = {str(k): (len(v) if str(k) == "image-data" else str(v)) for k, v in hints.items()}
        if "image-data" in hints:
            width, height = int(hints["image-data"][0]), int(hints["image-data"][1])
            shown["image-data"] = [width, height, len(hints["image-data"][6])]
        self._write({"id": self._next, "at": time.time(), "app_name": str(app_name), "app_icon": str(icon), "summary": str(summary),
                     "body": str(body), "actions": [str(a) for a in actions], "hints": shown})
        return dbus.UInt32(self._next)

    def _write(self, record):
        self._log.write(json.dumps(record) + "\n")
        self._log.flush()

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ["test notification server", "nimbo-e2e", "1.0", "1.2"]

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        self._write({"closed": int(notification_id)})

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, notification_id, action_key):
        pass

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, notification_id, reason):
        pass

    @dbus.service.method(USER, in_signature="u", out_signature="")
    def Click(self, notification_id):
        self.ActionInvoked(dbus.UInt32(notification_id), "default")

    @dbus.service.method(USER, in_signature="u", out_signature="")
    def Dismiss(self, notification_id):
        self.NotificationClosed(dbus.UInt32(notification_id), dbus.UInt32(2))


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    log = open(sys.argv[1], "a", encoding="utf-8")
    server = Server(bus, log)  # noqa: F841 (kept alive by the loop)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)  # noqa: F841 (the name is released with it)
    log.write("ready\n")
    log.flush()
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
