"""Update checks through the desktop's proxy settings, as the web view follows them: the desktop (GNOME's proxy
settings, read by GLib's resolver from a settings file in the private home) names a CONNECT proxy on loopback, and
the release host cannot be reached directly, so a check succeeds only through the proxy. Stopping the proxy makes
the next check fail at the proxy: the transfer does not fall back to a direct connection behind the user's back.

The feed is the one tools/run's sandbox serves (tools/sandbox --current-version): up to date for the version
that runs, so these checks also show that tools/run's program finds itself up to date."""

import json
import os
import subprocess

import pytest

from sandbox_session import E2E, Sandbox
from test_update import (  # noqa: F401  (the fixtures are used by name)
    CURRENT, RELEASES_HOST, binary, check_from_tray, desktop, feed_requests, message_box_texts, update_build,
    updater_lines, wait_for_message_box)
from waits import read_text, wait_until

PROXY_PORT = 3128
# An address of the namespace's loopback where nothing listens: connecting there is refused at once.
UNREACHABLE = "127.0.0.3"


def use_desktop_proxy(desktop):
    """GNOME's proxy settings in the private home's settings file: a manual proxy for https."""
    folder = os.path.join(desktop.env["XDG_CONFIG_HOME"], "glib-2.0", "settings")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "keyfile"), "w") as f:
        f.write(f"[system/proxy]\nmode='manual'\n\n[system/proxy/https]\nhost='127.0.0.1'\nport={PROXY_PORT}\n")
    desktop.env.update(GSETTINGS_BACKEND="keyfile", XDG_CURRENT_DESKTOP="GNOME")
    for name in ("https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"):
        desktop.env.pop(name, None)


def move_release_host(sandbox, address):
    """Points the release host's name at `address` in the namespace's hosts file (rewritten in place: it is
    bind-mounted over /etc/hosts)."""
    path = os.path.join(sandbox.state, "hosts")
    lines = [line for line in read_text(path).splitlines() if not line.endswith(" " + RELEASES_HOST)]
    with open(path, "r+") as f:
        f.seek(0)
        f.truncate()
        f.write("\n".join(lines + [f"{address} {RELEASES_HOST}"]) + "\n")


def connect_directly(sandbox, desktop):
    probe = (f"import socket\ntry:\n socket.create_connection(('{RELEASES_HOST}', 443), timeout=5).close()\n"
             " print('connected')\nexcept OSError as e:\n print(type(e).__name__)")
    return sandbox.run(["/usr/bin/python3", "-c", probe], desktop.env).stdout.strip()


@pytest.fixture
def sandbox(workdir):
    box = Sandbox(workdir, current_version=CURRENT)
    yield box
    box.stop()


@pytest.fixture
def proxy(sandbox, desktop, workdir):
    log = os.path.join(workdir, "connects.jsonl")
    process = sandbox.popen(["/usr/bin/python3", os.path.join(E2E, "connect_proxy.py"), "--port", str(PROXY_PORT),
                             "--log", log], desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    probe = (f"import socket\nsocket.create_connection(('127.0.0.1', {PROXY_PORT}), timeout=2).close()")
    wait_until(lambda: sandbox.run(["/usr/bin/python3", "-c", probe], desktop.env).returncode == 0, 20,
               "the proxy to listen")
    process.targets = lambda: [json.loads(line)["target"] for line in read_text(log).splitlines() if line]
    yield process
    if process.poll() is None:
        process.kill()
        process.wait()


def test_update_check_goes_through_the_desktops_proxy(sandbox, desktop, screen, start_app, proxy):
    use_desktop_proxy(desktop)
    move_release_host(sandbox, UNREACHABLE)
    assert connect_directly(sandbox, desktop) == "ConnectionRefusedError"

    app = start_app()
    screen.wait_for_window(name="^Nimbo Reminders$", pid=app.pid)
    wait_until(lambda: feed_requests(sandbox), 30, "the check at start to read the feed through the proxy")
    assert f"{RELEASES_HOST}:443" in proxy.targets(), proxy.targets()

    check_from_tray(sandbox, app)
    wait_for_message_box(screen, app, "Up to Date")
    assert message_box_texts(screen) == [f"You're running the latest version ({CURRENT})."]
    assert updater_lines(app) == []

    # Without the proxy the check fails at the proxy's address; it does not try the (refused) direct way instead.
    proxy.kill()
    proxy.wait()
    check_from_tray(sandbox, app)
    line = app.wait_for_stderr(r"^\[updater\] check failed: ", timeout=60).string
    assert str(PROXY_PORT) in line, line
    assert len(feed_requests(sandbox)) == 2
