#!/usr/bin/python3
"""A desktop's settings portal on the test's session bus, answering only the colour-scheme preference.

    settings_portal.py LOG SCHEME

Owns org.freedesktop.portal.Desktop and serves org.freedesktop.portal.Settings at /org/freedesktop/portal/desktop,
where org.freedesktop.appearance "color-scheme" is SCHEME (0 no preference, 1 dark, 2 light); every other key is
unknown, as the portal answers. Writes "ready" to LOG once it owns the name, then one line per read.
"""

import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SETTINGS = "org.freedesktop.portal.Settings"


class NotFound(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.portal.Error.NotFound"


class Portal(dbus.service.Object):
    def __init__(self, bus, log, scheme):
        super().__init__(bus, PATH)
        self._log, self._scheme = log, scheme

    def _value(self, namespace, key):
        self._log.write(f"read {namespace} {key}\n")
        self._log.flush()
        if (namespace, key) != ("org.freedesktop.appearance", "color-scheme"):
            raise NotFound("Requested setting not found")
        return dbus.UInt32(self._scheme, variant_level=1)

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def ReadOne(self, namespace, key):
        return self._value(namespace, key)

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        # The older method wraps the value in one more variant.
        return dbus.UInt32(self._value(namespace, key), variant_level=2)

    @dbus.service.method(SETTINGS, in_signature="as", out_signature="a{sa{sv}}")
    def ReadAll(self, namespaces):
        return {"org.freedesktop.appearance": {"color-scheme": dbus.UInt32(self._scheme, variant_level=1)}}


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    log = open(sys.argv[1], "a", encoding="utf-8")
    portal = Portal(bus, log, int(sys.argv[2]))  # noqa: F841 (kept alive by the loop)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)  # noqa: F841
    log.write("ready\n")
    log.flush()
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
