"""The Windows program under Wine in one sandbox of the Linux end-to-end suite (its stand-in service, Xvfb and
private namespace), its web view driven by a real headless Chromium through the relay (tests/windows/relay).

Wine's server makes the sockets of every Wine process, so it is started inside the sandbox's network namespace,
like everything else here. One prefix serves every start of a test file; each start of the program gets a
Chromium of its own with an empty profile, so what the program finds signed in it restored itself."""

import json
import os
import platform
import shutil
import signal
import socket
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from waits import read_text, wait_for_line, wait_until  # noqa: E402
from x_windows import viewable  # noqa: E402

RELAY = os.path.join(ROOT, "tests", "windows", "relay", "relay.py")
WINE = shutil.which("wine64") or "/usr/lib/wine/wine64"
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
# Debian's Wine has no preloader: with the address layout randomised a start now and then finds Windows' fixed
# addresses taken (tools/test-windows says more).
FIXED_LAYOUT = ["setarch", platform.machine(), "--addr-no-randomize"]


def build_folder():
    return os.environ.get("NIMBO_WINDOWS_BUILD") or os.path.join(ROOT, "build-windows")


def server_spki(state):
    """The base64 SHA-256 of the sandbox's server key: the one key Chromium accepts beyond its own store."""
    pem = os.path.join(state, "server.pem")
    key = subprocess.run(["openssl", "x509", "-in", pem, "-pubkey", "-noout"], capture_output=True, check=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=key, capture_output=True,
                         check=True).stdout
    digest = subprocess.run(["openssl", "dgst", "-sha256", "-binary"], input=der, capture_output=True,
                            check=True).stdout
    return subprocess.run(["base64", "-w0"], input=digest, capture_output=True, check=True).stdout.decode()


class Wine:
    def __init__(self, sandbox, folder):
        self.sandbox = sandbox
        self.folder = folder
        self.home = os.path.join(folder, "home")
        os.makedirs(self.home, exist_ok=True)
        self.env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "LANG": "C.UTF-8", "HOME": self.home,
                    "USER": os.environ.get("USER", "root"), "WINEPREFIX": os.path.join(folder, "prefix"),
                    "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml=", "DISPLAY": sandbox.display}
        self.app = os.path.join(folder, "app")
        os.makedirs(self.app, exist_ok=True)
        build = build_folder()
        # The program beside the stand-in runtime's loader, where it finds the real one on Windows.
        shutil.copy2(os.path.join(build, "nimbo-reminders.exe"), self.app)
        shutil.copy2(os.path.join(build, "tests", "WebView2Loader.dll"), self.app)
        self._run(["wineboot", "--init"], 240)
        self._run(["reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Graphics", "/d", "x11", "/f"], 60)
        self._run(["reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N", "/f"], 60)
        # The desktop's opener: Wine hands http(s) links to the first of its browser commands, here a recorder.
        self.opened_log = os.path.join(folder, "opened-urls.txt")
        recorder = os.path.join(folder, "record-url")
        with open(recorder, "w") as f:
            f.write(f"#!/bin/sh\nfor url in \"$@\"; do printf '%s\\n' \"$url\" >> '{self.opened_log}'; done\n")
        os.chmod(recorder, 0o755)
        self._run(["reg", "add", r"HKCU\Software\Wine\WineBrowser", "/v", "Browsers", "/d", recorder, "/f"], 60)
        self.server = sandbox.popen([*FIXED_LAYOUT, WINESERVER, "-f", "-p"], self.env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Wine's desktop and services up before anything else starts (output not piped: they outlive the call).
        started = sandbox.popen([*FIXED_LAYOUT, WINE, "cmd", "/c", "exit"], self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        started.wait(120)
        # One Wine process that stays for the whole file (waiting for a key that never comes): without one, Wine
        # closes its desktop whenever the program has no window left (Close hides it), and every Wine process loses
        # its display, or cannot create a window at its next start.
        self.hold = sandbox.popen(["sh", "-c", f"sleep 100000 | {' '.join(FIXED_LAYOUT)} {WINE} cmd /c pause"],
                                  self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  start_new_session=True)

    def _run(self, argv, timeout):
        result = self.sandbox.run([*FIXED_LAYOUT, WINE, *argv], self.env, timeout=timeout)
        assert result.returncode == 0, f"wine {' '.join(argv)}: {result.returncode} {result.stderr[-2000:]}"

    @property
    def user_folder(self):
        users = os.path.join(self.env["WINEPREFIX"], "drive_c", "users")
        name = next(n for n in os.listdir(users) if n.lower() != "public")
        return os.path.join(users, name)

    @property
    def data_dir(self):
        """The program's data folder in the roaming application data (settings, cookies.json)."""
        return os.path.join(self.user_folder, "AppData", "Roaming", "com.nimbo.reminders")

    def opened_urls(self):
        return read_text(self.opened_log).splitlines()

    def start(self, name, args=()):
        return Program(self, name, list(args))

    def stop(self):
        try:
            os.killpg(self.hold.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.hold.wait(30)
        subprocess.run([WINESERVER, "-k"], env=self.env, capture_output=True, timeout=30)
        if self.server.poll() is None:
            self.server.terminate()
        self.server.wait(30)


class Engine:
    """The relay and its Chromium for one start of the program, and the test's own line to it."""

    def __init__(self, wine, name):
        self.state = os.path.join(wine.folder, name + "-engine")
        os.makedirs(self.state, exist_ok=True)
        self.err = open(os.path.join(self.state, "relay.err"), "w")
        self.process = wine.sandbox.popen(["/usr/bin/python3", RELAY, "--state", self.state, "--trust-spki",
                                           server_spki(wine.sandbox.state)],
                                          dict(os.environ), stdout=self.err, stderr=self.err)
        port_file = os.path.join(self.state, "port")
        wait_until(lambda: os.path.exists(port_file) or self.process.poll() is not None, 60, "the relay")
        assert self.process.poll() is None, "the relay stopped: " + read_text(self.err.name)
        self.port = int(read_text(port_file))
        self._line = None

    def call(self, op, **fields):
        """One request of the test (click, evaluate, state) and its answer. The relay listens on the sandbox's
        loopback, so the test talks to it from inside through a tiny client."""
        request = json.dumps({"op": op, **fields})
        client = ("import json,socket,sys;s=socket.create_connection(('127.0.0.1',%d));f=s.makefile('rw');"
                  "f.write(json.dumps({'hello':'test'})+'\\n');f.write(sys.argv[1]+'\\n');f.flush();"
                  "print(f.readline())" % self.port)
        result = self._sandbox.run(["/usr/bin/python3", "-c", client, request], dict(os.environ), timeout=60)
        assert result.returncode == 0, result.stderr
        return json.loads(result.stdout)

    def evaluate(self, expression):
        reply = self.call("evaluate", expression=expression)
        assert not reply.get("error"), reply
        return reply.get("value")

    def log(self):
        return read_text(os.path.join(self.state, "relay.log"))

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.err.close()


class Program:
    def __init__(self, wine, name, args):
        self.wine = wine
        self.engine = Engine(wine, name)
        self.engine._sandbox = wine.sandbox
        self.stderr_path = os.path.join(wine.folder, name + ".stderr")
        self._err = open(self.stderr_path, "w")
        env = dict(wine.env, NIMBO_STANDIN_ENGINE=f"127.0.0.1:{self.engine.port}")
        self.argv = [*FIXED_LAYOUT, WINE, os.path.join(wine.app, "nimbo-reminders.exe"), *args]
        self.process = wine.sandbox.popen(self.argv, env, stdout=self._err, stderr=self._err)
        self.pid = self.process.pid

    def stderr(self):
        return read_text(self.stderr_path)

    def wait_for_stderr(self, pattern, timeout=30):
        return wait_for_line(self.stderr_path, pattern, timeout)

    def running(self):
        return self.process.poll() is None

    def wait_exit(self, timeout=30):
        return self.process.wait(timeout)

    def stop(self):
        # Ended the Windows way: the loader's Unix process is not always the program's own, and a program left
        # running would take the next start's place (one instance only).
        if self._err.closed:
            return
        if self.process.poll() is None:
            self.wine.sandbox.run([*FIXED_LAYOUT, WINE, "taskkill", "/f", "/im", "nimbo-reminders.exe"], self.wine.env,
                                  timeout=60)
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._err.close()
        self.engine.stop()
        wait_until(lambda: not viewable(self.wine), 30, "the ended program's windows gone")
