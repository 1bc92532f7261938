"""Time to the service's page painted: the program against the floor loading the same URL, alternately, inside a
sandbox with the stand-in service over HTTPS (tools/sandbox: private network, hosts file, throwaway CA), on a
display and session bus of the measurement's own (measure.private_display).

Two starts are measured: a first start (no stored cookies: the stand-in shows its signed-out page) and a signed-in
start (the program finds its cookie store, the floor is given the same cookies before it loads; the stand-in knows
the session and shows the reminders app). Time runs from just before the process starts to the stand-in's teal
(its sidebar, or the backdrop of the signed-out page) at a point below the service's own toolbar; memory is the
PSS of the whole process tree once the page has settled.

With --light the stand-in answers the start URL with a page as small as its sign-in form (one form on the same
teal), for both start kinds: what the start costs when the service's own page costs the engine little.

With --delay-ms N every connection to the stand-in goes through a relay that holds each piece of data N ms in each
direction (delay_proxy.py): a distant service, against which preparing the connection early can be seen.

    service_page.py --floor F --program P --runs N --work DIR     (outside: prepares the stand-in, enters a sandbox)
"""
import argparse
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "standin"))
from look import TEAL  # noqa: E402
from measure import (Breakdowns, add_common_arguments, contenders, fresh_home, measure_once,  # noqa: E402
                     private_display, program_env, report_missing, summarise)

START_URL = "https://www.nimbo.com/reminders"
IDENTIFIER = "com.nimbo.reminders"
ACCOUNT = "ada@example.com"
SESSION_NAME, WEBAUTH_NAME = "X-NIMBO-WEB-SESSION-TOKEN", "X-NIMBO-WEBAUTH-TOKEN"
# Fixed tokens, known to the stand-in from its data file: every signed-in start uses the same sign-in.
SESSION, WEBAUTH = "bench-session-0123456789abcdef", "bench-webauth-0123456789abcdef0123456789"
PROBE = (100, 300)  # below the stand-in's 48 px toolbar, left of the centred card, inside the 240 px sidebar
SCENARIOS = ("first start", "signed in")
LIGHT_PAGE = ('<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>Reminders</title><style>'
              "html,body{margin:0;height:100%;background:#0f5e5a;color:#fff;font-family:sans-serif}"
              "form{max-width:380px;margin:auto;padding:22px}input,button{display:block;width:100%;margin:8px 0;"
              'padding:9px}</style></head><body><form><h1>Sign in</h1><input name="email" placeholder="Email">'
              '<input type="password" name="password" placeholder="Password"><button>Sign in</button></form>'
              "</body></html>")


def seed_standin(state):
    """The stand-in's data file with the bench's sign-in, written before the stand-in starts and reads it."""
    os.makedirs(state, exist_ok=True)
    now = int(time.time())
    reminders = [{"id": i + 1, "title": title, "notes": "", "done": False, "created": now}
                 for i, title in enumerate(("Water the plants", "Book the dentist", "Send the checklist"))]
    with open(os.path.join(state, "reminders.json"), "w") as data:
        json.dump({"reminders": {ACCOUNT: reminders}, "next_id": len(reminders) + 1,
                   "sessions": {SESSION: ACCOUNT}, "webauth": {WEBAUTH: ACCOUNT}}, data)


def store_cookies(home):
    """The program's cookie store as a previous run would have left it."""
    folder = os.path.join(home, "data", IDENTIFIER)
    os.makedirs(folder, mode=0o700)
    expiry = int(time.time()) + 180 * 24 * 3600
    records = [{"url": "https://nimbo.com/", "name": name, "value": value, "domain": ".nimbo.com", "path": "/",
                "secure": True, "httpOnly": True, "expirationDate": expiry, "sameSite": "lax"}
               for name, value in ((WEBAUTH_NAME, WEBAUTH), (SESSION_NAME, SESSION))]
    path = os.path.join(folder, "cookies.json")
    with open(os.open(path, os.O_WRONLY | os.O_CREAT, 0o600), "w") as store:
        json.dump(records, store, indent=2)


def argv_for(args, label, scenario, home):
    if label != "floor":
        return [args.program]
    cookies = [] if scenario == "first start" else [".nimbo.com", WEBAUTH_NAME, WEBAUTH, ".nimbo.com",
                                                    SESSION_NAME, SESSION]
    return [args.floor, START_URL, f"{home}/profile", *cookies]


def delay_the_network(one_way_ms):
    """Every name the sandbox's hosts file leads to the stand-in now leads to a delaying relay in front of it."""
    import subprocess as run
    import tempfile

    import delay_proxy

    relay = "127.0.0.3"
    delay_proxy.start((relay, 443), ("127.0.0.1", 443), one_way_ms)
    with open("/etc/hosts") as table:
        lines = [line.replace("127.0.0.1", relay, 1) if line.startswith("127.0.0.1") and "localhost" not in line
                 else line for line in table]
    hosts = tempfile.NamedTemporaryFile("w", suffix=".hosts", delete=False)
    hosts.writelines(lines)
    hosts.close()
    run.run(["mount", "--bind", hosts.name, "/etc/hosts"], check=True)


def measure_inside(args):
    if args.delay_ms:
        delay_the_network(args.delay_ms)
    if args.light:
        import control

        control.call(os.path.join(args.work, "sandbox", "control.sock"),
                     {"op": "page", "path": "/reminders", "html": LIGHT_PAGE})
    with private_display() as (Gdk, root):
        measure_on(args, Gdk, root)


def measure_on(args, Gdk, root):
    starts = [("floor", None)] + contenders(args)
    results = {(scenario, label): [] for scenario in SCENARIOS for label, _ in starts}
    breakdowns = Breakdowns(args.breakdown)
    for run in range(args.runs):
        for scenario in SCENARIOS:
            for label, switches in starts:
                home, env = fresh_home(args.work)
                if scenario == "signed in" and label != "floor":
                    store_cookies(home)
                row = measure_once(Gdk, root, argv_for(args, label, scenario, home), program_env(env, switches),
                                   args.settle, colour=TEAL, probe=PROBE,
                                   on_settled=breakdowns.collector((scenario, label)))
                if row[0] is None:
                    report_missing(f"{label}, {scenario}", "the service's page", home)
                    continue
                results[(scenario, label)].append(row)
                print(f"run {run + 1} {scenario:11s} {label:20s}: {row[0] * 1000:7.0f} ms to the service's page, "
                      f"{row[1] / 1024:6.1f} MiB PSS", flush=True)
    if args.light:
        print("(the light page in place of the stand-in's own)", flush=True)
    if args.delay_ms:
        print(f"(every connection to the stand-in delayed by {args.delay_ms} ms each way)", flush=True)
    for scenario in SCENARIOS:
        for label, _ in starts[1:]:
            summarise(f"service page painted, {scenario}", args.runs, results[(scenario, "floor")], label,
                      results[(scenario, label)])
    for scenario in SCENARIOS:
        for label, _ in starts[1:]:
            breakdowns.report(f"service page painted, {scenario}", (scenario, "floor"), label, (scenario, label))


def main():
    parser = argparse.ArgumentParser()
    add_common_arguments(parser)
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--delay-ms", type=int, default=0, help="one-way delay added to every connection")
    parser.add_argument("--light", action="store_true", help="a page as small as the sign-in form at the start URL")
    args = parser.parse_args()
    if args.inside:
        return measure_inside(args)
    state = os.path.join(args.work, "sandbox")
    seed_standin(state)
    argv = ["/usr/bin/python3", os.path.join(ROOT, "tools", "sandbox"), "--state", state, "--quiet", "--no-display", "--", "/usr/bin/python3", os.path.abspath(__file__), "--inside", "--floor", args.floor,
            "--program", args.program, "--runs", str(args.runs), "--work", args.work, "--settle", str(args.settle),
            "--delay-ms", str(args.delay_ms)]
    argv += [f"--variant={variant}" for variant in args.variant]
    if args.breakdown:
        argv.append("--breakdown")
    if args.light:
        argv.append("--light")
    sys.exit(subprocess.run(argv).returncode)


if __name__ == "__main__":
    main()
