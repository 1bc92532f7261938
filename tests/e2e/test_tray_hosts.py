"""The tray icon on a real standalone tray host from Debian (gtk-sni-tray-standalone with its own watcher): the icon
appears when the host starts after the program, and again after every restart of the host. Such a host takes the
watcher's bus name a moment before it serves the watcher's object, so a single registration at that moment fails."""

import os
import shutil
import time

import dbus
import pytest

from waits import wait_until

HOST = "gtk-sni-tray-standalone"
BACKGROUND = (0, 0, 0)


def registered_items(bus_address):
    """What the watcher lists, or None while no watcher serves its object."""
    bus = dbus.bus.BusConnection(bus_address)
    try:
        watcher = bus.get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher")
        return [str(i) for i in watcher.Get("org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems",
                                            dbus_interface="org.freedesktop.DBus.Properties")]
    except dbus.exceptions.DBusException:
        return None
    finally:
        bus.close()


def drawn_pixels(screen, window):
    """How many pixels of the tray bar are not its background: the icons it draws."""
    image = screen.screenshot(window)
    return round((1 - image.share(BACKGROUND, tolerance=8)) * image.width * image.height)


@pytest.fixture
def start_host(launch, screen):
    if not shutil.which(HOST):
        pytest.fail(f"{HOST} is not installed (Debian package haskell-gtk-sni-tray-utils, tools/bootstrap --tests)")

    def start(name):
        # The host calls the watcher it has just started before that watcher serves its object, and now and then
        # ends on the error at once (the very race the program must survive): such a start is tried again.
        for attempt in range(1, 4):
            host = launch([HOST, "--watcher", "--bottom", "--no-strut", "-c", "#000000", "-s", "32"],
                          name=f"{name}-{attempt}")
            bars = wait_until(lambda: screen.find_windows(pid=host.pid) or not host.running(), 30,
                              f"the tray bar of {name}")
            if host.running():
                return host, bars[0]
        pytest.fail(f"{HOST} ended at start three times: {host.stderr()}")
    return start


def test_the_icon_appears_on_a_host_started_later_and_after_each_restart(sandbox, screen, start_app, start_host):
    app = start_app()
    app.wait_for_stderr(r"\[tray\] no system tray host", timeout=30)
    ours = f"org.kde.StatusNotifierItem-{app.pid}-"

    rounds = 3
    for round_number in range(1, rounds + 1):
        host, bar = start_host(f"tray-host-{round_number}")
        wait_until(lambda: any(ours in item for item in registered_items(sandbox.bus) or []), 20,
                   f"the item registered with host {round_number}: {registered_items(sandbox.bus)}")
        wait_until(lambda: drawn_pixels(screen, bar) > 100, 20, f"the icon drawn by host {round_number}")
        screen.screenshot(bar, save_as=os.path.join(os.path.dirname(app.stderr_path), f"host-{round_number}.png"))
        host.kill()
        wait_until(lambda: registered_items(sandbox.bus) is None, 20, "the host gone with its watcher")
        time.sleep(0.5)

    assert app.running()
    # Each loss and each recovery said once, in turn: the start without a host, then back and gone per host (a
    # host that ended on its own start-up race after taking the item counts as one more).
    lines = [line for line in app.stderr().splitlines() if line.startswith("[tray]")]
    lost_words = ("went away", "no system tray host", "trying again")
    kinds = ["back" if "is back" in line else "lost" if any(w in line for w in lost_words) else line
             for line in lines]
    assert kinds[0] == "lost" and "no system tray host" in lines[0], lines
    assert all(kind != previous for previous, kind in zip(kinds, kinds[1:])), f"one line per change: {lines}"
    assert set(kinds) == {"lost", "back"}, f"nothing else said: {lines}"
    assert kinds.count("back") >= rounds, lines
