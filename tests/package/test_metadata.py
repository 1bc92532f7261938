"""The desktop entry and the AppStream metainfo as Debian's own validators read them: software centres and menus
drop or misplace what fails there."""

import os
import subprocess
import xml.etree.ElementTree as ElementTree

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PACKAGING = os.path.join(ROOT, "app", "packaging")
APP_ID = "com.nimbo.reminders"
DESKTOP = os.path.join(PACKAGING, APP_ID + ".desktop")
METAINFO = os.path.join(PACKAGING, APP_ID + ".metainfo.xml")


def validate(argv):
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def test_appstream_finds_nothing_to_report():
    # --strict fails on every issue but the pedantic ones: errors, warnings and infos alike.
    result = validate(["appstreamcli", "validate", "--no-net", "--strict", "--explain", METAINFO])
    assert result.returncode == 0, result.stdout


def test_the_desktop_entry_passes_without_a_hint():
    # Hints (two main categories, say) still exit with 0: only an empty report is clean.
    result = validate(["desktop-file-validate", DESKTOP])
    assert (result.returncode, result.stdout) == (0, "")


def test_the_metainfo_names_the_entry_and_dates_the_version_being_built():
    component = ElementTree.parse(METAINFO).getroot()
    assert component.findtext("id") == APP_ID
    assert component.findtext("launchable[@type='desktop-id']") == os.path.basename(DESKTOP)
    releases = component.findall("releases/release")
    # The project's version is the newest release listed, with its day: software centres show that entry as the
    # installed one, and the Debian package's changelog is made from the list.
    assert releases and releases[0].get("version") == os.environ["NIMBO_VERSION"], \
        f"add a <release> for {os.environ['NIMBO_VERSION']} at the top of {os.path.relpath(METAINFO, ROOT)}"
    for release in releases:
        assert len(release.get("date", "")) == 10, f"release {release.get('version')} has no date"
