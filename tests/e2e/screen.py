"""The screen of the test's Xvfb: screenshots, pixel sampling, windows, clicks and typing (xdotool, XTEST)."""

import re
import subprocess

from waits import wait_until


class Image:
    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def share(self, rgb, tolerance=0):
        """Fraction of the pixels of this colour (each channel within `tolerance`)."""
        total = self.width * self.height
        if tolerance == 0:
            hits = sum(1 for m in re.finditer(re.escape(bytes(rgb)), self.pixels) if m.start() % 3 == 0)
            return hits / total
        hits = 0
        p = self.pixels
        for i in range(0, len(p), 3):
            if (abs(p[i] - rgb[0]) <= tolerance and abs(p[i + 1] - rgb[1]) <= tolerance
                    and abs(p[i + 2] - rgb[2]) <= tolerance):
                hits += 1
        return hits / total


def parse_ppm(data):
    match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    if not match:
        raise ValueError("not a binary PPM image")
    width, height = int(match.group(1)), int(match.group(2))
    if match.group(3) != b"255":
        raise ValueError("expected an 8-bit PPM image")
    return Image(width, height, data[match.end():match.end() + width * height * 3])


class Screen:
    def __init__(self, display, env):
        self.display = display
        self.env = dict(env, DISPLAY=display)

    def _xdotool(self, *args, check=True):
        result = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=30)
        if check and result.returncode != 0:
            raise AssertionError(f"xdotool {' '.join(args)}: {result.stderr.strip()}")
        return result.stdout

    def screenshot(self, window="root", save_as=None):
        """Grabs the whole screen or one window; with save_as also keeps a PNG for the test's artefacts."""
        data = subprocess.run(["import", "-display", self.display, "-window", str(window), "-depth", "8",
                               "ppm:-"],
                              env=self.env, capture_output=True, timeout=30, check=True).stdout
        if save_as:
            subprocess.run(["convert", "ppm:-", save_as], input=data, timeout=30, check=True)
        return parse_ppm(data)

    def find_windows(self, name=None, pid=None, visible=True):
        args = ["search"] + (["--onlyvisible"] if visible else []) + (["--all"] if name and pid else [])
        if pid:
            args += ["--pid", str(pid)]
        if name:
            args += ["--name", name]
        return [int(w) for w in self._xdotool(*args, check=False).split()]

    def wait_for_window(self, name=None, pid=None, visible=True, timeout=30):
        found = wait_until(lambda: self.find_windows(name, pid, visible), timeout,
                           f"a {'visible ' if visible else ''}window (name={name!r}, pid={pid})", interval=0.2)
        return found[0]

    def geometry(self, window):
        out = self._xdotool("getwindowgeometry", "--shell", str(window))
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def focus(self, window):
        self._xdotool("windowfocus", "--sync", str(window))

    def click(self, x, y, button=1):
        self._xdotool("mousemove", "--sync", str(x), str(y), "click", str(button))

    def double_click(self, x, y):
        self._xdotool("mousemove", "--sync", str(x), str(y), "click", "--repeat", "2", "--delay", "60", "1")

    def type_text(self, text):
        self._xdotool("type", "--delay", "15", text)

    def key(self, *names):
        self._xdotool("key", *names)

    def wait_for_colour(self, rgb, at_least, window="root", timeout=45, tolerance=0, what=None):
        """Waits until the colour covers at least the given fraction of the window; returns the last image."""
        def seen():
            image = self.screenshot(window)
            return image if image.share(rgb, tolerance) >= at_least else None
        return wait_until(seen, timeout, what or f"colour {rgb} on {at_least:.0%} of {window}", interval=0.25)
