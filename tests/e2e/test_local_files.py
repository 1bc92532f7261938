"""A hostile or broken local environment on the release binary: a FIFO where the settings file or the cookie store
belongs (opening one for reading waits for a writer, on the UI thread, for ever), and a relative XDG_DATA_HOME
(which the base directory rules say to ignore)."""

import os
import stat
import subprocess

import pytest

from look import TEAL
from waits import wait_until

MAIN_WINDOW = "^Nimbo Reminders$"


@pytest.fixture
def make_fifo(desktop):
    """make_fifo(name) puts a FIFO where the data file `name` belongs; it is gone before the test's files are
    kept (copying a FIFO would wait for a writer too)."""
    made = []

    def make(name):
        os.makedirs(desktop.data_dir, mode=0o700, exist_ok=True)
        path = os.path.join(desktop.data_dir, name)
        os.mkfifo(path, 0o600)
        made.append(path)
        return path
    yield make
    for path in made:
        if os.path.exists(path) and stat.S_ISFIFO(os.lstat(path).st_mode):
            os.unlink(path)


def lines_naming(app, name):
    return [line for line in app.stderr().splitlines() if name in line]


def test_a_fifo_as_the_settings_file_ends_the_start_at_once_with_one_line(sandbox, desktop, screen, start_app,
                                                                          make_fifo):
    """An unreadable settings file stops the start with its reason and stays as it was; a FIFO is one."""
    path = make_fifo("settings.json")
    app = start_app()
    code = app.wait_exit(30)
    errors = lines_naming(app, "settings.json")
    assert code != 0 and len(errors) == 1, app.stderr()
    assert errors[0] == f"error while running application: read: not a regular file ({path})", errors[0]
    assert not screen.find_windows(pid=app.pid)
    assert stat.S_ISFIFO(os.lstat(path).st_mode), "left as it was"
    assert sorted(os.listdir(desktop.data_dir)) == ["settings.json"], "nothing else was created"


def test_a_fifo_as_the_cookie_store_reads_as_empty_and_the_window_opens(sandbox, desktop, screen, start_app,
                                                                        make_fifo):
    """The store reads as empty, said once however often it is read (at set-up, at the restore, at the exit)."""
    path = make_fifo("cookies.json")
    app = start_app()
    window = screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    app.wait_for_stderr(r"^\[cookies\] no persisted cookies$", timeout=30)
    assert lines_naming(app, "cookies.json") == [
        f"[cookies] the cookie store is not a regular file, read as empty: {path}"], app.stderr()
    screen.wait_for_colour(TEAL, 0.3, window, what="the stand-in's page")
    assert app.running()
    assert app.terminate() == 0, app.stderr()
    assert stat.S_ISFIFO(os.lstat(path).st_mode), "an empty jar writes nothing over it"
    assert lines_naming(app, "cookies.json") == [
        f"[cookies] the cookie store is not a regular file, read as empty: {path}"], "said once"


def test_a_relative_xdg_data_home_is_ignored(sandbox, desktop, screen, launch, binary, workdir):
    """The data folder is the default one under HOME, wherever the program is started from."""
    elsewhere = os.path.join(workdir, "started-here")
    os.makedirs(elsewhere)
    desktop.env["XDG_DATA_HOME"] = "relative-data"
    wrapper = ["/bin/sh", "-c", 'cd "$1" && exec "$2"', "sh", elsewhere, binary]
    app = launch(wrapper, name="relative-xdg")
    screen.wait_for_window(name=MAIN_WINDOW, pid=app.pid)
    settings = os.path.join(desktop.home, ".local", "share", "com.nimbo.reminders", "settings.json")
    wait_until(lambda: os.path.exists(settings), 30, "settings.json in the default data folder")
    assert os.listdir(elsewhere) == [], "nothing under the working folder"
    assert app.terminate() == 0, app.stderr()
    assert os.listdir(elsewhere) == []
    # The helpers of the web engine read the same environment: none of them made the relative folder either.
    result = subprocess.run(["find", workdir, "-name", "relative-data"], capture_output=True, text=True, timeout=30)
    assert result.stdout == "", result.stdout
