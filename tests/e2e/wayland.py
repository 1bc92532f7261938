"""A headless Wayland desktop for the end-to-end tests: sway on wlroots' headless backend, driven through its IPC
(swaymsg) and its own seat commands for the pointer, with the program running inside the usual sandbox (private
network, stand-in, private session bus) but with no X server at all.

The fixtures `compositor`, `sandbox` and `desktop` defined here replace the X11 ones of conftest.py in a test file
that imports them.
"""

import json
import os
import shutil
import signal
import subprocess

import pytest

from desktop import Desktop
from sandbox_session import Sandbox
from waits import read_text, wait_until
from wayland_pointer import VirtualPointer

E2E = os.path.dirname(os.path.abspath(__file__))
LAUNCHER = os.path.join(E2E, "wayland_launcher.py")
WIDTH, HEIGHT = 1280, 800
NOBODY = 65534

# Tabbed: a later window covers the earlier ones, as a window in front does on a stacking desktop. Activation
# requests with a valid token take the focus; the compositor's default only marks the window urgent.
CONFIG = f"""output HEADLESS-1 resolution {WIDTH}x{HEIGHT} position 0 0
workspace_layout tabbed
focus_on_window_activation focus
default_border none
"""


class Sway:
    def __init__(self, folder):
        if not shutil.which("sway"):
            pytest.fail("sway is not installed (Debian package sway; tools/bootstrap --tests)")
        self.runtime = os.path.join(folder, "sway-runtime")
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        config = os.path.join(folder, "sway.config")
        with open(config, "w") as f:
            f.write(CONFIG)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": self.runtime,
               "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman",
               "HOME": folder}
        argv = ["sway", "-d", "-c", config]
        if os.getuid() == 0:
            # sway refuses to run as root; it runs as nobody, and root's clients reach its sockets all the same.
            os.chown(self.runtime, NOBODY, NOBODY)
            os.chmod(folder, 0o755)
            argv = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", *argv]
        self.log_path = os.path.join(folder, "sway.err")
        self._log = open(self.log_path, "w")
        self.process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log,
                                        start_new_session=True)
        self.socket = os.path.join(self.runtime, "wayland-1")

        def ipc_socket():
            if self.process.poll() is not None:
                raise AssertionError(f"sway ended at start: {read_text(self.log_path)[-2000:]}")
            found = [n for n in os.listdir(self.runtime) if n.startswith("sway-ipc.")]
            return found and os.path.exists(self.socket) and os.path.join(self.runtime, found[0])
        self.ipc = wait_until(ipc_socket, 20, "sway's sockets")
        self.pointer = VirtualPointer(self.socket, WIDTH, HEIGHT)

    def msg(self, *command, kind="command"):
        done = subprocess.run(["swaymsg", "-s", self.ipc, "-r", "-t", kind, *command], capture_output=True,
                              text=True, timeout=10)
        assert done.returncode == 0, f"swaymsg {command}: {done.stdout} {done.stderr}"
        return json.loads(done.stdout) if done.stdout.strip() else None

    def views(self):
        """Every toplevel window: app_id, title (name), pid, focused, urgent, rect, id."""
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.msg(kind="get_tree"))
        return found

    def view(self, pid, timeout=30):
        return wait_until(lambda: next((v for v in self.views() if v["pid"] == pid), None), timeout,
                          f"a window of process {pid} on sway: {[(v['app_id'], v['pid']) for v in self.views()]}")

    def focused(self):
        return next((v for v in self.views() if v.get("focused")), None)

    def click(self, x, y):
        """A left click at the layout position: a real button event, with a serial the client may use."""
        self.pointer.click(x, y)

    def click_on(self, view):
        rect = view["rect"]
        self.click(rect["x"] + rect["width"] // 2, rect["y"] + rect["height"] // 2)

    def stop(self):
        self.pointer.close()
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self._log.close()


class Launcher:
    """A plain GTK window on the compositor (sway or the GNOME shell) that stands for a launcher or any window in
    front: it covers the program and, once clicked, asks the compositor for an activation token as a launcher does
    for what it starts."""

    def __init__(self, compositor, folder):
        self.compositor = compositor
        self._err = open(os.path.join(folder, "launcher.stderr"), "w")
        env = {"PATH": os.environ.get("PATH", ""), "WAYLAND_DISPLAY": compositor.socket, "GDK_BACKEND": "wayland",
               "XDG_RUNTIME_DIR": os.path.join(folder, "runtime"), "NO_AT_BRIDGE": "1", "HOME": folder}
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        self.process = subprocess.Popen(["/usr/bin/python3", LAUNCHER], env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=self._err, text=True, bufsize=1)
        self.view = compositor.view(self.process.pid)

    def token(self):
        """Clicks the launcher (the user's action) and returns the token it got for that click."""
        self.compositor.click_on(self.compositor.view(self.process.pid))
        wait_until(lambda: self.compositor.focused() and self.compositor.focused()["pid"] == self.process.pid, 20,
                   "the launcher focused by the click")
        self.process.stdin.write("token\n")
        line = self.process.stdout.readline().strip()
        assert line.startswith("token "), f"the launcher said {line!r}"
        return line.split(" ", 1)[1]

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self._err.close()


# --- fixtures ------------------------------------------------------------------------------------------------------

@pytest.fixture
def compositor(workdir):
    sway = Sway(workdir)
    yield sway
    sway.stop()


@pytest.fixture
def sandbox(workdir, compositor, request):
    box = Sandbox(workdir, wayland=compositor.socket)
    request.node.nimbo_sandbox = box
    yield box
    box.stop()


@pytest.fixture
def desktop(workdir, sandbox, compositor):
    session = Desktop(workdir, sandbox)
    session.env.update(WAYLAND_DISPLAY=compositor.socket, GDK_BACKEND="wayland", XDG_SESSION_TYPE="wayland")
    return session


@pytest.fixture
def start_launcher(compositor, workdir):
    """start_launcher() opens the launcher window in front of whatever is there."""
    started = []

    def start():
        started.append(Launcher(compositor, workdir))
        return started[-1]
    yield start
    for one in started:
        one.stop()
