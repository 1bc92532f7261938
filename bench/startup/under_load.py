"""Starts the floor and the program alternately while busy loops load every core, and reports the slowest time
to the loading page on screen for each, with the ratio of the program's slowest to the floor's. A start whose
page never shows within the deadline counts as missing and its standard error is printed."""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from measure import fresh_home, measure_once, private_desktop  # noqa: E402

# The slowest start to a visible window the program may take under load.
GOAL_SECONDS = 10
BUSY_LOOP = ["/bin/sh", "-c", "while :; do :; done"]
PR_SET_PDEATHSIG = 1


def die_with_parent():
    """Runs in each busy loop before it starts: the loop ends when this script ends, however it ends (a busy
    loop left behind would load the machine for hours)."""
    import ctypes

    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def keep_evidence(Gdk, root, folder, stem, proc):
    """What the screen held and which windows existed (mapped or not) when a start showed nothing: the difference
    between a window never created, never mapped, mapped but blank, or mapped off-screen."""
    os.makedirs(folder, exist_ok=True)
    width, height = root.get_width(), root.get_height()
    shot = Gdk.pixbuf_get_from_window(root, 0, 0, width, height)
    if shot is not None:
        shot.savev(os.path.join(folder, f"{stem}.png"), "png", [], [])
    with open(os.path.join(folder, f"{stem}.windows.txt"), "w") as tree:
        subprocess.run(["xwininfo", "-root", "-tree"], stdout=tree, stderr=subprocess.STDOUT, check=False)
    # Where each of the program's threads is waiting, when a debugger is at hand.
    if shutil.which("gdb"):
        with open(os.path.join(folder, f"{stem}.threads.txt"), "w") as threads:
            subprocess.run(["gdb", "-p", str(proc.pid), "-batch", "-ex", "thread apply all bt"], stdout=threads,
                           stderr=subprocess.STDOUT, check=False, timeout=120)


def run_starts(args, Gdk, root, times, missing):
    """Each start a first start, the floor and the program in turn, so the load falls on both alike."""
    for start in range(args.starts):
        for name in ("floor", "program"):
            home, env = fresh_home(args.work)
            argv = [args.floor, args.page, f"{home}/profile"] if name == "floor" else [args.program]
            stem = f"{name}-{start + 1}"
            evidence = (lambda proc, stem=stem: keep_evidence(Gdk, root, args.keep, stem, proc)) if args.keep \
                else None
            elapsed, _pss, _processes = measure_once(Gdk, root, argv, env, settle=0, on_missing=evidence)
            if elapsed is None:
                missing[name] += 1
                with open(os.path.join(home, "stderr.txt")) as errors:
                    print(f"start {start + 1} {name}: no page within the deadline; standard error:\n"
                          f"{errors.read()}", flush=True)
                continue
            times[name].append(elapsed)
            print(f"start {start + 1} {name:7s}: {elapsed * 1000:7.0f} ms", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--floor", required=True)
    parser.add_argument("--page", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--starts", type=int, default=30)
    parser.add_argument("--work", required=True)
    parser.add_argument("--keep", help="a folder for a screenshot and the window tree of each start that showed nothing")
    args = parser.parse_args()
    if not os.access(args.program, os.X_OK):
        sys.exit(f"no program at {args.program}: build it first (tools/build)")

    times = {"floor": [], "program": []}
    missing = {"floor": 0, "program": 0}
    print(f"load average before the busy loops: {os.getloadavg()[0]:.1f}", flush=True)
    with private_desktop(args.work) as (Gdk, root):
        load = [subprocess.Popen(BUSY_LOOP, preexec_fn=die_with_parent) for _ in range(os.cpu_count() or 2)]
        try:
            run_starts(args, Gdk, root, times, missing)
            print(f"load average at the end, busy loops included: {os.getloadavg()[0]:.1f}", flush=True)
        finally:
            for busy in load:
                busy.kill()
            for busy in load:
                busy.wait(timeout=10)

    slowest = {name: max(values) if values else float("nan") for name, values in times.items()}
    print(f"slowest start to the loading page under load ({args.starts} starts each): "
          f"floor {slowest['floor'] * 1000:.0f} ms, program {slowest['program'] * 1000:.0f} ms, "
          f"ratio {slowest['program'] / slowest['floor']:.2f}; goal for the program under {GOAL_SECONDS} s: "
          f"{'met' if slowest['program'] < GOAL_SECONDS else 'MISSED'}")
    median = {name: statistics.median(values) if values else float("nan") for name, values in times.items()}
    print(f"median start under load: floor {median['floor'] * 1000:.0f} ms, "
          f"program {median['program'] * 1000:.0f} ms, ratio {median['program'] / median['floor']:.2f}")
    print(f"starts with no window: floor {missing['floor']}, program {missing['program']}")
    sys.exit(1 if missing["program"] or not slowest["program"] < GOAL_SECONDS else 0)


if __name__ == "__main__":
    main()
