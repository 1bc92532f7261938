"""The program's top-level window as X sees it under Wine's X11 driver: found by its title, mapped or not, and its
geometry. With no window manager on the display, Wine places, sizes, maximises and minimises the window itself."""

import re
import subprocess

MAIN_WINDOW = "^Nimbo Reminders$"


def _run(env, *argv):
    return subprocess.run(list(argv), env=env, capture_output=True, text=True, timeout=30).stdout


def windows(env, name=MAIN_WINDOW):
    return [int(w) for w in _run(env, "xdotool", "search", "--name", name).split()]


def info(env, window):
    """Map state ("IsViewable", "IsUnMapped", ...) and the geometry (x, y, width, height)."""
    out = _run(env, "xwininfo", "-id", str(window))
    field = dict(re.findall(r"^\s*([A-Za-z -]+):\s+(.*)$", out, re.M))
    geometry = tuple(int(field.get(k, "0")) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width",
                                                       "Height"))
    return field.get("Map State", "gone"), geometry


def viewable(env):
    """The program's windows that are on screen, with their geometry."""
    shown = []
    for window in windows(env):
        state, geometry = info(env, window)
        if state == "IsViewable" and geometry[2] > 100:
            shown.append((window, geometry))
    return shown


def screen_size(env):
    out = _run(env, "xwininfo", "-root")
    return int(re.search(r"Width: (\d+)", out).group(1)), int(re.search(r"Height: (\d+)", out).group(1))
