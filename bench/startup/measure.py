"""Runs the floor and the program alternately on a private display and session bus and compares them.

Time: from just before the process is started to the first moment the loading page's light grey (#f5f5f7)
is on the screen, read from the X server's frame buffer by polling one pixel away from the centred text.
Neither program prints anything for this. Memory: the proportional set size (PSS) of the whole process tree
(the program and every web, network and helper process under it), read once the page shows and has settled.
"""
import argparse
import contextlib
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from process_tree import descendants  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import breakdown  # noqa: E402

PAGE_GREY = (0xF5, 0xF5, 0xF7)
PROBE = (100, 100)  # inside a 1280x800 window at the display's corner, clear of the centred text


def start_line_reader(argv):
    read_end, write_end = os.pipe()
    argv = [a.replace("{fd}", str(write_end)) for a in argv]
    proc = subprocess.Popen(argv, pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    line = b""
    while not line.endswith(b"\n"):
        chunk = os.read(read_end, 1)
        if not chunk:
            break
        line += chunk
    os.close(read_end)
    return proc, line.decode().strip()




def tree_pss_kib(pid):
    total = 0
    for member in descendants(pid):
        try:
            with open(f"/proc/{member}/smaps_rollup") as rollup:
                for line in rollup:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        break
        except OSError:
            continue
    return total


def page_on_screen(Gdk, root, colour=PAGE_GREY, probe=PROBE):
    pixbuf = Gdk.pixbuf_get_from_window(root, probe[0], probe[1], 1, 1)
    if pixbuf is None:
        return False
    return tuple(pixbuf.get_pixels()[:3]) == colour


def measure_once(Gdk, root, argv, env, settle, on_missing=None, colour=PAGE_GREY, probe=PROBE, on_settled=None):
    """Seconds from the start to `colour` at `probe` on the screen (None if it never showed), the tree's PSS in
    KiB `settle` seconds later and the number of processes in the tree then. `on_settled(members, pid)` is called
    at that moment too, with the tree's processes, for a closer look."""
    started = time.monotonic()
    errors = open(os.path.join(env["HOME"], "stderr.txt"), "w")
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=errors)
    elapsed = None
    deadline = started + 60
    while time.monotonic() < deadline and proc.poll() is None:
        if page_on_screen(Gdk, root, colour, probe):
            elapsed = time.monotonic() - started
            break
        time.sleep(0.002)
    pss = processes = None
    if elapsed is not None:
        time.sleep(settle)
        pss = tree_pss_kib(proc.pid)
        members = descendants(proc.pid)
        processes = len(members)
        if on_settled is not None:
            on_settled(members, proc.pid)
    elif on_missing is not None:
        on_missing(proc)  # while the program still runs, so its windows and threads can be looked at
    members = descendants(proc.pid)
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    for member in members[1:]:
        try:
            os.kill(member, signal.SIGKILL)
        except OSError:
            pass
    # The screen must be clear of the page before the next run starts.
    while page_on_screen(Gdk, root, colour, probe):
        time.sleep(0.05)
    return elapsed, pss, processes


def hold_the_network(work):
    """Inside a private network and mount namespace the service's host names lead to a local port that accepts
    connections and never answers, so the program's first navigation to the service waits and the loading page
    stays on the screen, as it does while a real network answers. Without this the navigation fails at once and
    an error page replaces the loading page before it is sampled."""
    import socket

    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    # The engine's resolver refuses names while the loopback is the only address there is.
    subprocess.run(["ip", "addr", "add", "127.0.0.2/8", "dev", "lo"], check=True)
    hosts = os.path.join(work, "hosts")
    with open(hosts, "w") as table:
        table.write("127.0.0.1 localhost\n127.0.0.2 www.nimbo.com www.nimbo.com.cn releases.nimbo.com\n")
    subprocess.run(["mount", "--bind", hosts, "/etc/hosts"], check=True)
    sink = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sink.bind(("127.0.0.2", 443))
    sink.listen(64)
    return sink


@contextlib.contextmanager
def private_display():
    """A private display and a private session bus, inside a mount namespace of the caller's own; yields Gdk and
    the display's root window, read for the pixels."""
    # X's abstract sockets belong to the network namespace, so in a private one every display number looks free,
    # and an Xvfb started there would replace the path socket (/tmp/.X11-unix/X<n>) of a display that a server
    # outside serves: that server's new clients (sandboxed web processes reach X only through the path) could no
    # longer connect, and a display shared with a server outside would turn this run's starts away ("cannot open
    # display"). This namespace's path sockets go to a folder of its own; -displayfd picks the number.
    os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", "/tmp/.X11-unix"], check=True)
    # -noreset: a server resetting after its last client left turns away whoever connects meanwhile.
    xvfb, display = start_line_reader(["Xvfb", "-displayfd", "{fd}", "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                                       "-noreset"])
    bus, address = start_line_reader(["dbus-daemon", "--session", "--nofork", "--print-address={fd}"])
    os.environ["DISPLAY"] = ":" + display
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
    try:
        import gi

        gi.require_version("Gdk", "3.0")
        from gi.repository import Gdk

        yield Gdk, Gdk.get_default_root_window()
    finally:
        bus.terminate()
        xvfb.terminate()


@contextlib.contextmanager
def private_desktop(work):
    """The held network, a private display and a private session bus for the whole measurement."""
    sink = hold_the_network(work)
    try:
        with private_display() as desktop:
            yield desktop
    finally:
        sink.close()


def fresh_home(work):
    """A new, empty home with its XDG folders for one start: every start is a first start."""
    home = tempfile.mkdtemp(dir=work)
    return home, dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache",
                      XDG_CONFIG_HOME=f"{home}/config")


def add_common_arguments(parser):
    parser.add_argument("--floor", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--work", required=True)
    parser.add_argument("--settle", type=float, default=2.0)
    parser.add_argument("--variant", action="append", default=[], metavar="LABEL=NAMES",
                        help="also start the program with NIMBO_DEV_STARTUP=NAMES (development switches) in each run")
    parser.add_argument("--breakdown", action="store_true",
                        help="also print each process's memory over the floor's by kind of mapping (breakdown.py)")


class Breakdowns:
    """The by-mapping samples of every start, by key, when asked for (--breakdown); nothing otherwise."""

    def __init__(self, wanted):
        self.wanted = wanted
        self.samples = {}

    def collector(self, key):
        if not self.wanted:
            return None
        return lambda members, pid: self.samples.setdefault(key, []).append(breakdown.sample(members, pid))

    def report(self, what, floor_key, label, key):
        if self.wanted:
            breakdown.report(what, self.samples.get(floor_key, []), label, self.samples.get(key, []))


def contenders(args):
    """(label, value of NIMBO_DEV_STARTUP) for every program start of a run: the program as built, then each
    variant."""
    return [("program", None)] + [tuple(v.split("=", 1)) if "=" in v else (v, v) for v in args.variant]


def program_env(env, switches):
    env = dict(env)
    env.pop("NIMBO_DEV_STARTUP", None)
    if switches:
        env["NIMBO_DEV_STARTUP"] = switches
    return env


def report_missing(label, what, home):
    """A start whose page never showed: its standard error, and no row for it (the summary counts it)."""
    with open(os.path.join(home, "stderr.txt")) as errors:
        print(f"{label}: {what} never showed; its standard error:\n{errors.read()}", flush=True)


def summarise(what, runs, floor_rows, label, rows):
    """One line: medians of time and PSS against the floor's, with the goals (1.10x and the floor + 10 MiB)."""
    if not rows or not floor_rows:
        print(f"{what}, {label}: no start showed the page", flush=True)
        return
    missing = f"; {runs - len(rows)} of {runs} starts showed nothing" if len(rows) < runs else ""
    floor_time, time_ = (statistics.median(r[0] for r in x) for x in (floor_rows, rows))
    floor_pss, pss = (statistics.median(r[1] for r in x) / 1024 for x in (floor_rows, rows))
    processes = statistics.median(r[2] for r in rows)
    ratio = time_ / floor_time
    spread = (max(r[0] for r in rows) - min(r[0] for r in rows)) / time_
    print(f"{what}, {label} (median of {runs}): floor {floor_time * 1000:.0f} ms, {label} {time_ * 1000:.0f} ms, "
          f"ratio {ratio:.2f} ({'within' if ratio <= 1.10 else 'over'} 1.10; spread {spread:.0%} of the median); "
          f"PSS floor {floor_pss:.1f} MiB, {label} {pss:.1f} MiB, difference {pss - floor_pss:+.1f} MiB "
          f"({'within' if pss - floor_pss <= 10 else 'over'} +10); {processes:.0f} processes "
          f"(floor {statistics.median(r[2] for r in floor_rows):.0f}){missing}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    add_common_arguments(parser)
    parser.add_argument("--page", required=True)
    args = parser.parse_args()
    if not os.access(args.program, os.X_OK):
        sys.exit(f"no program at {args.program}: build it first (tools/build)")
    # Without the loading page nothing grey ever shows: such variants are measured on the service's page only.
    programs = [c for c in contenders(args) if "no-loading-page" not in (c[1] or "")]

    breakdowns = Breakdowns(args.breakdown)
    with private_desktop(args.work) as (Gdk, root):
        results = {label: [] for label in ["floor"] + [label for label, _ in programs]}
        for run in range(args.runs):
            for label, switches in [("floor", None)] + programs:
                home, env = fresh_home(args.work)
                argv = [args.floor, args.page, f"{home}/profile"] if label == "floor" else [args.program]
                row = measure_once(Gdk, root, argv, program_env(env, switches), args.settle,
                                   on_settled=breakdowns.collector(label))
                if row[0] is None:
                    report_missing(label, "the loading page", home)
                    continue
                results[label].append(row)
                print(f"run {run + 1} {label:20s}: {row[0] * 1000:7.0f} ms to the page, {row[1] / 1024:6.1f} MiB PSS",
                      flush=True)

    for label, _ in programs:
        summarise("loading page on screen", args.runs, results["floor"], label, results[label])
    for label, _ in programs:
        breakdowns.report("loading page on screen", "floor", label, label)


if __name__ == "__main__":
    main()
