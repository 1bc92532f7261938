"""The settings file and the window behaviours on the release binary: the first start's file, a minimised start,
closing to the tray, a second launch, the opacity pin, unreadable and malformed files, and saves that survive a
kill at any moment."""

import json
import os
import random
import signal
import threading
import time

import pytest

import x11_window
from look import TEAL
from tray_watcher import connect, find_item
from waits import read_text, wait_until

MAIN_WINDOW = "^Nimbo Reminders$"
LOADING_GREY = (0xF5, 0xF5, 0xF7)
DEFAULTS = '{\n  "opacity": 1.0,\n  "alwaysOnTop": false,\n  "startMinimised": false\n}'
# How long the start-up rules may still show a window after the page has loaded (the watchdog's last attempt
# comes 1.75 s after start-up), with a margin for a busy machine.
SETTLE = 3.0


def settings_path(desktop):
    return os.path.join(desktop.data_dir, "settings.json")


def write_settings(desktop, data):
    os.makedirs(desktop.data_dir, mode=0o700, exist_ok=True)
    with open(settings_path(desktop), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def read_settings_bytes(desktop):
    try:
        with open(settings_path(desktop), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def hidden(screen, pid):
    return not screen.find_windows(pid=pid)


def page_loads(sandbox):
    """How many times the application page has finished loading in the program (a stand-in script reports it)."""
    return len([p for p in sandbox.control("probes")["probes"]
                if isinstance(p["body"], dict) and p["body"].get("url", "").endswith("/reminders")])


class FileVersions:
    """Every content a file takes, read as soon as it appears or changes. The program replaces its files by a
    rename, so each version is whole; polling every millisecond sees each one that lasts longer than that."""

    def __init__(self, path):
        self.path, self.versions = path, []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._poll, daemon=True)
        self._thread.start()

    def _poll(self):
        while not self._stop.is_set():
            try:
                with open(self.path, "rb") as f:
                    data = f.read()
            except (FileNotFoundError, IsADirectoryError):
                data = None
            if data is not None and (not self.versions or self.versions[-1] != data):
                self.versions.append(data)
            time.sleep(0.001)

    def stop(self):
        self._stop.set()
        self._thread.join(5)
        return self.versions


def test_first_start_writes_the_three_entries_privately_then_the_host(sandbox, desktop, screen, start_app):
    assert not os.path.exists(desktop.data_dir)
    versions = FileVersions(settings_path(desktop))
    app = start_app()
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    screen.wait_for_colour(TEAL, 0.3, window, what="the stand-in's page")
    with_host = DEFAULTS[:-2] + ',\n  "nimboHost": "www.nimbo.com"\n}'
    wait_until(lambda: versions.versions and versions.versions[-1] == with_host.encode(), 20,
               "the service host in settings.json")
    # Written before anything of the service was seen: exactly the three entries, no final line break. Going to
    # the service then adds its host after them, and nothing else changes.
    assert versions.stop() == [DEFAULTS.encode(), with_host.encode()]
    assert os.stat(desktop.data_dir).st_mode & 0o777 == 0o700
    assert os.stat(settings_path(desktop)).st_mode & 0o777 == 0o600
    assert not [n for n in os.listdir(desktop.data_dir) if n.startswith(".settings.json")], "no temporary left"


def test_minimised_start_stays_hidden_until_a_second_launch_and_close_hides_again(tray_host, sandbox, desktop, screen,
                                                                                  start_app):
    sandbox.run_in_pages("document.readyState", host="www.nimbo.com", path="/reminders")
    app = start_app("--start-minimised", name="first")
    wait_until(lambda: page_loads(sandbox) == 1, 45, "the application page to load")
    bus = connect(sandbox.bus)
    item = find_item(bus, app.pid)
    time.sleep(SETTLE)
    assert hidden(screen, app.pid) and app.running(), "the first page load did not show the window"
    item.choose("Refresh")
    wait_until(lambda: page_loads(sandbox) == 2, 30, "the application page to load again")
    time.sleep(SETTLE)
    assert hidden(screen, app.pid), "a later page load did not show the window"
    assert json.loads(read_text(settings_path(desktop)))["startMinimised"] is False, "the switch is no setting"

    # A second launch, minimised or not, hands over to the first, which shows its window.
    second = start_app("--start-minimised", name="second")
    assert second.wait_exit(30) == 0, second.stderr()
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid, timeout=15)
    screen.wait_for_colour(TEAL, 0.3, window, what="the page the hidden window kept")
    assert page_loads(sandbox) == 2, "showing the window reloads nothing"

    # A close request (what a frame's close button or Alt+F4 sends) hides it; the program keeps running.
    assert "WM_DELETE_WINDOW" in " ".join(x11_window.protocols(screen.env, window))
    x11_window.request_close(sandbox.display, window)
    wait_until(lambda: hidden(screen, app.pid), 15, "the closed window to be hidden")
    time.sleep(1.0)
    assert app.running() and item.is_on_bus(), "the program and its tray icon stay"
    assert hidden(screen, app.pid)
    bus.close_sync(None)


def test_stored_opacity_comes_back_as_full_and_the_window_is_opaque(sandbox, desktop, screen, start_app, shots):
    write_settings(desktop, '{"zeta": [1, {"b": 2, "a": 1}], "opacity": 0.5, "alwaysOnTop": false,'
                            ' "startMinimised": false, "Alpha": "kept"}')
    sandbox.control("delay", path="/reminders", seconds=60)
    app = start_app()
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    sandbox.wait_for_request(host="www.nimbo.com", path="/reminders", what="the start URL")
    expected = ('{\n  "opacity": 1.0,\n  "alwaysOnTop": false,\n  "startMinimised": false,\n  "Alpha": "kept",\n'
                '  "nimboHost": "www.nimbo.com",\n'
                '  "zeta": [\n    1,\n    {\n      "a": 1,\n      "b": 2\n    }\n  ]\n}')
    wait_until(lambda: read_settings_bytes(desktop) == expected.encode(), 15, "opacity 1.0 back in settings.json")

    # Opaque for the desktop (no opacity asked of the compositor) and on screen (the page is not faded either).
    image = screen.wait_for_colour(LOADING_GREY, 0.9, window, what="the loading page in its own colour")
    screen.screenshot(window, save_as=shots("opaque"))
    props = x11_window.properties(screen.env, window, "_NET_WM_WINDOW_OPACITY")
    assert props.get("_NET_WM_WINDOW_OPACITY") in (None, "4294967295"), props
    assert image.pixel(image.width // 4, image.height // 4) == LOADING_GREY
    sandbox.control("release", path="/reminders")
    screen.wait_for_colour(TEAL, 0.3, window, what="the stand-in's page", tolerance=0)
    assert app.running()


@pytest.mark.parametrize("kind", ["invalid-utf8", "folder"])
def test_a_settings_file_that_cannot_be_read_stops_start_up_and_stays_as_it_was(sandbox, desktop, screen,
                                                                                start_app, kind):
    path = settings_path(desktop)
    if kind == "invalid-utf8":
        original = b'{\n  "opacity": 1.0,\n  "nimboHost": "www.nimbo.com.cn\xff\xfe"\n}'
        write_settings(desktop, original)
        os.utime(path, (1_000_000_000, 1_000_000_000))
        reason = "UTF-8"
    else:
        # Even root cannot read a folder as a file.
        os.makedirs(os.path.join(path, "inside"), mode=0o700)
        reason = "Is a directory"
    app = start_app()
    code = app.wait_exit(30)
    errors = [line for line in app.stderr().splitlines() if "settings.json" in line]
    assert code != 0 and len(errors) == 1 and reason in errors[0], app.stderr()
    assert errors[0].startswith("error while running application: read: "), errors[0]
    assert not screen.find_windows(pid=app.pid)
    if kind == "invalid-utf8":
        assert read_settings_bytes(desktop) == original
        assert os.stat(path).st_mtime == 1_000_000_000
    else:
        assert os.listdir(path) == ["inside"]
    assert sorted(os.listdir(desktop.data_dir)) == ["settings.json"], "nothing else was created"
    assert not [r for r in sandbox.requests() if r["host"].startswith("www.")], "the service was never asked"


MALFORMED = {
    "empty": "",
    "not JSON": '{"opacity": 1.0,',
    "opacity as text": '{"opacity": "1.0", "nimboHost": "www.nimbo.com.cn"}',
    "opacity twice": '{"opacity": 1.0, "nimboHost": "www.nimbo.com.cn", "opacity": 0.5}',
    "an array": '[{"opacity": 1.0}]',
    "text after the object": '{"opacity": 1.0, "nimboHost": "www.nimbo.com.cn"} {}',
}


def test_malformed_settings_are_replaced_by_the_defaults(sandbox, desktop, start_app):
    sandbox.control("delay", path="/reminders", seconds=60, count=len(MALFORMED))
    for name, text in MALFORMED.items():
        write_settings(desktop, text)
        requests_before = len(sandbox.requests())
        app = start_app(name=name.replace(" ", "-"))
        wait_until(lambda: read_settings_bytes(desktop) == DEFAULTS.encode() or not app.running(), 30,
                   f"settings.json ({name}) replaced by the defaults")
        assert app.running(), f"{name}: {app.stderr()}"
        # The host preference went with the unreadable content: the start goes to the global host.
        first = wait_until(lambda: [r for r in sandbox.requests()[requests_before:] if r["path"] == "/reminders"],
                           30, f"the start URL ({name})")[0]
        assert first["host"] == "www.nimbo.com", name
        assert os.stat(settings_path(desktop)).st_mode & 0o777 == 0o600
        assert app.terminate() == 0, f"{name}: {app.stderr()}"


def test_settings_survive_a_kill_at_any_moment_of_a_save(sandbox, desktop, start_app, workdir):
    """Toggles of Start Minimised (each one a save) as fast as the menu takes them, and a kill -9 at a random
    moment, again and again: the file parses every time and keeps the host preference."""
    seeded = ('{\n  "opacity": 1.0,\n  "alwaysOnTop": false,\n  "startMinimised": false,\n'
              '  "nimboHost": "www.nimbo.com.cn"\n}')
    write_settings(desktop, seeded)
    iterations = int(os.environ.get("NIMBO_E2E_KILL_ITERATIONS", "20"))
    # The pages are held, so the program does nothing but save while it is killed.
    sandbox.control("delay", path="/reminders", seconds=60, count=iterations)
    bus = connect(sandbox.bus)
    rng = random.Random(os.environ.get("NIMBO_E2E_SEED", str(time.time())))
    seen_values, changed = set(), 0
    for round_ in range(iterations):
        before = os.stat(settings_path(desktop)).st_mtime_ns
        app = start_app(name=f"kill-{round_}")
        item = find_item(bus, app.pid)
        item.wait_for_menu()
        stop = threading.Event()

        def toggle():
            while not stop.is_set():
                try:
                    item.choose("Start Minimised")
                except Exception:  # the program is gone mid-call
                    return
        spammer = threading.Thread(target=toggle, daemon=True)
        spammer.start()
        time.sleep(rng.uniform(0.05, 1.0))
        os.killpg(app.pid, signal.SIGKILL)
        app.process.wait()
        stop.set()
        spammer.join(15)
        app.kill()

        text = read_text(settings_path(desktop))
        try:
            record = json.loads(text)
        except ValueError:
            pytest.fail(f"round {round_}: settings.json does not parse after a kill: {text!r}")
        assert record["nimboHost"] == "www.nimbo.com.cn", f"round {round_}: {text!r}"
        assert list(record) == ["opacity", "alwaysOnTop", "startMinimised", "nimboHost"], text
        seen_values.add(record["startMinimised"])
        changed += os.stat(settings_path(desktop)).st_mtime_ns != before
    bus.close_sync(None)
    # The kills did land among saves: the file changed in most rounds and was found with both values.
    assert changed >= iterations // 2, f"the file changed in only {changed} of {iterations} rounds"
    assert seen_values == {True, False}, seen_values
