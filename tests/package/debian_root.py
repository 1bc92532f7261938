"""A fresh Debian 12 root made by debootstrap, kept as a tarball in the user's cache so that later runs only unpack
it, and what runs inside such a root: apt (with the host's network) and a program inside the stand-in's sandbox.

The archive is the one this machine's own apt sources name for Debian 12, else debootstrap's default; the packages
apt downloads into a root are kept in the cache too, so a later run installs without fetching them again.
"""

import fcntl
import glob
import os
import shutil
import subprocess
import tempfile
import time

SUITE = "bookworm"
CACHE = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache"),
                     "nimbo-reminders")
TARBALL = os.path.join(CACHE, f"debian-{SUITE}-minbase.tar.zst")
ARCHIVES = os.path.join(CACHE, f"debian-{SUITE}-apt-archives")
HERE = os.path.dirname(os.path.abspath(__file__))
IN_ROOT = os.path.join(HERE, "in_root")
# Writes without fsync: the root is thrown away after the test, and syncing each of a few hundred packages' files
# costs more than the rest of the install.
APT = ["apt-get", "-y", "-q", "-o", "Dpkg::Options::=--force-unsafe-io", "-o", "APT::Sandbox::User=root"]


def sources_mirror(paths=None):
    """The first URI that this machine's apt sources give for Debian 12's main archive, or None."""
    paths = paths or ["/etc/apt/sources.list", *sorted(glob.glob("/etc/apt/sources.list.d/*.list")),
                      *sorted(glob.glob("/etc/apt/sources.list.d/*.sources"))]
    for path in paths:
        try:
            with open(path) as f:
                text = f.read()
        except OSError:
            continue
        if path.endswith(".sources"):
            for stanza in text.split("\n\n"):
                fields = {}
                for line in stanza.splitlines():
                    if ":" in line and not line.startswith(("#", " ")):
                        key, value = line.split(":", 1)
                        fields[key.strip().lower()] = value.split()
                if ("deb" in fields.get("types", []) and SUITE in fields.get("suites", [])
                        and "main" in fields.get("components", []) and fields.get("enabled", ["yes"]) != ["no"]):
                    return fields["uris"][0]
        else:
            for line in text.splitlines():
                words = [w for w in line.split("#", 1)[0].split() if not w.startswith("[")]
                if len(words) >= 4 and words[0] == "deb" and words[2] == SUITE and "main" in words[3:]:
                    return words[1]
    return None


def run(argv, timeout=900, **kwargs):
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=timeout,
                            **kwargs)
    assert result.returncode == 0, f"{' '.join(argv)} failed ({result.returncode}):\n{result.stdout[-4000:]}"
    return result.stdout


def ensure_tarball():
    """Makes the cached root once; returns the seconds it took (0 when it was there)."""
    if os.path.exists(TARBALL):
        return 0.0
    started = time.monotonic()
    os.makedirs(CACHE, exist_ok=True)
    work = tempfile.mkdtemp(prefix="debootstrap-", dir=CACHE)
    try:
        root = os.path.join(work, "root")
        mirror = sources_mirror()
        # debootstrap writes the root's apt sources for the archive it used.
        run(["debootstrap", "--variant=minbase", SUITE, root] + ([mirror] if mirror else []), timeout=1800)
        # The lists of the archive, so that a run starts from them and only asks whether they changed.
        apt_in_root(root, ["update"])
        run(["tar", "--zstd", "--numeric-owner", "--xattrs", "-C", root, "-cf", TARBALL + ".tmp", "."])
        os.replace(TARBALL + ".tmp", TARBALL)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return time.monotonic() - started


def unpack(into):
    os.makedirs(into)
    run(["tar", "--zstd", "--numeric-owner", "--xattrs", "-C", into, "-xf", TARBALL])


def apt_in_root(root, args, timeout=900):
    """apt-get inside the root with the host's network; the downloaded packages stay in the cache, which one apt
    at a time uses (apt gives up at once on a cache that another one holds)."""
    os.makedirs(ARCHIVES, exist_ok=True)
    shutil.copyfile("/etc/resolv.conf", os.path.join(root, "etc/resolv.conf"))
    with open(os.path.join(CACHE, "apt-archives.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        return run([IN_ROOT, "--archives", ARCHIVES, root, "--", "/usr/bin/env", "DEBIAN_FRONTEND=noninteractive",
                    *APT, *args], timeout=timeout)


def dpkg_in_root(root, args):
    return run([IN_ROOT, root, "--", "/usr/bin/dpkg", *args])


def in_root(root, command, binds=()):
    """The argument vector that runs `command` in the root (from inside the sandbox: its hosts file and CA bundle
    are handed in), with each folder of `binds` at the same path inside."""
    argv = [IN_ROOT, "--sandbox-files"]
    for folder in binds:
        argv += ["--bind", folder]
    return argv + [root, "--", *command]
