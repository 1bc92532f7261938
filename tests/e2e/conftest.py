"""Fixtures of the end-to-end tests: per test a folder, a sandbox (private network and mount namespace with the
stand-in, Xvfb, private D-Bus session), a private desktop (HOME, XDG folders, URL recorder) and a launcher for the
release binary. Nothing is shared between tests, so test files may run in parallel.

The binary comes from NIMBO_E2E_BINARY (set by ctest) or else build/nimbo-reminders of this checkout.
"""

import os
import shutil
import sys
import tempfile

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import Desktop, Program  # noqa: E402
from sandbox_session import ROOT, Sandbox  # noqa: E402
from screen import Screen  # noqa: E402
from tray_watcher import Watcher  # noqa: E402

ARTIFACTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), ".artifacts")
KEPT = (".stderr", ".png", ".jsonl", ".err", ".txt", ".json")
TAIL_LINES = 60


def _tail(path):
    try:
        with open(path, errors="replace") as f:
            lines = f.read().splitlines()
    except OSError as error:
        return f"(unreadable: {error})"
    return "\n".join(lines[-TAIL_LINES:]) or "(empty)"


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """A failing test's output carries the standard error of every program it started, and the sandbox's own: a
    window that never appeared, or an exit nobody expected, is explained there and nowhere else."""
    outcome = yield
    report = outcome.get_result()
    if not report.failed or call.when == "teardown":
        return
    for program in getattr(item, "nimbo_programs", []):
        state = "running" if program.running() else f"exited {program.process.returncode}"
        report.sections.append((f"stderr of {' '.join(program.argv)} (pid {program.pid}, {state})",
                                _tail(program.stderr_path)))
    box = getattr(item, "nimbo_sandbox", None)
    if box is not None:
        report.sections.append(("stderr of the sandbox", _tail(box._err.name)))


@pytest.fixture
def workdir(request):
    # Under /tmp: the sandbox's Unix sockets need a short path, whatever the checkout's path is.
    folder = tempfile.mkdtemp(prefix="nimbo-e2e-")
    yield folder
    keep = os.path.join(ARTIFACTS, request.node.name.replace("/", "_"))
    shutil.rmtree(keep, ignore_errors=True)
    for base, _dirs, files in os.walk(folder):
        if "webview" in base.split(os.sep):
            continue
        for name in files:
            if name.endswith(KEPT) and not name.startswith("server"):
                target = os.path.join(keep, os.path.relpath(os.path.join(base, name), folder))
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copy2(os.path.join(base, name), target)
    shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture
def sandbox(workdir, request):
    box = Sandbox(workdir, display=request.node.get_closest_marker("headless") is None)
    request.node.nimbo_sandbox = box
    yield box
    box.stop()


@pytest.fixture
def tray_host(sandbox, workdir):
    """A tray host's watcher on the session bus, started before the program: closing hides the window to the tray
    only where a host shows the icon (without one the program minimises the window instead)."""
    host = Watcher(sandbox.bus, os.path.join(workdir, "tray-host.jsonl"))
    yield host
    host.stop()


@pytest.fixture
def desktop(workdir, sandbox):
    return Desktop(workdir, sandbox)


@pytest.fixture
def screen(sandbox, desktop):
    return Screen(sandbox.display, desktop.env)


@pytest.fixture
def shots(workdir):
    """Paths for screenshots kept with the test's artefacts: shots("loading") -> .../loading.png."""
    return lambda name: os.path.join(workdir, f"{name}.png")


@pytest.fixture
def binary():
    path = os.environ.get("NIMBO_E2E_BINARY")
    if path:
        assert os.access(path, os.X_OK), f"NIMBO_E2E_BINARY={path} is not an executable; build the release first"
        return path
    path = os.path.join(ROOT, "build", "nimbo-reminders")
    if not os.access(path, os.X_OK):
        pytest.skip("build/nimbo-reminders is not built (cmake --preset release && cmake --build build)")
    return path


@pytest.fixture
def launch(sandbox, desktop, workdir, request):
    """launch(argv) starts a command inside the sandbox with the private desktop; all are killed at the end."""
    started = []
    request.node.nimbo_programs = started

    def start(argv, name=None):
        name = name or f"{os.path.basename(argv[0])}-{len(started) + 1}"
        program = Program(sandbox, desktop, argv, os.path.join(workdir, f"{name}.stderr"))
        started.append(program)
        return program
    yield start
    for program in started:
        program.kill()


@pytest.fixture
def start_app(launch, binary):
    """Starts the release binary as a desktop would: no switches but the ones a user could give."""
    return lambda *args, name=None: launch([binary, *args], name=name)
