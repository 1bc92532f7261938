#!/usr/bin/python3
"""A window on the Wayland desktop that plays a launcher: on the line "token" on its standard input it asks the
compositor for an activation token, through GTK's launch context as a real launcher does, and prints
"token <value>" (the compositor ties the token to the launcher's last click)."""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402


def main():
    window = Gtk.Window(title="Launcher")
    window.set_default_size(600, 400)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()

    def on_input(stream, _condition):
        line = stream.readline()
        if not line:
            Gtk.main_quit()
            return False
        if line.strip() == "token":
            context = Gdk.Display.get_default().get_app_launch_context()
            app = Gio.AppInfo.create_from_commandline("true", "program", Gio.AppInfoCreateFlags.NONE)
            print("token", context.get_startup_notify_id(app, []) or "", flush=True)
        return True
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    Gtk.main()


if __name__ == "__main__":
    main()
