"""A headless GNOME desktop for the end-to-end tests: gnome-shell as a headless Wayland compositor with a virtual
monitor, GNOME's tray host (the appindicator extension) and a small extension of the tests' own that opens the
shell's Eval method, through which the tests read the windows and drive a virtual pointer. The shell needs a
system bus; it gets a private one, and shares the sandbox's private session bus with the program.

The fixtures `sandbox`, `compositor` and `desktop` defined here replace the X11 ones of conftest.py in a test file
that imports them.
"""

import json
import os
import shutil
import signal
import subprocess

import pytest
from gi.repository import Gio, GLib

from desktop import Desktop
from sandbox_session import Sandbox
from tray_watcher import connect
from waits import read_text, wait_until

WIDTH, HEIGHT = 1280, 800
TRAY_HOST = "ubuntu-appindicators@ubuntu.com"
PROBE = "nimbo-test-probe@nimbo.test"
PROBE_JS = """function init() {
    return {
        // The tests read the shell's state and move a virtual pointer through org.gnome.Shell.Eval.
        enable() { global.context.unsafe_mode = true; },
        disable() { global.context.unsafe_mode = false; },
    };
}
"""
# Per window: what the tests compare (wm_class is the Wayland app id there).
WINDOWS_JS = """JSON.stringify(global.get_window_actors().map(a => a.meta_window).map(w => ({
    title: w.get_title(), app_id: w.get_wm_class(), pid: w.get_pid(), focused: w.has_focus(),
    minimized: w.minimized, attention: w.demands_attention, maximized: w.get_maximized() === 3,
    rect: (r => [r.x, r.y, r.width, r.height])(w.get_frame_rect())})))"""
POINTER_JS = """(() => {
    const Clutter = imports.gi.Clutter;
    if (!global._testPointer)
        global._testPointer = Clutter.get_default_backend().get_default_seat()
            .create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
    const now = imports.gi.GLib.get_monotonic_time();
    %s
    return "ok";
})()"""


def _private_system_bus(folder):
    """A bus daemon that stands for the system bus: the shell asks it for logind, accounts and the like and runs
    on without answers."""
    path = os.path.join(folder, "system-bus")
    process = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                f"--address=unix:path={path}", "--print-address"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, start_new_session=True, text=True)
    address = process.stdout.readline().strip()
    assert address, "the private system bus did not start"
    return process, address


class GnomeShell:
    def __init__(self, folder, session_bus, tray_host=True):
        if not shutil.which("gnome-shell"):
            pytest.fail("gnome-shell is not installed (Debian packages gnome-shell and "
                        "gnome-shell-extension-appindicator; tools/bootstrap --tests)")
        home = os.path.join(folder, "shell-home")
        self.runtime = os.path.join(folder, "shell-runtime")
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        probe = os.path.join(home, ".local", "share", "gnome-shell", "extensions", PROBE)
        os.makedirs(probe, exist_ok=True)
        with open(os.path.join(probe, "metadata.json"), "w") as f:
            json.dump({"uuid": PROBE, "name": "Test probe", "description": "Opens Eval for the tests.",
                       "shell-version": ["43"]}, f)
        with open(os.path.join(probe, "extension.js"), "w") as f:
            f.write(PROBE_JS)
        # The settings in a key file of the private home: no dconf service and nothing of the machine's own.
        settings = os.path.join(home, ".config", "glib-2.0", "settings")
        os.makedirs(settings, exist_ok=True)
        with open(os.path.join(settings, "keyfile"), "w") as f:
            extensions = [TRAY_HOST, PROBE] if tray_host else [PROBE]
            f.write(f"[org/gnome/shell]\nenabled-extensions={extensions!r}\n"
                    "disable-user-extensions=false\nwelcome-dialog-last-shown-version='999'\n")
        self._system_bus, system_address = _private_system_bus(folder)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "XDG_RUNTIME_DIR": self.runtime,
               "XDG_CONFIG_HOME": os.path.join(home, ".config"),
               "XDG_DATA_HOME": os.path.join(home, ".local", "share"), "GSETTINGS_BACKEND": "keyfile",
               "DBUS_SESSION_BUS_ADDRESS": session_bus, "DBUS_SYSTEM_BUS_ADDRESS": system_address,
               "LANG": "C.UTF-8", "NO_AT_BRIDGE": "1"}
        self.log_path = os.path.join(folder, "gnome-shell.err")
        self._log = open(self.log_path, "w")
        self.process = subprocess.Popen(["gnome-shell", "--headless", "--wayland", "--no-x11",
                                         "--wayland-display", "wayland-shell", "--virtual-monitor",
                                         f"{WIDTH}x{HEIGHT}"], env=env, stdin=subprocess.DEVNULL,
                                        stdout=self._log, stderr=self._log, start_new_session=True)
        self.socket = os.path.join(self.runtime, "wayland-shell")
        self.bus = connect(session_bus)

        def ready():
            if self.process.poll() is not None:
                raise AssertionError(f"gnome-shell ended at start: {read_text(self.log_path)[-3000:]}")
            try:
                host_ready = f"Main.extensionManager.lookup('{TRAY_HOST}')?.state === 1 && " if tray_host else ""
                return self.eval(host_ready + "Main.layoutManager._startingUp === false")
            except GLib.Error:
                return False
        wait_until(ready, 60, "gnome-shell with its tray host")
        # A keyboard for the seat, as a real one would give: clients learn which of their windows has the focus
        # from it, and a launcher's token names that window. The session opens on the overview; the tests start
        # on the desktop.
        self.eval("global._testKeyboard = imports.gi.Clutter.get_default_backend().get_default_seat()"
                  ".create_virtual_device(imports.gi.Clutter.InputDeviceType.KEYBOARD_DEVICE); true")
        self.eval("Main.overview.hide(); true")
        wait_until(lambda: self.eval("!Main.overview.visible && !Main.overview.animationInProgress"), 20,
                   "the overview closed")

    def eval(self, script):
        reply = self.bus.call_sync("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval",
                                   GLib.Variant("(s)", (script,)), GLib.VariantType("(bs)"),
                                   Gio.DBusCallFlags.NONE, 10000, None)
        ok, value = reply.unpack()
        assert ok, f"the shell refused {script[:80]!r}: {value}"
        return json.loads(value) if value else None

    def views(self):
        return json.loads(self.eval(WINDOWS_JS))

    def view(self, pid, timeout=30):
        return wait_until(lambda: next((v for v in self.views() if v["pid"] == pid), None), timeout,
                          f"a window of process {pid} on the shell: {self.views()}")

    def focused(self):
        return next((v for v in self.views() if v["focused"]), None)

    def pointer(self, steps):
        """Runs pointer steps in the shell: move(x, y), press(), release()."""
        lines = []
        for step in steps:
            if step[0] == "move":
                lines.append(f"global._testPointer.notify_absolute_motion(now, {step[1]}, {step[2]});")
            else:
                state = "PRESSED" if step[0] == "press" else "RELEASED"
                lines.append(f"global._testPointer.notify_button(now, Clutter.BUTTON_PRIMARY, "
                             f"Clutter.ButtonState.{state});")
        self.eval(POINTER_JS % "\n    ".join(lines))

    def click(self, x, y):
        # The move first, on its own: the shell picks the actor under the pointer once the motion is processed.
        self.pointer([("move", x, y)])
        self.pointer([("press",)])
        self.pointer([("release",)])

    def double_click(self, x, y):
        self.pointer([("move", x, y)])
        self.pointer([("press",), ("release",), ("press",), ("release",)])

    def click_on(self, view):
        x, y, width, height = view["rect"]
        self.click(x + width // 2, y + height // 2)

    def tray_icons(self):
        """The positions of the tray host's icons on the top bar: [[x, y, width, height], ...]."""
        return json.loads(self.eval("""JSON.stringify(Object.entries(Main.panel.statusArea)
            .filter(([key, button]) => key.startsWith('appindicator-') && button && button.visible)
            .map(([key, button]) => { const [x, y] = button.get_transformed_position();
                                      return [Math.round(x), Math.round(y), button.width, button.height]; }))"""))

    def _window_js(self, pid, action):
        self.eval(f"global.get_window_actors().map(a => a.meta_window).filter(w => w.get_pid() === {pid})"
                  f".forEach(w => w.{action}(global.get_current_time())); true")

    def close_window(self, pid):
        """The window's close button as the shell offers it (its frame, the overview, Alt+F4)."""
        self._window_js(pid, "delete")

    def activate_window(self, pid):
        """What the dash, the overview or Alt+Tab does with a window of the task list."""
        self._window_js(pid, "activate")

    def enable_tray_host(self):
        self.eval(f"Main.extensionManager.enableExtension('{TRAY_HOST}')")

    def open_menu_entries(self):
        """The entries of the tray menu the host has open: [[label, x, y, width, height], ...] (empty when closed)."""
        return json.loads(self.eval("""JSON.stringify(Object.entries(Main.panel.statusArea)
            .filter(([key, button]) => key.startsWith('appindicator-') && button && button.menu.isOpen)
            .flatMap(([key, button]) => button.menu._getMenuItems())
            .filter(item => item.label && item.visible)
            .map(item => { const [x, y] = item.get_transformed_position();
                           return [item.label.text, Math.round(x), Math.round(y), item.width, item.height]; }))"""))

    def drop_tray_items(self):
        """What GNOME's tray host now and then does on its own: it drops the items it shows (and tells the item's
        watcher-side listeners it did)."""
        self.eval("""Object.entries(Main.panel.statusArea)
            .filter(([key, button]) => key.startsWith('appindicator-') && button && button._indicator)
            .forEach(([key, button]) => button._indicator.destroy()); true""")

    def stop(self):
        for process in (self.process, self._system_bus):
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
        self._log.close()


# --- fixtures ------------------------------------------------------------------------------------------------------

@pytest.fixture
def sandbox(workdir, request):
    # The shell needs the sandbox's session bus, so the sandbox comes first, told of the display to come.
    box = Sandbox(workdir, wayland=os.path.join(workdir, "shell-runtime", "wayland-shell"))
    request.node.nimbo_sandbox = box
    yield box
    box.stop()


@pytest.fixture
def compositor(workdir, sandbox, request):
    """The shell; a test marked no_tray_host gets it as stock GNOME has it, without a tray host."""
    shell = GnomeShell(workdir, sandbox.bus, tray_host=request.node.get_closest_marker("no_tray_host") is None)
    yield shell
    shell.stop()


@pytest.fixture
def desktop(workdir, sandbox, compositor):
    session = Desktop(workdir, sandbox)
    session.env.update(WAYLAND_DISPLAY=compositor.socket, GDK_BACKEND="wayland", XDG_SESSION_TYPE="wayland",
                       XDG_CURRENT_DESKTOP="GNOME")
    return session
