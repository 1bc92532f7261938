"""Memory while hidden in the tray: the proportional set size (PSS) of the program's whole process tree (the
program, its web and network processes) with the window hidden for a while, against the same tree shown.

It runs inside the end-to-end harness (tests/e2e: the sandbox with the stand-in service, a private Xvfb, session
bus and desktop). Signed in on the stand-in's /reminders, with the window shown, it lets the tree settle and
samples its PSS; then it closes the window to the tray, waits the hidden time (two minutes by default) and samples
again; then it shows the window and samples once more, to see what showing takes back. Each figure is the median
of several samples a second apart. What counts is the ratio hidden / shown (goal: 0.80 or less, at least 20% less);
both are measured in the same run, so the machine's state cancels out.
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import x11_window  # noqa: E402
from desktop import Desktop, Program  # noqa: E402
from sandbox_session import Sandbox  # noqa: E402
from screen import Screen  # noqa: E402
from session_steps import MAIN_WINDOW, activate_tray_icon, sign_in, wait_for_signed_in_store  # noqa: E402
from waits import wait_until  # noqa: E402

sys.path.insert(0, os.path.join(ROOT, "bench"))
from process_tree import descendants  # noqa: E402

GOAL = 0.80


def pss_by_process(pid):
    """{pid: (name, PSS in KiB)} of the tree."""
    found = {}
    for member in descendants(pid):
        try:
            with open(f"/proc/{member}/comm") as comm:
                name = comm.read().strip()
            with open(f"/proc/{member}/smaps_rollup") as rollup:
                kib = next(int(line.split()[1]) for line in rollup if line.startswith("Pss:"))
        except (OSError, StopIteration):
            continue
        found[member] = (name, kib)
    return found


def sample(pid, count):
    """The median tree PSS of `count` samples a second apart, and the last sample's processes."""
    totals, last = [], {}
    for _ in range(count):
        last = pss_by_process(pid)
        totals.append(sum(kib for _name, kib in last.values()))
        time.sleep(1)
    return statistics.median(totals), last


def by_name(processes):
    summed = {}
    for name, kib in processes.values():
        summed[name] = summed.get(name, 0) + kib
    return summed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--hidden", type=float, default=120, help="seconds hidden before measuring")
    parser.add_argument("--settle", type=float, default=20, help="seconds shown before measuring")
    parser.add_argument("--samples", type=int, default=5)
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    if not os.access(args.program, os.X_OK):
        sys.exit(f"{args.program} is not an executable; build the release first")

    work = tempfile.mkdtemp(prefix="nimbo-hidden-")
    sandbox = Sandbox(work)
    app = None
    try:
        desktop = Desktop(work, sandbox)
        screen = Screen(sandbox.display, desktop.env)
        app = Program(sandbox, desktop, [args.program], os.path.join(work, "program.stderr"))
        window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid, timeout=90)
        sign_in(sandbox, screen, window)
        wait_for_signed_in_store(desktop)
        time.sleep(args.settle)
        shown, shown_processes = sample(app.pid, args.samples)

        x11_window.request_close(sandbox.display, window)
        wait_until(lambda: not screen.find_windows(pid=app.pid), 15, "the window hidden by Close")
        time.sleep(args.hidden)
        hidden, hidden_processes = sample(app.pid, args.samples)

        activate_tray_icon(sandbox.bus, app.pid)
        screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid, timeout=15)
        time.sleep(args.settle)
        again, _ = sample(app.pid, args.samples)
        assert app.running(), "the program ended during the measurement"
        released = "releasing the engine's memory" in app.stderr()
    except BaseException:
        if app:
            print(f"the program's standard error:\n{app.stderr()}", file=sys.stderr)
        raise
    finally:
        if app:
            app.kill()
        sandbox.stop()
        shutil.rmtree(work, ignore_errors=True)

    shown_names, hidden_names = by_name(shown_processes), by_name(hidden_processes)
    print(f"process tree PSS, signed in on /reminders, medians of {args.samples} samples")
    for name in sorted(set(shown_names) | set(hidden_names)):
        before, after = shown_names.get(name, 0), hidden_names.get(name, 0)
        ratio = f"{after / before:5.2f}x" if before else "   new"
        print(f"  {name:<24} shown {before / 1024:7.1f} MiB   hidden {after / 1024:7.1f} MiB   {ratio}")
    ratio = hidden / shown
    change = f"{1 - ratio:.0%} less" if ratio <= 1 else f"{ratio - 1:.0%} more"
    print(f"hidden {args.hidden:.0f} s / shown: {ratio:.2f}x ({change}; goal 0.80x or less: "
          f"{'met' if ratio <= GOAL else 'MISSED'}); the engine {'was' if released else 'was NOT'} told to release")
    print(f"shown again / shown: {again / shown:.2f}x")
    return 0 if ratio <= GOAL else 1


if __name__ == "__main__":
    sys.exit(main())
