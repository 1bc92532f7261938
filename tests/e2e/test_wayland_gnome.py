"""The program under GNOME's own compositor on Wayland (gnome-shell headless, with GNOME's tray host): the app id,
and the window coming to the front with the focus from behind another window, from a click on its icon in the top
bar and from a second launch with a launcher's token (mutter only marks a window that asks without a valid token
as demanding attention), and the icon coming back when GNOME's tray host drops it."""

import time

import pytest

from gnome_shell import compositor, desktop, sandbox  # noqa: F401 (fixtures)
from waits import Timeout, wait_until
from wayland import start_launcher  # noqa: F401 (fixture)

APP_ID = "com.nimbo.reminders"


def focused_pid(shell):
    view = shell.focused()
    return view and view["pid"]


def open_behind_the_launcher(compositor, start_app, start_launcher):  # noqa: F811
    app = start_app()
    view = compositor.view(app.pid)
    wait_until(lambda: focused_pid(compositor) == app.pid, 30, "the program's window shown with the focus")
    launcher = start_launcher()
    wait_until(lambda: focused_pid(compositor) == launcher.process.pid, 20, "the launcher in front")
    return app, view, launcher


def on_the_icon(compositor, act, outcome, what):
    """Acts on the program's icon on the top bar until `outcome` answers. GNOME's tray host now and then drops an item
    soon after it appears, and the program registers it again: an icon found just before that is gone when it is
    clicked, so the icon is looked up again for the next try."""
    for _ in range(3):
        x, y, width, height = wait_until(compositor.tray_icons, 30, "the program's icon on the top bar")[0]
        act(x + width // 2, y + height // 2)
        try:
            return wait_until(outcome, 10, what)
        except Timeout:
            pass
    return wait_until(outcome, 1, what)


def test_a_double_click_on_the_top_bars_icon_brings_the_window_to_the_front(compositor, start_app,  # noqa: F811
                                                                            start_launcher):  # noqa: F811
    app, view, launcher = open_behind_the_launcher(compositor, start_app, start_launcher)
    # GNOME's tray host opens the menu on a click and activates the item on a double click.
    on_the_icon(compositor, compositor.double_click, lambda: focused_pid(compositor) == app.pid,
                f"the program's window focused after a double click on its icon: {compositor.views()}")
    # What GNOME matches with the desktop file (com.nimbo.reminders.desktop).
    assert view["app_id"] == APP_ID


def test_the_tray_menus_show_brings_the_window_to_the_front(compositor, start_app, start_launcher):  # noqa: F811
    app, _view, _launcher = open_behind_the_launcher(compositor, start_app, start_launcher)
    on_the_icon(compositor, compositor.click, compositor.open_menu_entries, "the tray menu open")

    def show_entry():
        # The menu slides open: its entries are where they stay once two looks a moment apart agree.
        first = compositor.open_menu_entries()
        time.sleep(0.3)
        entries = compositor.open_menu_entries()
        show = next((e for e in entries or [] if e[0] == "Show Nimbo Reminders"), None)
        return first == entries and show

    _label, x, y, width, height = wait_until(show_entry, 10, "the tray menu's Show entry in place")
    compositor.click(x + width // 2, y + height // 2)
    wait_until(lambda: not compositor.open_menu_entries(), 10, "the tray menu closed by the click on Show")
    wait_until(lambda: focused_pid(compositor) == app.pid, 20,
               f"the program's window focused after the menu's Show: {compositor.views()}")


def test_a_second_launch_with_a_launchers_token_comes_to_the_front(compositor, desktop, start_app,  # noqa: F811
                                                                    start_launcher):  # noqa: F811
    app, _view, launcher = open_behind_the_launcher(compositor, start_app, start_launcher)
    token = launcher.token()
    desktop.env["XDG_ACTIVATION_TOKEN"] = token
    try:
        second = start_app(name="second")
    finally:
        del desktop.env["XDG_ACTIVATION_TOKEN"]
    assert second.wait_exit() == 0
    wait_until(lambda: focused_pid(compositor) == app.pid, 20,
               f"the program's window focused after the second launch: {compositor.views()}")


def test_the_icon_is_back_on_the_top_bar_after_the_tray_host_drops_it(compositor, start_app):  # noqa: F811
    app = start_app()
    wait_until(compositor.tray_icons, 30, "the program's icon on the top bar")
    for round_number in (1, 2):
        compositor.drop_tray_items()
        wait_until(lambda: not compositor.tray_icons(), 10, f"the icon dropped, round {round_number}")
        wait_until(compositor.tray_icons, 15, f"the icon back on the top bar, round {round_number}")
    assert app.stderr().count("[tray] the tray host dropped the icon; registering it again") == 2


@pytest.mark.no_tray_host
def test_without_a_tray_host_closing_minimises_and_once_one_shows_the_icon_it_hides(compositor,  # noqa: F811
                                                                                    start_app):
    app = start_app()
    compositor.view(app.pid)
    app.wait_for_stderr(r"\[tray\] no system tray host", timeout=30)
    for round_number in (1, 2):
        compositor.close_window(app.pid)
        wait_until(lambda: compositor.view(app.pid, timeout=5)["minimized"], 20,
                   f"the closed window minimised, round {round_number}: {compositor.views()}")
        compositor.activate_window(app.pid)
        wait_until(lambda: compositor.view(app.pid)["focused"], 20, f"the window back from the shell: "
                   f"{compositor.views()}")

    compositor.enable_tray_host()
    wait_until(compositor.tray_icons, 30, "the program's icon on the top bar of the tray host started later")
    compositor.close_window(app.pid)
    wait_until(lambda: not any(v["pid"] == app.pid for v in compositor.views()), 20,
               f"the window hidden to the tray: {compositor.views()}")
