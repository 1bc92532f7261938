"""What a window manager sees of and does to a window: its properties (xprop) and the close request it sends.

The test's Xvfb runs no window manager, so the close button of a frame, Alt+F4 or a pager's "Close" are played
here by sending what every one of them sends: a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW.
"""

import ctypes
import ctypes.util
import re
import subprocess
import time


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


_CLIENT_MESSAGE = 33
_CURRENT_TIME = 0


def _xlib():
    lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_Event)]
    lib.XFlush.argtypes = [ctypes.c_void_p]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return lib


def request_close(display, window):
    """Asks the window to close, as a window manager does when the user closes it (WM_DELETE_WINDOW)."""
    lib = _xlib()
    dpy = lib.XOpenDisplay(display.encode())
    assert dpy, f"cannot open display {display}"
    try:
        event = _Event()
        event.client.type = _CLIENT_MESSAGE
        event.client.window = window
        event.client.message_type = lib.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = lib.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = _CURRENT_TIME
        assert lib.XSendEvent(dpy, window, 0, 0, ctypes.byref(event)), "XSendEvent failed"
        lib.XFlush(dpy)
    finally:
        lib.XCloseDisplay(dpy)


def properties(env, window, *names):
    """The window's X properties as xprop prints them: {name: text after '=' or ':'}; absent ones are missing."""
    out = subprocess.run(["xprop", "-id", str(window), *names], env=env, capture_output=True, text=True,
                         timeout=30).stdout
    found = {}
    for line in out.splitlines():
        match = re.match(r"^([A-Z_]+)\([^)]*\)\s*[=:]\s*(.*)$", line)
        if match:
            found[match.group(1)] = match.group(2).strip()
    return found


def protocols(env, window):
    return [p.strip() for p in properties(env, window, "WM_PROTOCOLS").get("WM_PROTOCOLS", "").split(",") if p]


def root_property(env, name):
    out = subprocess.run(["xprop", "-root", name], env=env, capture_output=True, text=True, timeout=30).stdout
    match = re.match(r"^[A-Z_]+\([^)]*\)\s*[=:]\s*(.*)$", out.strip())
    return match.group(1).strip() if match else None


def active_window(env):
    """The window the window manager calls active, as an integer (0 for none)."""
    value = root_property(env, "_NET_ACTIVE_WINDOW") or ""
    match = re.search(r"0x[0-9a-fA-F]+", value)
    return int(match.group(0), 16) if match else 0


def wm_state(env, window):
    """"Normal", "Iconic" or "Withdrawn" as the window manager set it (WM_STATE), or None."""
    out = subprocess.run(["xprop", "-id", str(window), "WM_STATE"], env=env, capture_output=True, text=True,
                         timeout=30).stdout
    match = re.search(r"window state:\s*(\w+)", out)
    return match.group(1) if match else None


def describe(env, windows):
    """For a failure message: each window's name, WM_STATE, map state and geometry, as X reports them."""
    lines = []
    for window in windows:
        info = subprocess.run(["xwininfo", "-id", str(window)], env=env, capture_output=True, text=True,
                              timeout=30).stdout
        fields = dict(re.findall(r"^\s*(Map State|Absolute upper-left X|Absolute upper-left Y|Width|Height):\s*(.*)$",
                                 info, re.M))
        name = re.search(r'xwininfo: Window id: \S+ (.*)', info)
        lines.append(f"{window:#x} {name.group(1) if name else '?'} WM_STATE={wm_state(env, window)} "
                     f"{fields.get('Map State')} at {fields.get('Absolute upper-left X')},"
                     f"{fields.get('Absolute upper-left Y')} {fields.get('Width')}x{fields.get('Height')}")
    return "; ".join(lines) or "none"


def start_window_manager(env, log_path):
    """Openbox as the desktop's window manager on the display of `env`; returns the process once it manages the
    display. Minimising, activation and the Alt+F4 binding are the window manager's, not X's."""
    log = open(log_path, "w")
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                          start_new_session=True)
    log.close()
    deadline = time.monotonic() + 20
    while "window id" not in (root_property(env, "_NET_SUPPORTING_WM_CHECK") or "") and wm.poll() is None:
        assert time.monotonic() < deadline, "openbox did not manage the display within 20 s"
        time.sleep(0.1)
    assert wm.poll() is None, "openbox stopped at start (see " + log_path + ")"
    return wm
