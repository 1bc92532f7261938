#!/usr/bin/python3
"""A desktop's notification server on the test's session bus, which records what programs announce.

    notification_server.py LOG

Owns org.freedesktop.Notifications and answers Notify with a fresh id; each notification becomes one JSON line in
LOG ({"app_name", "summary", "body"}). It writes "ready" as the first line once it owns the name, so the test
starts the program only when notifications have somewhere to go. The test runs it outside the network namespace:
the sandbox's private bus is a path socket, reachable from both sides.
"""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, PATH)
        self._log = log
        self._next = 0

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, icon, summary, body, actions, hints, timeout):
        self._next += 1
        self._log.write(json.dumps({"app_name": str(app_name), "summary": str(summary), "body": str(body)}) + "\n")
        self._log.flush()
        return dbus.UInt32(self._next)

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ["test notification server", "nimbo-e2e", "1.0", "1.2"]

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        pass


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
