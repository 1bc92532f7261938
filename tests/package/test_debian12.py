"""The Debian package as a user of Debian 12 gets it: installed with apt into a fresh root made by debootstrap
(dependencies from the archive), started there under Xvfb against the stand-in service, and removed again.

The root is made once and kept as a tarball in the user's cache (debian_root.py); each run unpacks a copy, so
every run installs into a root that never saw the program.
"""

import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "tests", "standin"))

import debian_root  # noqa: E402
from desktop import Desktop, Program  # noqa: E402
from look import TEAL  # noqa: E402
from sandbox_session import Sandbox  # noqa: E402
from screen import Screen  # noqa: E402
from waits import read_text  # noqa: E402

BUILD = os.environ.get("NIMBO_BUILD_DIR") or os.path.join(ROOT, "build")
OFFERED = "9.9.9"
PROGRAM = "/usr/bin/nimbo-reminders"


def say(text):
    print(f"package: {text}", file=sys.stderr, flush=True)


@pytest.fixture
def workdir():
    # Under /tmp: the sandbox's Unix sockets need a short path.
    folder = tempfile.mkdtemp(prefix="nimbo-deb-")
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture
def deb(workdir):
    made = subprocess.run([os.path.join(ROOT, "tools", "release", "deb"), "--build", BUILD, "--out",
                           os.path.join(workdir, "deb")], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert made.returncode == 0, made.stderr
    return made.stdout.strip()


@pytest.fixture
def root(workdir):
    if os.geteuid() != 0:
        pytest.fail("the Debian root needs root: debootstrap, chroot and the mounts inside it")
    spent = debian_root.ensure_tarball()
    if spent:
        say(f"made the Debian 12 root in {spent:.0f} s")
    folder = os.path.join(workdir, "root")
    debian_root.unpack(folder)
    return folder


def publish_newer_release(releases):
    """A feed that offers a newer version: a package-managed copy reports it and installs nothing."""
    os.makedirs(os.path.join(releases, "desktop"))
    # In minisign's form, so the feed is read as valid; nothing is downloaded, so nothing ever verifies it.
    signature = (f"untrusted comment: signature\n{base64.b64encode(b'ED' + bytes(72)).decode()}\n"
                 f"trusted comment: nimbo-reminders {OFFERED} linux-x86_64\n{base64.b64encode(bytes(64)).decode()}\n")
    package = f"https://releases.nimbo.com/desktop/nimbo-reminders-{OFFERED}-linux-x86_64.tar.gz"
    with open(os.path.join(releases, "desktop", "latest.json"), "w") as f:
        json.dump({"version": OFFERED, "notes": "", "pub_date": "2027-01-01T00:00:00Z",
                   "platforms": {"linux-x86_64": {"url": package, "signature": base64.b64encode(signature.encode()).decode()}}}, f)
    return package


def package_files(root):
    """The paths the package installed (folders it shares with others included), as dpkg lists them."""
    listing = debian_root.run(["dpkg-query", f"--admindir={root}/var/lib/dpkg", "--listfiles", "nimbo-reminders"])
    return [line for line in listing.splitlines() if line.startswith("/")]


def package_state(root):
    result = subprocess.run(["dpkg-query", f"--admindir={root}/var/lib/dpkg", "--show", "--showformat",
                             "${db:Status-Abbrev}", "nimbo-reminders"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    return result.stdout.strip() if result.returncode == 0 else "unknown"


def test_installs_with_apt_runs_and_removes_cleanly(workdir, deb, root):
    started = time.monotonic()
    shutil.copy(deb, os.path.join(root, "srv"))
    inside = "/srv/" + os.path.basename(deb)
    # The root's lists are as old as the cached root: an archive that has moved on since then no longer holds some
    # of the versions they name. Unchanged lists cost a few small requests.
    debian_root.apt_in_root(root, ["update"])
    # No recommended packages: what the package declares must be enough to run it.
    debian_root.apt_in_root(root, ["install", "--no-install-recommends", inside])
    # Drops from the kept downloads what the archive no longer offers, so that the cache does not grow without end.
    debian_root.apt_in_root(root, ["autoclean"])
    say(f"installed with its dependencies in {time.monotonic() - started:.0f} s")
    assert package_state(root) == "ii"
    files = package_files(root)
    assert os.path.islink(root + PROGRAM)

    releases = os.path.join(workdir, "releases")
    package_url = publish_newer_release(releases)
    box = Sandbox(workdir, releases=releases)
    program = None
    try:
        desktop = Desktop(workdir, box)
        screen = Screen(box.display, desktop.env)
        # The private desktop and the sandbox's bus live below the work folder: the root sees it at the same path.
        command = debian_root.in_root(root, [PROGRAM], binds=[workdir])
        program = Program(box, desktop, command, os.path.join(workdir, "program.stderr"))
        window = screen.wait_for_window(name="^Nimbo Reminders$", pid=program.pid, timeout=60)
        box.wait_for_request(host="www.nimbo.com", path="/reminders", what="the start URL", timeout=60)
        screen.wait_for_colour(TEAL, 0.3, window, what="the stand-in's page in the installed program")

        # The update check at start finds the newer release, says who installs it, and downloads nothing.
        program.wait_for_stderr(
            rf"^\[updater\] cannot install {OFFERED}: installed by the system's package manager, which updates it "
            r"\(package nimbo-reminders\)$", timeout=60)
        package_path = urllib.parse.urlsplit(package_url).path
        assert not [r for r in box.requests() if r["path"] == package_path], "no package was downloaded"
        assert program.terminate() == 0
        program.wait_helpers_gone()
    except BaseException:
        if program is not None:
            print(f"stderr of the program:\n{read_text(program.stderr_path)[-6000:]}", file=sys.stderr)
        print(f"stderr of the sandbox:\n{read_text(box._err.name)[-3000:]}", file=sys.stderr)
        raise
    finally:
        if program is not None:
            program.kill()
        box.stop()

    # Removed: the package leaves no file behind (it has no configuration files to keep), and purging then
    # finds nothing more to do (apt no longer knows the package at all, so dpkg is asked).
    debian_root.apt_in_root(root, ["remove", "nimbo-reminders"])
    left = [path for path in files if os.path.lexists(root + path) and not os.path.isdir(root + path)]
    assert left == []
    for folder in ("/usr/libexec/nimbo-reminders", "/usr/share/doc/nimbo-reminders"):
        assert not os.path.lexists(root + folder)
    assert package_state(root) in ("unknown", "un")
    debian_root.dpkg_in_root(root, ["--purge", "nimbo-reminders"])
    assert package_state(root) in ("unknown", "un")
    say(f"the whole case took {time.monotonic() - started:.0f} s after the root was unpacked")
