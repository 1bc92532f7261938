"""The Debian package as tools/release/deb makes it from this build: what it holds, what it depends on, lintian's
verdict, and the builds it refuses."""

import os
import shutil
import subprocess

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEB_TOOL = os.path.join(ROOT, "tools", "release", "deb")
BUILD = os.environ.get("NIMBO_BUILD_DIR") or os.path.join(ROOT, "build")
LIBEXEC = "./usr/libexec/nimbo-reminders/"


def make_deb(out, build=BUILD, *extra):
    return subprocess.run([DEB_TOOL, "--build", build, "--out", str(out), *extra],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


@pytest.fixture(scope="module")
def deb(tmp_path_factory):
    made = make_deb(tmp_path_factory.mktemp("deb"))
    assert made.returncode == 0, made.stderr
    return made.stdout.strip()


def deb_field(deb, name):
    return subprocess.run(["dpkg-deb", "--field", deb, name], stdout=subprocess.PIPE, text=True,
                          check=True).stdout.strip()


def test_lintian_reports_no_error_and_no_warning(deb):
    result = subprocess.run(["lintian", "--fail-on", "error,warning", "--display-level", ">=warning", deb],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    report = [line for line in result.stdout.splitlines() if "running with root privileges" not in line]
    assert (result.returncode, report) == (0, [])


def test_the_package_holds_the_program_beside_its_helper_and_marker(deb):
    listing = subprocess.run(["dpkg-deb", "--contents", deb], stdout=subprocess.PIPE, text=True,
                             check=True).stdout.splitlines()
    entries = {line.split()[5]: line for line in listing}
    for path in (LIBEXEC + "nimbo-reminders", LIBEXEC + "nimbo-reminders-fetch"):
        assert entries[path].startswith("-rwxr-xr-x root/root"), entries.get(path)
    # The helper must lie beside the program's real path: that is where the program looks for it.
    assert entries["./usr/bin/nimbo-reminders"].endswith("-> ../libexec/nimbo-reminders/nimbo-reminders")
    assert entries[LIBEXEC + "system-package.json"].startswith("-rw-r--r-- root/root")
    for path in ("./usr/share/applications/com.nimbo.reminders.desktop",
                 "./usr/share/metainfo/com.nimbo.reminders.metainfo.xml",
                 "./usr/share/icons/hicolor/256x256/apps/com.nimbo.reminders.png",
                 "./usr/share/man/man1/nimbo-reminders.1.gz", "./usr/share/doc/nimbo-reminders/copyright"):
        assert path in entries
    assert deb_field(deb, "Version") == os.environ["NIMBO_VERSION"]


def test_dependencies_come_from_the_programs_shared_libraries(deb):
    depends = [d.split()[0] for d in deb_field(deb, "Depends").split(", ")]
    # The web engine for the program, libcurl for its download helper: each found only in its own binary.
    for package in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libsodium23", "libcurl4", "libc6"):
        assert package in depends
    # And the one need no library shows: the CA bundle that both trust.
    assert "ca-certificates" in depends


def fake_build(folder, version, release="ON"):
    folder.mkdir()
    (folder / "CMakeCache.txt").write_text(f"NIMBO_VERSION:STRING={version}\nNIMBO_RELEASE_BUILD:BOOL={release}\n")
    for name in ("nimbo-reminders", "nimbo-reminders-fetch"):
        shutil.copy(os.path.join(BUILD, name), folder / name)
    return folder


def test_refuses_what_would_make_a_wrong_package(tmp_path):
    version = os.environ["NIMBO_VERSION"]
    no_helper = fake_build(tmp_path / "no-helper", version)
    (no_helper / "nimbo-reminders-fetch").unlink()
    cases = [
        (fake_build(tmp_path / "unlisted", "9.8.7"), (), "has no release entry for 9.8.7 first"),
        (fake_build(tmp_path / "development", version, "OFF"), (), "NIMBO_RELEASE_BUILD off"),
        (no_helper, (), "no program " + str(no_helper / "nimbo-reminders-fetch")),
        (tmp_path / "missing", (), "not a build folder"),
        (BUILD, ("--maintainer", "someone"), "the maintainer must read NAME <EMAIL>"),
    ]
    for build, extra, message in cases:
        out = tmp_path / ("out-" + os.path.basename(build))
        made = make_deb(out, str(build), *extra)
        assert made.returncode != 0 and message in made.stderr, (build, made.stderr)
        assert not out.exists() or not any(out.iterdir()), "a refused build leaves no package"
