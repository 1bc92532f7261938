"""The tray icon on real tray hosts from Debian: a standalone tray host (gtk-sni-tray-standalone with its own watcher)
and xfce4-panel with its status tray plugin, which serves the watcher. On each, the icon appears when the host starts
after the program, and again after every restart of the host. The standalone host takes the watcher's bus name a
moment before it serves the watcher's object, so a single registration at that moment fails."""

import glob
import os
import shutil
import time

import dbus
import pytest

import x11_window
from session_steps import MAIN_WINDOW, NotificationServer
from tray_watcher import Watcher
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


PANEL = "xfce4-panel"
# The settings daemon is not on PATH: Debian keeps it in the multiarch library folder.
XFCONFD = next(iter(sorted(glob.glob("/usr/lib/*/xfce4/xfconf/xfconfd"))), "xfconfd")
# One panel along the top with only the status tray plugin (which serves the watcher) on a flat black background,
# so every pixel that is not black is drawn by the tray.
PANEL_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="length" type="uint" value="100"/>
      <property name="size" type="uint" value="32"/>
      <property name="background-style" type="uint" value="1"/>
      <property name="background-rgba" type="array">
        <value type="double" value="0"/>
        <value type="double" value="0"/>
        <value type="double" value="0"/>
        <value type="double" value="1"/>
      </property>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""


def bus_name_owned(bus_address, name):
    bus = dbus.bus.BusConnection(bus_address)
    try:
        return bus.name_has_owner(name)
    finally:
        bus.close()


@pytest.fixture
def start_panel(launch, screen, desktop, sandbox):
    for program in (PANEL, XFCONFD):
        if not shutil.which(program) and not os.access(program, os.X_OK):
            pytest.fail(f"{program} is not installed (Debian packages xfce4-panel and xfconf, tools/bootstrap --tests)")
    channels = os.path.join(desktop.config_home, "xfce4", "xfconf", "xfce-perchannel-xml")
    os.makedirs(channels, exist_ok=True)
    with open(os.path.join(channels, "xfce4-panel.xml"), "w") as f:
        f.write(PANEL_CONFIG)
    # The settings daemon started here, with the private desktop's folders: started by the bus on demand it would
    # read the bus daemon's environment instead. It outlives every panel, as it does in a session.
    launch([XFCONFD], name="xfconfd")
    wait_until(lambda: bus_name_owned(sandbox.bus, "org.xfce.Xfconf"), 20, "the settings daemon on the bus")

    def start(name):
        # No window manager nor session manager runs here: the panel is told to wait for neither.
        panel = launch([PANEL, "--disable-wm-check", "--sm-client-disable"], name=name)
        bars = wait_until(lambda: screen.find_windows(pid=panel.pid) or not panel.running(), 30, f"the bar of {name}")
        assert panel.running(), f"{PANEL} ended at start: {panel.stderr()}"
        return panel, bars[0]
    return start


def tray_lines(app):
    """The tray backend's lines of the program's standard error, each as "lost", "back" or itself."""
    lines = [line for line in app.stderr().splitlines() if line.startswith("[tray]")]
    return ["back" if "is back" in line else "lost" if "went away" in line or "no system tray host" in line
            else line for line in lines]


def test_the_icon_appears_on_the_panel_started_later_and_after_each_restart(sandbox, screen, start_app,
                                                                             start_panel):
    app = start_app()
    app.wait_for_stderr(r"\[tray\] no system tray host", timeout=30)
    ours = f"org.kde.StatusNotifierItem-{app.pid}-"

    expected = ["lost"]
    for round_number in range(1, 4):
        panel, bar = start_panel(f"panel-{round_number}")
        wait_until(lambda: any(ours in item for item in registered_items(sandbox.bus) or []), 30,
                   f"the item registered with panel {round_number}: {registered_items(sandbox.bus)}")
        wait_until(lambda: drawn_pixels(screen, bar) > 100, 20, f"the icon drawn by panel {round_number}")
        screen.screenshot(bar, save_as=os.path.join(os.path.dirname(app.stderr_path), f"panel-{round_number}.png"))
        expected.append("back")
        wait_until(lambda: len(tray_lines(app)) >= len(expected), 10, f"the recovery said: {tray_lines(app)}")
        panel.kill()
        wait_until(lambda: registered_items(sandbox.bus) is None, 20, "the panel gone with its watcher")
        expected.append("lost")
        wait_until(lambda: len(tray_lines(app)) >= len(expected), 10, f"the loss said: {tray_lines(app)}")
        assert tray_lines(app) == expected, "one line per loss and per recovery, nothing else"
        assert app.running()


def test_without_a_host_closing_minimises_and_once_a_host_shows_the_icon_it_hides(sandbox, desktop, screen,
                                                                                  start_app, workdir):
    """On a desktop with no tray, a window hidden on close could only come back through a second launch; it is
    minimised instead (still in the task list), and the user is told once. With a host, closing hides again."""
    wm = x11_window.start_window_manager(screen.env, os.path.join(workdir, "openbox.err"))
    notifications = NotificationServer(sandbox, workdir)
    try:
        app = start_app()
        app.wait_for_stderr(r"\[tray\] no system tray host", timeout=30)
        window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
        wait_until(lambda: x11_window.wm_state(screen.env, window) == "Normal", 20, "the window managed")

        for round_number in (1, 2):
            x11_window.request_close(screen.display, window)
            wait_until(lambda: x11_window.wm_state(screen.env, window) == "Iconic", 20,
                       f"the closed window minimised, round {round_number}: "
                       f"{x11_window.describe(screen.env, [window])}")
            screen._xdotool("windowactivate", "--sync", str(window))
            wait_until(lambda: x11_window.wm_state(screen.env, window) == "Normal", 20, "the window back from the "
                       "task list")
        told = [n for n in notifications.received() if "minimises" in n["body"]]
        assert len(told) == 1, f"the user is told once: {notifications.received()}"

        watcher = Watcher(sandbox.bus, os.path.join(workdir, "watcher.jsonl"))
        try:
            watcher.wait_for_item(app.pid)
            x11_window.request_close(screen.display, window)
            wait_until(lambda: not screen.find_windows(name=MAIN_WINDOW, pid=app.pid), 20,
                       "the window hidden to the tray once a host holds the icon")
            assert x11_window.wm_state(screen.env, window) != "Iconic"
        finally:
            watcher.stop()
    finally:
        notifications.stop()
        wm.terminate()
        wm.wait(10)
