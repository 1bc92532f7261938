#!/usr/bin/python3
"""The engine behind the stand-in web view runtime's driving mode: a headless Chromium, driven through its DevTools
protocol, and a loopback TCP channel for the stand-in's WebView2Loader.dll under Wine.

Usage: relay.py --state DIR [--trust-spki HASH]

It starts Chromium with a profile of its own in DIR/profile, listens on 127.0.0.1 and writes the port to DIR/port
once both are ready. The first line of every connection says who is calling: {"hello": "webview"} for the web
view of the program (one at a time), {"hello": "test"} for a test that plays the user (real pointer events) or
reads the page. Every message is one line of JSON. The mapping from the web view's calls to the protocol and back
is in engine.py; this file only starts things and moves lines.
"""

import argparse
import asyncio
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile

import websockets

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from engine import Engine  # noqa: E402

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"


def start_chromium(profile, trust_spki, log):
    argv = [CHROMIUM, "--headless=new", "--remote-debugging-port=0", f"--user-data-dir={profile}",
            "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--password-store=basic", "--use-mock-keychain",
            # One renderer target for the page and its frames, as the runtime's script and message rules are
            # played per frame there.
            "--disable-features=IsolateOrigins,site-per-process,Translate,MediaRouter",
            "--window-size=1000,700", "about:blank"]
    if os.geteuid() == 0:
        argv.append("--no-sandbox")
    if trust_spki:
        # Only the sandbox's own server key is trusted beyond the system's store; every other certificate error
        # still fails the load.
        argv.append(f"--ignore-certificate-errors-spki-list={trust_spki}")
    return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)


async def debugging_url(profile, process, timeout=30):
    path = os.path.join(profile, "DevToolsActivePort")
    loop = asyncio.get_running_loop()
    deadline = loop.time() + timeout
    while loop.time() < deadline:
        if process.poll() is not None:
            raise RuntimeError(f"chromium exited with {process.returncode} before serving its protocol")
        try:
            with open(path) as f:
                lines = f.read().split()
            if len(lines) >= 2:
                return f"ws://127.0.0.1:{lines[0]}{lines[1]}"
        except OSError:
            pass
        await asyncio.sleep(0.05)
    raise RuntimeError("chromium did not write DevToolsActivePort")


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--state", required=True)
    parser.add_argument("--trust-spki")
    options = parser.parse_args()
    os.makedirs(options.state, exist_ok=True)
    profile = tempfile.mkdtemp(prefix="profile-", dir=options.state)
    log = open(os.path.join(options.state, "chromium.err"), "w")
    chromium = start_chromium(profile, options.trust_spki, log)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    try:
        url = await debugging_url(profile, chromium)
        async with websockets.connect(url, max_size=None, ping_interval=None) as socket:
            engine = Engine(socket, os.path.join(options.state, "relay.log"))
            await engine.start()
            server = await asyncio.start_server(engine.serve_client, "127.0.0.1", 0, limit=64 * 1024 * 1024)
            port = server.sockets[0].getsockname()[1]
            with open(os.path.join(options.state, "port.tmp"), "w") as f:
                f.write(str(port))
            os.rename(os.path.join(options.state, "port.tmp"), os.path.join(options.state, "port"))
            done = asyncio.ensure_future(stop.wait())
            await asyncio.wait([done, engine.closed], return_when=asyncio.FIRST_COMPLETED)
            server.close()
    finally:
        if chromium.poll() is None:
            os.killpg(chromium.pid, signal.SIGTERM)
            try:
                chromium.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(chromium.pid, signal.SIGKILL)
                chromium.wait()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    asyncio.run(main())
