"""What the program costs while nobody uses it: signed in, its window hidden in the tray, for a fixed time.

It runs inside the end-to-end harness (tests/e2e: the sandbox with the stand-in service, a private Xvfb, session
bus and desktop). After signing in through the identity provider's pop-up and closing the window with the title
bar's Close button, it waits for the store to settle, then measures over the window of time:

- CPU: user + system time of the program's whole process tree (the program and every web, network and helper
  process under it) divided by the wall-clock time: a fraction of one core. Target: below 0.5%.
- Writes of cookies.json, counted with inotify on the data folder (a write is a rename onto the name or a
  closed write of it). Target: 0 while nothing changes.

For context, the same window's share of the whole machine's CPU (all processes, all cores) is printed too.
"""

import argparse
import ctypes
import ctypes.util
import os
import select
import shutil
import struct
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from desktop import Desktop, Program  # noqa: E402
from sandbox_session import Sandbox  # noqa: E402
from screen import Screen  # noqa: E402
from session_steps import MAIN_WINDOW, sign_in, wait_for_signed_in_store  # noqa: E402
from waits import wait_until  # noqa: E402

sys.path.insert(0, os.path.join(ROOT, "bench"))
from process_tree import descendants  # noqa: E402

CPU_TARGET = 0.005
TICKS = os.sysconf("SC_CLK_TCK")
IN_CLOSE_WRITE, IN_MOVED_TO, IN_NONBLOCK = 0x8, 0x80, 0o4000




def tree_cpu_ticks(pid):
    """{pid: (name, user + system ticks)} of the tree, including what finished children left in their parent."""
    times = {}
    for member in descendants(pid):
        try:
            with open(f"/proc/{member}/stat") as stat:
                text = stat.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text.rsplit(")", 1)[1].split()
        utime, stime, cutime, cstime = (int(f) for f in fields[11:15])
        times[member] = (name, utime + stime + cutime + cstime)
    return times


def machine_busy_ticks():
    with open("/proc/stat") as stat:
        values = [int(v) for v in stat.readline().split()[1:]]
    idle = values[3] + values[4]
    return sum(values) - idle, sum(values)


class WriteCounter:
    """inotify on the data folder: each rename onto cookies.json or closed write of it is one write."""

    def __init__(self, folder, name):
        self._libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self._fd = self._libc.inotify_init1(IN_NONBLOCK)
        if self._fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if self._libc.inotify_add_watch(self._fd, folder.encode(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch")
        self._name = name.encode()
        self.writes = 0

    def drain(self):
        while select.select([self._fd], [], [], 0)[0]:
            data = os.read(self._fd, 65536)
            offset = 0
            while offset < len(data):
                _wd, _mask, _cookie, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16:offset + 16 + length].rstrip(b"\0")
                self.writes += name == self._name
                offset += 16 + length
        return self.writes

    def close(self):
        os.close(self._fd)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--settle", type=float, default=12, help="seconds between hiding and measuring")
    args = parser.parse_args()
    if not os.access(args.program, os.X_OK):
        sys.exit(f"{args.program} is not an executable; build the release first")

    work = tempfile.mkdtemp(prefix="nimbo-idle-")
    sandbox = Sandbox(work)
    app = None
    try:
        desktop = Desktop(work, sandbox)
        screen = Screen(sandbox.display, desktop.env)
        app = Program(sandbox, desktop, [args.program], os.path.join(work, "program.stderr"))
        window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
        sign_in(sandbox, screen, window)
        wait_for_signed_in_store(desktop)
        x, y, width, _h = screen.geometry(window)
        screen.click(x + width - 23, y + 14)  # the title bar's Close: the window goes to the tray
        wait_until(lambda: not screen.find_windows(pid=app.pid), 10, "the window hidden by Close")
        time.sleep(args.settle)

        writes = WriteCounter(desktop.data_dir, "cookies.json")
        before, machine_before, start = tree_cpu_ticks(app.pid), machine_busy_ticks(), time.monotonic()
        while time.monotonic() - start < args.seconds:
            time.sleep(1)
            writes.drain()
        after, machine_after, elapsed = tree_cpu_ticks(app.pid), machine_busy_ticks(), time.monotonic() - start
        count = writes.drain()
        writes.close()
        assert app.running(), "the program ended during the measurement"
    finally:
        if app:
            app.kill()
        sandbox.stop()
        shutil.rmtree(work, ignore_errors=True)

    per_process = {pid: (name, ticks - before.get(pid, (name, 0))[1]) for pid, (name, ticks) in after.items()}
    used = sum(ticks for _name, ticks in per_process.values()) / TICKS
    fraction = used / elapsed
    busy = (machine_after[0] - machine_before[0]) / max(1, machine_after[1] - machine_before[1])
    print(f"idle for {elapsed:.1f} s, signed in, window hidden; {len(after)} processes in the tree")
    for pid, (name, ticks) in sorted(per_process.items(), key=lambda item: -item[1][1]):
        print(f"  {name:<24} pid {pid:<8} {ticks / TICKS:7.2f} s CPU")
    print(f"CPU of the process tree: {used:.2f} s = {fraction:.3%} of one core "
          f"(target below {CPU_TARGET:.1%}: {'met' if fraction < CPU_TARGET else 'MISSED'}); "
          f"ratio to the target {fraction / CPU_TARGET:.2f}")
    print(f"writes of cookies.json: {count} (target 0: {'met' if count == 0 else 'MISSED'})")
    print(f"the whole machine was {busy:.1%} busy meanwhile (all processes, all cores)")
    return 0 if fraction < CPU_TARGET and count == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
