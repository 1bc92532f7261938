"""A private desktop session for one test: HOME and XDG folders, the default URL handler, and programs in it."""

import os
import signal
import subprocess

from waits import read_text, wait_for_line, wait_until

APP_ID = "com.nimbo.reminders"


class Desktop:
    def __init__(self, folder, sandbox):
        self.home = os.path.join(folder, "home")
        self.data_home = os.path.join(self.home, ".local", "share")
        self.config_home = os.path.join(self.home, ".config")
        self.runtime = os.path.join(folder, "runtime")
        for path in (self.data_home, self.config_home, self.runtime, os.path.join(self.home, ".cache")):
            os.makedirs(path, mode=0o700, exist_ok=True)
        # Only what a login session would give: nothing of the developer's own desktop leaks in.
        self.env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin", "LANG": "C.UTF-8",
            "HOME": self.home, "USER": os.environ.get("USER", "root"),
            "XDG_DATA_HOME": self.data_home, "XDG_CONFIG_HOME": self.config_home,
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"), "XDG_STATE_HOME": os.path.join(self.home, ".local",
                                                                                                  "state"),
            "XDG_RUNTIME_DIR": self.runtime,
        }
        if sandbox.display:
            self.env["DISPLAY"] = sandbox.display
        if sandbox.bus:
            self.env["DBUS_SESSION_BUS_ADDRESS"] = sandbox.bus
        # Xvfb has no GPU: WebKit's compositing mode then renders through software GL, which more than doubles the
        # time to the first paint on a busy machine. Drawing without it changes no layout the tests look at.
        # NIMBO_E2E_COMPOSITING=1 keeps WebKit's default.
        if os.environ.get("NIMBO_E2E_COMPOSITING") != "1":
            self.env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
        # The development switches reach the programs too, so that a run with NIMBO_DEV_STARTUP=trace keeps each
        # start's timeline in its stderr artefact.
        if os.environ.get("NIMBO_DEV_STARTUP"):
            self.env["NIMBO_DEV_STARTUP"] = os.environ["NIMBO_DEV_STARTUP"]
        self.opened_log = os.path.join(folder, "opened-urls.txt")
        self._install_url_recorder()

    @property
    def data_dir(self):
        """The program's data folder: settings.json, cookies.json and the web view's profile."""
        return os.path.join(self.data_home, APP_ID)

    @property
    def downloads(self):
        return os.path.join(self.home, "Downloads")

    def _install_url_recorder(self):
        """Makes a recorder the default handler of web and mail links, so "opened in the default browser" leaves a
        line in opened-urls.txt instead of starting a browser."""
        script = os.path.join(self.home, ".local", "bin", "record-url")
        os.makedirs(os.path.dirname(script), exist_ok=True)
        with open(script, "w") as f:
            f.write(f"#!/bin/sh\nfor url in \"$@\"; do printf '%s\\n' \"$url\" >> '{self.opened_log}'; done\n")
        os.chmod(script, 0o755)
        applications = os.path.join(self.data_home, "applications")
        os.makedirs(applications, exist_ok=True)
        kinds = ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto", "text/html"]
        with open(os.path.join(applications, "url-recorder.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=URL recorder\nNoDisplay=true\n"
                    f"Exec={script} %u\nMimeType={';'.join(kinds)};\n")
        with open(os.path.join(self.config_home, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" + "".join(f"{k}=url-recorder.desktop\n" for k in kinds))

    def opened_urls(self):
        return read_text(self.opened_log).splitlines()


class ProcessStat:
    """The fields of /proc/PID/stat that the tests read."""

    def __init__(self, pid, text):
        # The name in parentheses may hold spaces: the fields are counted after its closing parenthesis.
        fields = text.rsplit(")", 1)[1].split()
        self.pid, self.state, self.parent, self.group = pid, fields[0], int(fields[1]), int(fields[2])


def processes(matching):
    """The pids of the machine's processes whose ProcessStat satisfies `matching`."""
    found = set()
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = ProcessStat(int(entry), f.read())
            except (OSError, IndexError, ValueError):
                continue  # gone meanwhile
            if matching(stat):
                found.add(stat.pid)
    return found


class Program:
    """A program started inside the sandbox with the desktop's environment; its stderr goes to a file."""

    def __init__(self, sandbox, desktop, argv, stderr_path):
        self.argv = argv
        self.stderr_path = stderr_path
        self._stderr = open(stderr_path, "w")
        self.process = sandbox.popen(argv, desktop.env, stdout=self._stderr, stderr=self._stderr,
                                     start_new_session=True)
        self.pid = self.process.pid

    def stderr(self):
        return read_text(self.stderr_path)

    def wait_for_stderr(self, pattern, timeout=20):
        return wait_for_line(self.stderr_path, pattern, timeout)

    def running(self):
        return self.process.poll() is None

    def wait_exit(self, timeout=20):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{self.argv[0]} did not exit within {timeout}s") from None

    def terminate(self, timeout=20):
        """SIGTERM, as a session logout would send; returns the exit code."""
        if self.running():
            self.process.send_signal(signal.SIGTERM)
        return self.wait_exit(timeout)

    def wait_helpers_gone(self, timeout=20):
        """Waits until every process of the program's process group (the web engine's helpers, which end on their
        own once the program is gone, still writing and deleting their files meanwhile) has ended."""
        wait_until(lambda: not processes(lambda p: p.group == self.pid and p.state != "Z"), timeout,
                   f"the helpers of {self.argv[0]} to end")

    def kill(self):
        if self.running():
            try:
                os.killpg(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.process.wait()
        self._stderr.close()


def wait_for_data_file(desktop, name, timeout=20):
    path = os.path.join(desktop.data_dir, name)
    return wait_until(lambda: os.path.exists(path) and path, timeout, f"{name} in the program's data folder")
