"""Self-update against a release feed on the stand-in's release host, with a variant of the program that trusts a
throwaway key (made by the build, see tests.cmake): the feed's answers as the user sees them, an update that is
downloaded, verified, swapped in and restarted into, and a tampered package that is refused.

The packages and manifests are made by the project's own release tooling (tools/release/bundle, sign-and-publish,
install), so these tests also prove that what the tooling publishes is what the program accepts.
"""

import base64
import json
import os
import shutil
import subprocess
import sys
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standin"))

import session_steps  # noqa: E402
import tray_watcher  # noqa: E402
import x11_window  # noqa: E402
from desktop import Desktop, processes  # noqa: E402
from look import SUN  # noqa: E402
from sandbox_session import ROOT, Sandbox  # noqa: E402
from waits import read_text, wait_until  # noqa: E402

RELEASE_TOOLS = os.path.join(ROOT, "tools", "release")
FEED_PATH = "/desktop/latest.json"
RELEASES_HOST = "releases.nimbo.com"
CURRENT = "2.0.7"
NEWER = "2.0.8"
PACKAGE = "nimbo-reminders"
PLATFORM = "linux-x86_64"
TITLE = "Nimbo Reminders"
SESSION = session_steps.SESSION
# The facility's own limits (framework/updater/https_fetch.h): a transfer that stalls this long is abandoned, and
# one that has not finished this long after it began (a feed, whose size earns it nothing more) is abandoned too.
STALL_SECONDS = 30
FEED_DEADLINE_SECONDS = 60


# --- the build's test settings ---------------------------------------------------------------------------------
def setting(name, fallback):
    value = os.environ.get(name)
    if value:
        return value
    if fallback and os.path.exists(fallback):
        return fallback
    pytest.skip(f"{name} is not set: run through ctest, or build nimbo-reminders-update-e2e in build/")


@pytest.fixture
def update_build():
    """The variant program, the throwaway secret key and its public key (Base64 of the .pub file)."""
    folder = os.path.join(ROOT, "build", "update-e2e")
    program = setting("NIMBO_E2E_UPDATE_BINARY", os.path.join(folder, "bin", PACKAGE))
    secret = setting("NIMBO_E2E_UPDATE_SECRET_KEY", os.path.join(folder, "keys", "update-e2e.key"))
    pubkey = os.environ.get("NIMBO_E2E_UPDATE_PUBKEY")
    if not pubkey:
        with open(os.path.splitext(secret)[0] + ".pub", "rb") as f:
            pubkey = base64.b64encode(f.read()).decode()
    assert os.access(program, os.X_OK), f"{program} is not an executable"
    return {"program": program, "secret": secret, "pubkey": pubkey}


@pytest.fixture
def releases(workdir):
    """The folder served as https://releases.nimbo.com/; the feed is its desktop/latest.json."""
    folder = os.path.join(workdir, "releases")
    os.makedirs(os.path.join(folder, "desktop"))
    return folder


@pytest.fixture
def sandbox(workdir, releases):
    # The stand-in serves `releases` on the release feed host, reading the files at each request, so a test
    # publishes by writing into that folder.
    box = Sandbox(workdir, releases=releases)
    yield box
    for path in (FEED_PATH, f"/desktop/{PACKAGE}-{NEWER}-{PLATFORM}.tar.gz"):
        try:
            box.control("release", path=path)  # held answers end before the stand-in does
        except (OSError, AssertionError):
            pass
    box.stop()


@pytest.fixture
def binary(update_build):
    return update_build["program"]


@pytest.fixture
def desktop(workdir, sandbox):
    """The harness's private desktop with a temporary folder of its own, where the updater downloads."""
    session = Desktop(workdir, sandbox)
    session.env["TMPDIR"] = os.path.join(workdir, "tmp")
    os.makedirs(session.env["TMPDIR"], mode=0o700)
    return session


# --- publishing with the release tooling ------------------------------------------------------------------------
class Publisher:
    def __init__(self, workdir, releases, update_build, desktop):
        self.workdir, self.releases, self.build, self.desktop = workdir, releases, update_build, desktop
        self.feed = os.path.join(releases, "desktop")

    def _tool(self, name, *args, env=None):
        result = subprocess.run(["/usr/bin/python3", os.path.join(RELEASE_TOOLS, name), *args], env=env,
                                capture_output=True, text=True, timeout=300)
        assert result.returncode == 0, f"tools/release/{name}: {result.stderr}{result.stdout}"
        return result.stdout.strip()

    def bundle(self, version):
        """tools/release/bundle on a build folder whose program is the variant and whose version is `version`:
        the same program, marked as another release."""
        build = os.path.join(self.workdir, f"build-{version}")
        os.makedirs(build, exist_ok=True)
        with open(os.path.join(build, "CMakeCache.txt"), "w") as f:
            f.write(f"CMAKE_PROJECT_VERSION:STATIC={version}\nNIMBO_RELEASE_BUILD:BOOL=ON\n")
        for name in (PACKAGE, PACKAGE + "-fetch"):  # the program and its download helper beside it
            link = os.path.join(build, name)
            if not os.path.lexists(link):
                os.symlink(os.path.join(os.path.dirname(self.build["program"]), name), link)
        return self._tool("bundle", "--build", build, "--out", os.path.join(self.workdir, "bundles"))

    def install(self, bundle):
        """tools/release/install into the test's private desktop, as a user would install the first release."""
        self._tool("install", bundle, env=dict(self.desktop.env, PATH=os.environ["PATH"]))
        root = os.path.join(self.desktop.data_home, PACKAGE, "app")
        return root, os.path.join(root, "bin", PACKAGE)

    def publish(self, bundle):
        """tools/release/sign-and-publish with the throwaway key: package, signature and latest.json. The tool
        takes no key from inside the checkout (where build folders may live), so it signs with a private copy."""
        secret = os.path.join(self.workdir, "keys", "update-e2e.key")
        if not os.path.exists(secret):
            os.makedirs(os.path.dirname(secret), mode=0o700)
            shutil.copyfile(self.build["secret"], secret)
            os.chmod(secret, 0o600)
        self._tool("sign-and-publish", "--bundle", bundle, "--secret-key", secret, "--out", self.feed,
                   "--pubkey", self.build["pubkey"], "--notes", "End-to-end test release")
        return os.path.join(self.feed, f"{PACKAGE}-{read_marker(bundle)['version']}-{PLATFORM}.tar.gz")

    def offer(self, version):
        """A feed that offers `version` with no package: enough for a program at that version or newer."""
        write_json(os.path.join(self.feed, "latest.json"),
                   {"version": version, "notes": "", "pub_date": "2024-01-01T00:00:00Z", "platforms": {}})

    def withdraw(self):
        os.remove(os.path.join(self.feed, "latest.json"))


@pytest.fixture
def publisher(workdir, releases, update_build, desktop):
    return Publisher(workdir, releases, update_build, desktop)


def write_json(path, value):
    with open(path + ".tmp", "w") as f:
        json.dump(value, f)
    os.replace(path + ".tmp", path)


def read_marker(bundle_root):
    with open(os.path.join(bundle_root, "share", PACKAGE, "bundle.json")) as f:
        return json.load(f)


def flip_byte(path, offset):
    with open(path, "r+b") as f:
        f.seek(offset)
        byte = f.read(1)
        f.seek(offset)
        f.write(bytes([byte[0] ^ 0x01]))


def leftovers(bundle_root):
    """Folders an install leaves beside the bundle when it does not clean up."""
    parent = os.path.dirname(bundle_root)
    return sorted(name for name in os.listdir(parent) if name.startswith(".app"))


# --- the desktop's side: the tray menu and message boxes ------------------------------------------------------------
def choose_tray_entry(sandbox, app, label):
    """What a tray host does when the user picks an entry of the item's menu."""
    bus = tray_watcher.connect(sandbox.bus)
    try:
        tray_watcher.find_item(bus, app.pid).choose(label)
    finally:
        bus.close_sync(None)


def check_from_tray(sandbox, app):
    choose_tray_entry(sandbox, app, "Check for Updates")


def message_boxes(screen, app, suffix):
    """The visible message boxes of the program titled "Nimbo Reminders — <suffix>"."""
    return screen.find_windows(name=f"^{TITLE} \u2014 {suffix}$", pid=app.pid)


def wait_for_message_box(screen, app, suffix, count=1, timeout=30):
    return wait_until(lambda: len(message_boxes(screen, app, suffix)) >= count and message_boxes(screen, app, suffix),
                      timeout, f"{count} message box(es) \"{TITLE} \u2014 {suffix}\"", interval=0.2)[-1]


def window_title(screen, window):
    return subprocess.run(["xdotool", "getwindowname", str(window)], env=screen.env, capture_output=True, text=True,
                          timeout=10).stdout.rstrip("\n")


READ_MESSAGE_BOXES = r"""
import json
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

def labels(node, found, depth=0):
    if node is None or depth > 12:
        return found
    if node.get_role() == Atspi.Role.LABEL and node.get_name():
        found.append(node.get_name())
    for i in range(node.get_child_count()):
        labels(node.get_child_at_index(i), found, depth + 1)
    return found

desktop = Atspi.get_desktop(0)
boxes = []
for a in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(a)
    for w in range(app.get_child_count() if app else 0):
        window = app.get_child_at_index(w)
        if window is not None and window.get_role() in (Atspi.Role.ALERT, Atspi.Role.DIALOG):
            boxes.append(labels(window, []))
print(json.dumps(boxes))
"""


def message_box_texts(screen):
    """The texts of the open message boxes, read from the desktop's accessibility tree as a screen reader would
    (a box's accessible name is its kind, "Information", so its texts are what tells boxes apart)."""
    result = subprocess.run(["/usr/bin/python3", "-c", READ_MESSAGE_BOXES], env=screen.env, capture_output=True,
                            text=True, timeout=30)
    assert result.returncode == 0, f"reading the accessibility tree: {result.stderr}"
    return [text for box in json.loads(result.stdout) for text in box]


def dismiss(screen, window):
    """OK, as the user would: the box has the focus and OK is its default."""
    screen.focus(window)
    screen.key("Return")
    wait_until(lambda: window not in screen.find_windows(), 10, "the message box to close")


# --- the tests -----------------------------------------------------------------------------------------------------
def updater_lines(app):
    return [line for line in app.stderr().splitlines() if line.startswith("[updater]")]


def feed_requests(sandbox):
    return [r for r in sandbox.requests() if r["host"] == RELEASES_HOST and r["path"] == FEED_PATH]


def test_feed_answers_without_an_update(sandbox, desktop, screen, start_app, publisher, shots):
    """The feed offers the running version: the check at start is silent, one from the tray says so in a box. A
    stalled feed, and then a missing one, end in "check failed" within the facility's time-out."""
    publisher.offer(CURRENT)
    app = start_app()
    screen.wait_for_window(name="^Nimbo Reminders$", pid=app.pid)
    wait_until(lambda: feed_requests(sandbox), 30, "the check at start to read the feed")

    check_from_tray(sandbox, app)
    box = wait_for_message_box(screen, app, "Up to Date")
    screen.screenshot(box, save_as=shots("up-to-date"))
    assert window_title(screen, box) == f"{TITLE} \u2014 Up to Date"
    assert message_box_texts(screen) == [f"You're running the latest version ({CURRENT})."]
    assert len(feed_requests(sandbox)) == 2, "the tray's check read the feed again"
    assert updater_lines(app) == [], "a check that finds no update writes nothing"
    dismiss(screen, box)

    # A feed that answers nothing: the facility gives up after its stall time-out, and the user is told.
    sandbox.control("delay", path=FEED_PATH, seconds=STALL_SECONDS * 4)
    asked = time.monotonic()
    check_from_tray(sandbox, app)
    wait_until(lambda: len(feed_requests(sandbox)) == 3, 20, "the held request for the feed")
    line = app.wait_for_stderr(r"^\[updater\] check failed: ", timeout=STALL_SECONDS + 30)
    waited = time.monotonic() - asked
    assert "timed out" in line.string, line.string
    assert STALL_SECONDS - 5 <= waited <= STALL_SECONDS + 30, f"gave up after {waited:.0f}s"
    box = wait_for_message_box(screen, app, "Check for Updates")
    screen.screenshot(box, save_as=shots("stalled"))
    assert window_title(screen, box) == f"{TITLE} \u2014 Check for Updates"
    assert message_box_texts(screen) == ["Could not check for updates.\n\n" + line.string.split("check failed: ")[1]]
    sandbox.control("release", path=FEED_PATH)
    dismiss(screen, box)

    # No feed at all (the release host answers 404).
    publisher.withdraw()
    check_from_tray(sandbox, app)
    wait_until(lambda: len([line for line in updater_lines(app) if "check failed" in line]) == 2, 30,
               "a second \"[updater] check failed\" line")
    assert "404" in updater_lines(app)[-1], updater_lines(app)
    wait_for_message_box(screen, app, "Check for Updates")
    failure = updater_lines(app)[-1].split("check failed: ")[1]
    assert message_box_texts(screen) == ["Could not check for updates.\n\n" + failure]
    assert app.running()
    assert not [line for line in updater_lines(app) if "found" in line or "unavailable" in line]


def fetch_helpers(app):
    """The program's download helpers still running (each is named so in the process list)."""
    def is_helper(stat):
        if stat.parent != app.pid or stat.state == "Z":
            return False
        try:
            with open(f"/proc/{stat.pid}/comm") as f:
                return f.read().strip() == "nimbo-fetch"
        except OSError:
            return False
    return processes(is_helper)


def test_a_trickling_feed_ends_the_checks_at_the_deadline(sandbox, desktop, screen, start_app, publisher, shots):
    """A feed that sends two bytes a second passes the stall rule: the check at start and one from the tray end at
    the transfer's overall deadline with their lines and the tray's box, no helper is left running, and the next
    check answers."""
    publisher.offer(CURRENT)
    sandbox.control("trickle", path=FEED_PATH, bytes_per_second=2, count=2)
    app = start_app()
    screen.wait_for_window(name="^Nimbo Reminders$", pid=app.pid)
    wait_until(lambda: feed_requests(sandbox), 30, "the check at start to read the feed")
    asked = time.monotonic()
    check_from_tray(sandbox, app)
    wait_until(lambda: len(feed_requests(sandbox)) == 2, 30, "the tray's check to read the feed")
    wait_until(lambda: len(fetch_helpers(app)) == 2, 15, "both checks' download helpers")

    box = wait_for_message_box(screen, app, "Check for Updates", timeout=FEED_DEADLINE_SECONDS + 40)
    waited = time.monotonic() - asked
    assert waited < FEED_DEADLINE_SECONDS + 30, f"the tray's check answered after {waited:.0f}s"
    failures = wait_until(lambda: len([l for l in updater_lines(app) if "check failed" in l]) == 2 and
                          [l for l in updater_lines(app) if "check failed" in l], 30, "both checks' lines")
    for line in failures:
        assert f"timed out (not finished within {FEED_DEADLINE_SECONDS} s; " in line, line
    screen.screenshot(box, save_as=shots("trickling-feed"))
    # The two transfers start within a second of each other and end at their own deadlines, so which of the two
    # lines is the tray's cannot be told from their order; the box carries one of them word for word.
    boxes = message_box_texts(screen)
    assert len(boxes) == 1 and boxes[0] in ["Could not check for updates.\n\n" + line.split("check failed: ")[1]
                                            for line in failures], (boxes, failures)
    wait_until(lambda: not fetch_helpers(app), 15, "the download helpers to end")
    dismiss(screen, box)

    check_from_tray(sandbox, app)
    wait_for_message_box(screen, app, "Up to Date")
    assert message_box_texts(screen) == [f"You're running the latest version ({CURRENT})."]
    assert app.running()


def children(pid):
    """The processes whose parent is `pid` (the web engine's helpers), by pid."""
    return processes(lambda p: p.parent == pid)


def signed_in_requests_since(sandbox, since):
    return [r for r in session_steps.signed_in_requests(sandbox) if r["ts"] >= since]


def marker_of(text):
    """The value of the page's changing cookie in one version of the store (0 without it)."""
    return next((int(c["value"]) for c in json.loads(text) if c["name"] == "e2e_marker"), 0)


class TimedVersions(list):
    """The versions a FileVersions sees, each with the time it was seen."""

    def append(self, text):
        super().append((time.time(), text))


def stored_cookies(desktop):
    text = read_text(os.path.join(desktop.data_dir, "cookies.json"))
    return {c["name"]: c["value"] for c in json.loads(text)} if text else {}


def test_signed_update_is_installed_and_the_program_restarts_into_it(sandbox, desktop, screen, launch, publisher,
                                                                     shots):
    """Installed with tools/release/install and signed in, the program takes 2.0.8 when asked from the tray: the
    cookies are saved before the install, the bundle is swapped, and the same process runs the new program."""
    installed_root, program = publisher.install(publisher.bundle(CURRENT))
    assert read_marker(installed_root)["version"] == CURRENT
    old_inode = os.stat(program).st_ino
    publisher.offer(CURRENT)

    app = launch([program], name="installed")
    window = screen.wait_for_window(name="^Nimbo Reminders$", pid=app.pid)
    assert os.stat(f"/proc/{app.pid}/exe").st_ino == old_inode
    session_steps.sign_in(sandbox, screen, window)
    # The page changes a cookie every 200 ms, its value the time it was set, so every turn of the cookie poll
    # (every 5 seconds) writes the store and shows when it ran.
    # Each value is also posted to the stand-in once it is in the cookie jar, so the test knows what the page has set.
    sandbox.control("inject", script="setInterval(function(){var v=Date.now();document.cookie='e2e_marker='+v+"
                                     "'; path=/; max-age=3600; secure; samesite=lax';"
                                     "fetch('/__standin/probe',{method:'POST',body:JSON.stringify({marker:v})});},200);",
                    host="www.nimbo.com", path="/reminders")
    choose_tray_entry(sandbox, app, "Refresh")
    wait_until(lambda: "e2e_marker" in stored_cookies(desktop), 30, "the page's changing cookie in the store")

    # 2.0.8: the same program bundled as the next release and signed with the build's key. Its download is held, so
    # that the test can see the state before the install and then withdraw the offer: the restarted program is the
    # same build, still 2.0.7 inside, and would otherwise take the update again.
    package = publisher.publish(publisher.bundle(NEWER))
    package_path = "/desktop/" + os.path.basename(package)
    sandbox.control("delay", path=package_path, seconds=60)
    old_helpers = children(app.pid)
    assert old_helpers, "the web engine runs its helper processes"
    asked = time.time()
    check_from_tray(sandbox, app)
    wait_for_message_box(screen, app, "Update Available")
    sandbox.wait_for_request(host=RELEASES_HOST, path=package_path, what="the package download", timeout=30)
    assert message_box_texts(screen) == [
        f"Version {NEWER} is available (you have {CURRENT}).\n\nDownloading and installing\u2026"]
    app.wait_for_stderr(rf"^\[updater\] found {CURRENT} -> {NEWER}, downloading\u2026$")
    assert read_marker(installed_root)["version"] == CURRENT, "nothing is installed before the package is verified"
    # The download does not stop the poll: the page's changes go on reaching the store at each of its turns.
    with session_steps.FileVersions(desktop.data_dir, "cookies.json") as versions:
        versions.versions = TimedVersions()
        wait_until(lambda: len(versions.versions) >= 2, 20, "two turns of the poll during the download")
        turn = len(versions.versions)
        wait_until(lambda: len(versions.versions) > turn, 10, "the next turn of the poll")
        # Released just after a turn of the poll: the next one is 5 seconds away, and the install is done before.
        publisher.offer(CURRENT)  # the restarted program, 2.0.7 inside, must not see a newer version again
        at_release = len(versions.versions)
        # The page has set a value newer than that turn's before the install may start: a store write that holds it
        # can only come after the release (a page whose timers ran late would otherwise leave the hook nothing new
        # to write, and the test would blame the hook).
        last_turn = marker_of(versions.versions[at_release - 1][1])
        sandbox.wait_for_probe(timeout=20, what="a value of the page's cookie newer than the poll's last turn",
                               predicate=lambda body: body.get("marker", 0) > last_turn)
        sandbox.control("release", path=package_path)

        # The new bundle is in place and the same process now runs its program.
        wait_until(lambda: os.path.exists(program) and os.stat(program).st_ino != old_inode, 30,
                   "the new bundle in the place of the old one", interval=0.02)
        swapped = time.time()
        # Until the restarted program is up, so that every write before the swap has been seen.
        app.wait_for_stderr(r"^\[cookies\] restored persisted Nimbo cookies$", timeout=30)
        polled = marker_of(versions.versions[at_release - 1][1])
        after_release = [marker_of(text) for at, text in versions.versions[at_release:]]
    # After the release only the before-quit hook writes a cookie the old page set (the poll's next turn is seconds
    # away and the quitting flag pauses it from the hook on; the restarted program writes what its own page sets,
    # after the swap). The hook's holds a newer value than the poll's last turn.
    saved = [value for value in after_release if polled < value < swapped * 1000]
    assert saved, "nothing wrote the store between the download and the install: the hook did not save the cookies"
    assert read_marker(installed_root)["version"] == NEWER
    wait_until(lambda: app.running() and os.stat(f"/proc/{app.pid}/exe").st_ino == os.stat(program).st_ino, 30,
               "the process to run the new bundle's program")
    assert leftovers(installed_root) == [], "the old bundle and the unpacked folder are gone"
    assert os.listdir(desktop.env["TMPDIR"]) == [], "the download is removed"
    app.wait_for_stderr(r"^\[cookies\] restored persisted Nimbo cookies$", timeout=30)
    window = screen.wait_for_window(name="^Nimbo Reminders$", pid=app.pid)
    wait_until(lambda: signed_in_requests_since(sandbox, asked), 45, "the restarted program signed in")
    screen.wait_for_colour(SUN, 0.01, window, what="the signed-in app after the restart")
    screen.screenshot(window, save_as=shots("after-the-update"))
    first = signed_in_requests_since(sandbox, asked)[0]
    assert "e2e_marker" in first["cookies"], "the restarted program put the saved cookies back, the page's too"
    assert not [line for line in updater_lines(app) if "failed" in line], updater_lines(app)
    # Ended and reaped: the new image takes over the old one's children, which would otherwise stay as zombies.
    wait_until(lambda: not (children(app.pid) & old_helpers), 20, "the old program's web engine helpers to end")
    assert app.terminate() == 0, "the restarted program ends as any other"


def test_tampered_package_is_refused_and_the_bundle_kept(tray_host, sandbox, desktop, screen, launch, publisher, shots):
    """A package that does not match its signature is refused by the check at start and by one from the tray; the
    installed bundle stays, and the program carries on as before (it is no longer quitting)."""
    installed_root, program = publisher.install(publisher.bundle(CURRENT))
    old_inode = os.stat(program).st_ino
    package = publisher.publish(publisher.bundle(NEWER))
    flip_byte(package, os.path.getsize(package) // 2)

    # The check at start finds 2.0.8 and installs on its own; the package fails its signature.
    app = launch([program], name="installed")
    app.wait_for_stderr(rf"^\[updater\] found {CURRENT} -> {NEWER}, downloading\u2026$", timeout=30)
    line = app.wait_for_stderr(r"^\[updater\] install failed: ", timeout=60)
    assert "signature" in line.string, line.string
    window = screen.wait_for_window(name="^Nimbo Reminders$", pid=app.pid)

    # Asked from the tray, the same refusal is shown to the user.
    check_from_tray(sandbox, app)
    wait_for_message_box(screen, app, "Update Available")
    box = wait_for_message_box(screen, app, "Update Failed")
    screen.screenshot(box, save_as=shots("update-failed"))
    assert window_title(screen, box) == f"{TITLE} \u2014 Update Failed"
    failure = updater_lines(app)[-1].split("install failed: ")[1]
    assert "Could not install the update.\n\n" + failure in message_box_texts(screen)
    assert len([line for line in updater_lines(app) if line.startswith("[updater] install failed: ")]) == 2

    # The installed bundle is untouched and still the program running.
    assert os.stat(program).st_ino == old_inode
    assert read_marker(installed_root)["version"] == CURRENT
    assert leftovers(installed_root) == []
    assert app.running() and os.stat(f"/proc/{app.pid}/exe").st_ino == old_inode
    assert screen.find_windows(name="^Nimbo Reminders$", pid=app.pid) == [window]
    assert os.listdir(desktop.env["TMPDIR"]) == [], "the refused download is removed"

    # The program is no longer quitting: closing the window hides it, as before the update was tried.
    x11_window.request_close(screen.display, window)
    wait_until(lambda: window not in screen.find_windows(), 10, "the window to be hidden")
    assert app.running()
    assert window in screen.find_windows(name="^Nimbo Reminders$", pid=app.pid, visible=False), \
        "the window is hidden, not destroyed"


def test_a_program_that_is_not_an_installed_bundle_never_downloads_the_package(sandbox, desktop, screen, start_app,
                                                                              publisher, shots, tray_host):
    """Run from where it was built, the program can never replace itself: it says an update is there, at start and
    from the tray, but never fetches the package it could not install, and stays as it was (not quitting)."""
    package = publisher.publish(publisher.bundle(NEWER))
    package_path = "/desktop/" + os.path.basename(package)

    app = start_app()
    window = screen.wait_for_window(name="^Nimbo Reminders$", pid=app.pid)
    app.wait_for_stderr(rf"^\[updater\] found {CURRENT} -> {NEWER}, downloading\u2026$", timeout=30)
    line = app.wait_for_stderr(rf"^\[updater\] cannot install {NEWER}: not an installed bundle: ", timeout=30)
    reason = line.string.split(f"cannot install {NEWER}: ")[1]

    check_from_tray(sandbox, app)
    box = wait_for_message_box(screen, app, "Update Available")
    screen.screenshot(box, save_as=shots("cannot-install"))
    assert message_box_texts(screen) == [
        f"Version {NEWER} is available (you have {CURRENT}).\n\nThis installation cannot update itself: {reason}"]
    wait_until(lambda: len(feed_requests(sandbox)) == 2, 20, "the tray's check to read the feed")
    dismiss(screen, box)

    assert not [r for r in sandbox.requests() if r["path"] == package_path], "the package was downloaded"
    assert not [line for line in updater_lines(app) if "install failed" in line], updater_lines(app)
    assert os.listdir(desktop.env["TMPDIR"]) == []
    # Not quitting: closing the window hides it.
    x11_window.request_close(screen.display, window)
    wait_until(lambda: window not in screen.find_windows(), 10, "the window to be hidden")
    assert app.running()
