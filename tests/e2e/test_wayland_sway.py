"""The program as a native Wayland client under sway (headless): the app id the desktop file is found by, and the
window coming to the front with the focus from behind another window, when a launcher starts the program again
and when the tray host shows it, each with the activation token of the user's click. sway refuses a token the
program makes from its own input when it has had none, as mutter refuses one from a click older than the window in
front: only the token the user's action produced brings the window forward."""

import pytest

from tray_watcher import Watcher
from waits import wait_until
from wayland import compositor, desktop, sandbox, start_launcher  # noqa: F401 (fixtures)

APP_ID = "com.nimbo.reminders"


@pytest.fixture
def watcher(sandbox, workdir):  # noqa: F811
    started = Watcher(sandbox.bus, f"{workdir}/watcher.jsonl")
    yield started
    started.stop()


def focused_pid(compositor):  # noqa: F811
    view = compositor.focused()
    return view and view["pid"]


def test_a_second_launch_with_a_launchers_token_comes_to_the_front(compositor, desktop, start_app,  # noqa: F811
                                                                    start_launcher):  # noqa: F811
    app = start_app()
    compositor.view(app.pid)
    launcher = start_launcher()
    token = launcher.token()
    assert focused_pid(compositor) == launcher.process.pid

    desktop.env["XDG_ACTIVATION_TOKEN"] = token
    try:
        second = start_app(name="second")
    finally:
        del desktop.env["XDG_ACTIVATION_TOKEN"]
    assert second.wait_exit() == 0
    wait_until(lambda: focused_pid(compositor) == app.pid, 20, "the program's window focused after the second launch")
    # What the compositor matches with the desktop file (com.nimbo.reminders.desktop).
    assert compositor.view(app.pid)["app_id"] == APP_ID


def test_the_tray_hosts_show_with_its_token_comes_to_the_front(compositor, watcher, start_app,  # noqa: F811
                                                               start_launcher):  # noqa: F811
    app = start_app()
    compositor.view(app.pid)
    item = watcher.wait_for_item(app.pid)
    launcher = start_launcher()
    # The launcher's token stands for the host's: both come from a click on the desktop's own surface.
    token = launcher.token()
    item.provide_activation_token(token)
    item.activate()
    wait_until(lambda: focused_pid(compositor) == app.pid, 20, "the program's window focused after the tray's show")
