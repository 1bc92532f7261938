"""One sandbox per test: tools/sandbox --hold keeps the private namespace, the stand-in, Xvfb and a private D-Bus
session up; commands are started inside it with tools/sandbox --enter, the same code a developer runs by hand."""

import json
import os
import signal
import subprocess
import sys

from waits import read_text, wait_for_file, wait_until

E2E = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(E2E))
SANDBOX = os.path.join(ROOT, "tools", "sandbox")
sys.path.insert(0, os.path.join(ROOT, "tests", "standin"))

import control  # noqa: E402


class Sandbox:
    def __init__(self, folder, display=True, releases=None, current_version=None, wayland=None):
        """`releases`: a folder served as https://releases.nimbo.com/ (the update feed and packages); without one,
        `current_version` has the release host serve a feed of that version that offers nothing (tools/run's).
        `wayland`: the socket of a Wayland compositor the programs draw on instead of an Xvfb of the sandbox's own."""
        self.state = os.path.join(folder, "sandbox")
        self._err = open(os.path.join(folder, "sandbox.err"), "w")
        # The session bus starts the accessibility bus with its own environment, and that bus puts its socket in
        # the runtime (else cache) folder: without folders of this sandbox's own, every sandbox on the machine
        # would share one socket path.
        private = os.path.join(folder, "bus-home")
        os.makedirs(private, mode=0o700, exist_ok=True)
        env = dict(os.environ, XDG_RUNTIME_DIR=private, XDG_CACHE_HOME=private)
        if wayland:
            env.pop("DISPLAY", None)
            env["WAYLAND_DISPLAY"] = wayland  # a display is there: the sandbox starts only the bus
        self._holder = subprocess.Popen(
            ["/usr/bin/python3", SANDBOX, "--state", self.state, "--quiet", "--hold"]
            + (["--private-bus"] if wayland else ["--xvfb", "--private-bus"] if display else ["--no-display"])
            + (["--releases", releases] if releases else [])
            + (["--current-version", current_version] if current_version else []),
            env=env, stdin=subprocess.DEVNULL, stdout=self._err, stderr=self._err, start_new_session=True)
        try:
            wait_until(lambda: os.path.exists(os.path.join(self.state, "ready")) or self._holder.poll() is not None,
                       30, "the sandbox to be ready")
        except AssertionError:
            self.stop()
            raise
        if self._holder.poll() is not None:
            raise RuntimeError("tools/sandbox stopped at start: " + read_text(self._err.name))
        with open(os.path.join(self.state, "env.json")) as f:
            self.env = json.load(f)
        self.display = self.env.get("DISPLAY")
        self.bus = self.env.get("DBUS_SESSION_BUS_ADDRESS")
        self.log_path = os.path.join(self.state, "requests.jsonl")

    # --- running things inside ---------------------------------------------------------------------------------
    def popen(self, argv, env, **kwargs):
        """Starts argv inside the namespace. The returned process is argv itself (nsenter execs it), so its pid and
        signals are the command's own."""
        return subprocess.Popen(["/usr/bin/python3", SANDBOX, "--enter", self.state, "--", *argv], env=env,
                                stdin=subprocess.DEVNULL, **kwargs)

    def run(self, argv, env, timeout=30):
        process = self.popen(argv, env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        out, err = process.communicate(timeout=timeout)
        return subprocess.CompletedProcess(argv, process.returncode, out, err)

    # --- the stand-in ------------------------------------------------------------------------------------------
    def control(self, op, **fields):
        reply = control.call(os.path.join(self.state, "control.sock"), dict(fields, op=op))
        assert reply.get("ok"), f"stand-in control {op}: {reply}"
        return reply

    def requests(self):
        # The stand-in appends one line per request, and a reader may meet the last one half written: only lines
        # that end in their newline are whole.
        whole = read_text(self.log_path).split("\n")[:-1]
        return [json.loads(line) for line in whole if line.strip()]

    def wait_for_request(self, timeout=20, what="a request", **match):
        """Waits for a logged request whose fields equal the given ones (host=..., path=..., method=...)."""
        def found():
            return next((r for r in self.requests() if all(r.get(k) == v for k, v in match.items())), None)
        return wait_until(found, timeout, f"{what} {match} in the stand-in's log")

    def run_in_pages(self, expression, host=None, path=None):
        """Has the stand-in add a script to the pages it serves (optionally one host and path) that evaluates the
        JavaScript expression in the page and posts the JSON of its value back. The program runs it as any page
        script of the service: no switch in the program is involved. Read the values with wait_for_probe."""
        script = ("(function(){function send(){var v;try{v={value:(" + expression + ")}}catch(e){v={error:String(e)}}"
                  "v.url=location.href;fetch('/__standin/probe',{method:'POST',body:JSON.stringify(v)});}"
                  "if(document.readyState==='complete')send();else addEventListener('load',send);})();")
        self.control("inject", script=script, host=host, path=path)

    def wait_for_probe(self, timeout=20, what="a value posted by a page script", predicate=lambda body: True):
        def found():
            return next((p["body"] for p in self.control("probes")["probes"]
                         if isinstance(p["body"], dict) and predicate(p["body"])), None)
        return wait_until(found, timeout, what)

    # --- teardown ----------------------------------------------------------------------------------------------
    def stop(self):
        if self._holder.poll() is None:
            self._holder.send_signal(signal.SIGTERM)
            try:
                self._holder.wait(15)
            except subprocess.TimeoutExpired:
                os.killpg(self._holder.pid, signal.SIGKILL)
                self._holder.wait()
        self._err.close()


def wait_for_sandbox_file(sandbox, name, timeout=10):
    return wait_for_file(os.path.join(sandbox.state, name), timeout)
