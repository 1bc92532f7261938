"""Memory while hidden in the tray: the proportional set size (PSS) of the program's whole process tree (the
program, its web and network processes) with the window hidden for a while, against the same tree shown.

It runs inside the end-to-end harness (tests/e2e: the sandbox with the stand-in service, a private Xvfb, session
bus and desktop). Signed in on the stand-in's /reminders, with the window shown, it lets the tree settle and
samples its memory; it hides the window for a moment (shorter than the program's release delay) and shows it, as
the reference for the time to show again; then it closes the window to the tray, waits the hidden time (two
minutes by default) and samples again; then it shows the window, timing it, and samples once more. Each figure is
the median of several samples a second apart, of two measures: the tree's PSS, and its resident pages counted
once (see resident.py). PSS charges a shared library page to every program that maps it, so it moves whenever
another GTK or web-engine program on the machine starts or ends; the resident figure does not, and decides the
goal: hidden / shown 0.80 or less (at least 20% less), both measured in the same run.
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
from look import SUN  # noqa: E402
from screen import Screen  # noqa: E402
from session_steps import MAIN_WINDOW, activate_tray_icon, sign_in, wait_for_signed_in_store  # noqa: E402
from waits import wait_until  # noqa: E402

sys.path.insert(0, os.path.join(ROOT, "bench"))
from process_tree import descendants, smaps_mappings  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from resident import tree_resident_kib  # noqa: E402

GOAL = 0.80
# Seconds hidden for the reference show: below the program's release delay of 30 s.
REFERENCE_HIDE = 20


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


def mapping_kind(name):
    """The kind of memory a line of smaps names: what a release could give back is in the anonymous kinds."""
    if not name:
        return "anonymous"
    if name.startswith("[anon:") or name in ("[heap]", "[stack]"):
        return name
    if name.startswith("/memfd:") or name.startswith("/dev/shm/") or name.startswith("/SYSV"):
        return "shared memory"
    if name.startswith("["):
        return name
    if ".so" in os.path.basename(name):
        return "libraries"
    return "other files"


def pss_by_mapping(pid):
    """{kind of mapping: PSS in KiB} of one process."""
    kinds = {}
    for name, sizes in smaps_mappings(pid):
        kind = mapping_kind(name)
        kinds[kind] = kinds.get(kind, 0) + sizes.get("Pss", 0)
    return kinds


def mappings_by_process(pid):
    """{process name: {kind of mapping: PSS in KiB}} of the tree, processes of one name summed."""
    found = {}
    for member in descendants(pid):
        try:
            with open(f"/proc/{member}/comm") as comm:
                name = comm.read().strip()
        except OSError:
            continue
        kinds = found.setdefault(name, {})
        for kind, kib in pss_by_mapping(member).items():
            kinds[kind] = kinds.get(kind, 0) + kib
    return found


def print_mappings(shown, hidden):
    print("by mapping (one sample each; kinds of 0.5 MiB or more in either state)")
    for name in sorted(set(shown) | set(hidden)):
        before, after = shown.get(name, {}), hidden.get(name, {})
        print(f"  {name}")
        for kind in sorted(set(before) | set(after), key=lambda k: -max(before.get(k, 0), after.get(k, 0))):
            b, a = before.get(kind, 0), after.get(kind, 0)
            if max(a, b) >= 512:
                print(f"    {kind:<22} shown {b / 1024:7.1f} MiB   hidden {a / 1024:7.1f} MiB   {(a - b) / 1024:+7.1f}")
    # What a release can reach at all: everything but the pages of files (libraries and the rest), which the
    # kernel drops by itself when memory runs short.
    def reachable(state):
        return sum(kib for kinds in state.values() for kind, kib in kinds.items()
                   if kind not in ("libraries", "other files"))
    if reachable(shown):
        print(f"  heap, anonymous and shared memory of the tree: shown {reachable(shown) / 1024:.1f} MiB, hidden "
              f"{reachable(hidden) / 1024:.1f} MiB ({reachable(hidden) / reachable(shown):.2f}x)")


def sample(pid, count):
    """The medians of `count` samples a second apart of the tree's PSS and of its resident pages counted once,
    and the last sample's processes."""
    totals, resident, last = [], [], {}
    for _ in range(count):
        last = pss_by_process(pid)
        totals.append(sum(kib for _name, kib in last.values()))
        resident.append(tree_resident_kib(last) or 0)
        time.sleep(1)
    return statistics.median(totals), statistics.median(resident), last


def by_name(processes):
    summed = {}
    for name, kib in processes.values():
        summed[name] = summed.get(name, 0) + kib
    return summed


def variable(text):
    """NAME=VALUE, for --env."""
    name, equals, value = text.partition("=")
    if not name or not equals:
        raise argparse.ArgumentTypeError(f"not NAME=VALUE: {text!r}")
    return name, value


def verdict(label, seconds, shown, hidden, again):
    ratio = hidden / shown
    change = f"{1 - ratio:.0%} less" if ratio <= 1 else f"{ratio - 1:.0%} more"
    print(f"{label}: hidden {seconds:.0f} s / shown {ratio:.2f}x ({change}; goal {GOAL:.2f}x or less: "
          f"{'met' if ratio <= GOAL else 'MISSED'}), shown again / shown {again / shown:.2f}x "
          f"(shown {shown / 1024:.1f} MiB, hidden {hidden / 1024:.1f} MiB)")
    return ratio


def hide_to_tray(sandbox, screen, app, window):
    x11_window.request_close(sandbox.display, window)
    wait_until(lambda: not screen.find_windows(pid=app.pid), 15, "the window hidden by Close")


def show_from_tray(sandbox, screen, app):
    """Seconds from the tray icon's click to the signed-in page on screen again (its composer drawn)."""
    asked = time.monotonic()
    activate_tray_icon(sandbox.bus, app.pid)
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid, timeout=15)
    wait_until(lambda: screen.screenshot(window).share(SUN, 0) >= 0.01, 15, "the page drawn again", interval=0.05)
    return time.monotonic() - asked


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--hidden", type=float, default=120, help="seconds hidden before measuring")
    parser.add_argument("--settle", type=float, default=20, help="seconds shown before measuring")
    parser.add_argument("--samples", type=int, default=5)
    parser.add_argument("--mappings", action="store_true", help="also print each process's PSS by kind of mapping")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE", type=variable,
                        help="an environment variable for the program, to compare a tuning against a run without")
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
        desktop.env.update(args.env)
        app = Program(sandbox, desktop, [args.program], os.path.join(work, "program.stderr"))
        window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid, timeout=90)
        sign_in(sandbox, screen, window)
        wait_for_signed_in_store(desktop)
        time.sleep(args.settle)
        shown, shown_resident, shown_processes = sample(app.pid, args.samples)
        shown_mappings = mappings_by_process(app.pid) if args.mappings else {}

        # The reference for the time to show again: hidden long enough for what the engine itself drops from a
        # hidden view (its drawing's backing store goes after a few seconds), too short for the release.
        hide_to_tray(sandbox, screen, app, window)
        time.sleep(REFERENCE_HIDE)
        show_briefly_hidden = show_from_tray(sandbox, screen, app)
        time.sleep(args.settle)

        hide_to_tray(sandbox, screen, app, window)
        time.sleep(args.hidden)
        hidden, hidden_resident, hidden_processes = sample(app.pid, args.samples)
        hidden_mappings = mappings_by_process(app.pid) if args.mappings else {}

        show_again = show_from_tray(sandbox, screen, app)
        time.sleep(args.settle)
        again, again_resident, _ = sample(app.pid, args.samples)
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
    if args.mappings:
        print_mappings(shown_mappings, hidden_mappings)
    ratio = verdict("tree PSS", args.hidden, shown, hidden, again)
    if shown_resident and hidden_resident:
        # The figure that decides: PSS moves with the other programs that share the tree's libraries.
        ratio = verdict("tree resident, each page once", args.hidden, shown_resident, hidden_resident,
                        again_resident)
    print(f"the engine {'was' if released else 'was NOT'} told to release")
    print(f"from the tray icon's click to the page drawn: {show_again * 1000:.0f} ms after the release, "
          f"{show_briefly_hidden * 1000:.0f} ms after {REFERENCE_HIDE} s hidden without one "
          f"(ratio {show_again / show_briefly_hidden:.2f}; one screenshot takes tens of ms)")
    return 0 if ratio <= GOAL else 1


if __name__ == "__main__":
    sys.exit(main())
