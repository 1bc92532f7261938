"""The program's top-level window as X sees it under Wine's X11 driver: found by its title, mapped or not, and its
geometry. With no window manager on the display, Wine places, sizes, maximises and minimises the window itself."""

import re

MAIN_WINDOW = "^Nimbo Reminders$"


def _run(wine, *argv):
    # From inside the sandbox: its display's socket is reachable from its own namespaces, also when the suite
    # itself runs in another sandbox.
    return wine.sandbox.run(list(argv), wine.env, timeout=30).stdout


def windows(wine, name=MAIN_WINDOW):
    return [int(w) for w in _run(wine, "xdotool", "search", "--name", name).split()]


def info(wine, window):
    """Map state ("IsViewable", "IsUnMapped", ...) and the geometry (x, y, width, height)."""
    out = _run(wine, "xwininfo", "-id", str(window))
    field = dict(re.findall(r"^\s*([A-Za-z -]+):\s+(.*)$", out, re.M))
    geometry = tuple(int(field.get(k, "0")) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width",
                                                       "Height"))
    return field.get("Map State", "gone"), geometry


def viewable(wine):
    """The program's windows that are on screen, with their geometry."""
    shown = []
    for window in windows(wine):
        state, geometry = info(wine, window)
        if state == "IsViewable" and geometry[2] > 100:
            shown.append((window, geometry))
    return shown


def screen_size(wine):
    out = _run(wine, "xwininfo", "-root")
    return int(re.search(r"Width: (\d+)", out).group(1)), int(re.search(r"Height: (\d+)", out).group(1))
