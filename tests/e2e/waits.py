"""Waiting with time-outs: every wait in the harness ends, and says what it was waiting for when it gives up."""

import os
import re
import time


class Timeout(AssertionError):
    pass


def wait_until(condition, timeout, what, interval=0.1):
    """Calls condition until it returns something true and returns that; raises Timeout after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Timeout(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


def wait_for_file(path, timeout=10):
    return wait_until(lambda: os.path.exists(path) and path, timeout, f"file {path}")


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def wait_for_line(path, pattern, timeout=10):
    """Waits for a line of the file that matches the regular expression; returns the match."""
    regex = re.compile(pattern)

    def found():
        for line in read_text(path).splitlines():
            match = regex.search(line)
            if match:
                return match
        return None
    return wait_until(found, timeout, f"a line matching {pattern!r} in {path}")
