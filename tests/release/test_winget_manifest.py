"""The winget manifest set that sign-and-publish --installer writes, read back as YAML and held against what the
manifest schemas (1.6.0) require of each of the three files, and against the installer that was published."""

import base64
import hashlib
import os
import re
import subprocess

import pytest
import yaml

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SIGN_AND_PUBLISH = os.path.join(ROOT, "tools", "release", "sign-and-publish")
IDENTIFIER = "Nimbo.NimboReminders"
VERSION = "2.0.8"
INSTALLER = f"nimbo-reminders-{VERSION}-windows-x86_64-setup.exe"
BASE_URL = "https://releases.nimbo.com/desktop/"

# What the 1.6.0 schemas require: the fields of each manifest type, and the rules those fields' values must meet.
REQUIRED = {
    "version": ["PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType", "ManifestVersion"],
    "installer": ["PackageIdentifier", "PackageVersion", "Installers", "ManifestType", "ManifestVersion"],
    "defaultLocale": ["PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher", "PackageName", "License",
                      "ShortDescription", "ManifestType", "ManifestVersion"],
}
# Each entry of Installers; InstallerType may stand at the root instead, for all of them.
REQUIRED_PER_INSTALLER = ["Architecture", "InstallerUrl", "InstallerSha256"]
PART = r'[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}'
RULES = {
    "PackageIdentifier": lambda v: re.fullmatch(rf"{PART}(\.{PART}){{1,7}}", v) and len(v) <= 128,
    "PackageVersion": lambda v: re.fullmatch(r'[^\\/:\*\?"<>\|\x01-\x1f]+', v) and len(v) <= 128,
    "ManifestVersion": lambda v: re.fullmatch(r"(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|"
                                              r"655[0-2][0-9]|6553[0-5])(\.(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|"
                                              r"6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])){2}", v),
    "DefaultLocale": lambda v: re.fullmatch(r"[a-zA-Z]{2,8}(-[a-zA-Z0-9]{1,8})*", v),
    "PackageLocale": lambda v: re.fullmatch(r"[a-zA-Z]{2,8}(-[a-zA-Z0-9]{1,8})*", v),
    "Publisher": lambda v: 2 <= len(v) <= 256,
    "PackageName": lambda v: 2 <= len(v) <= 256,
    "License": lambda v: 3 <= len(v) <= 512,
    "ShortDescription": lambda v: 3 <= len(v) <= 256,
    "ReleaseNotes": lambda v: 1 <= len(v) <= 10000,
    "Scope": lambda v: v in ("user", "machine"),
    "InstallerType": lambda v: v in ("msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix", "burn",
                                     "pwa", "portable"),
    "InstallModes": lambda v: set(v) <= {"interactive", "silent", "silentWithProgress"} and len(set(v)) == len(v),
    "UpgradeBehavior": lambda v: v in ("install", "uninstallPrevious", "deny"),
    "ReleaseDate": lambda v: re.fullmatch(r"\d{4}-\d{2}-\d{2}", v),
    "ProductCode": lambda v: 1 <= len(v) <= 255,
    "Architecture": lambda v: v in ("x86", "x64", "arm", "arm64", "neutral"),
    "InstallerUrl": lambda v: re.fullmatch(r"[Hh][Tt][Tt][Pp][Ss]?://.+", v) and len(v) <= 2048,
    "InstallerSha256": lambda v: re.fullmatch(r"[A-Fa-f0-9]{64}", v),
}


def check_fields(document, required, where):
    for key in required:
        assert key in document, f"{where}: the required field {key} is missing"
    for key, value in document.items():
        if key in RULES:
            assert isinstance(value, (str, list)) and RULES[key](value), f"{where}: {key} = {value!r}"


@pytest.fixture
def published(tmp_path):
    """A release published from an installer file with a throwaway minisign key; the winget folder it wrote."""
    subprocess.run(["minisign", "-G", "-W", "-p", tmp_path / "key.pub", "-s", tmp_path / "key.sec"], check=True,
                   stdout=subprocess.DEVNULL)
    installer = tmp_path / INSTALLER
    installer.write_bytes(b"MZ an installer's bytes \x00\x01\x02" * 100)
    pubkey = base64.b64encode((tmp_path / "key.pub").read_bytes()).decode()

    def publish(notes):
        subprocess.run([SIGN_AND_PUBLISH, "--installer", installer, "--secret-key", tmp_path / "key.sec",
                        "--pubkey", pubkey, "--out", tmp_path / "out", "--base-url", BASE_URL, "--notes", notes],
                       check=True, stdout=subprocess.DEVNULL)
        folder = tmp_path / "out" / "winget" / VERSION
        return {path.name: yaml.safe_load(path.read_text(encoding="utf-8")) for path in folder.iterdir()}
    publish.installer = installer
    return publish


def test_the_three_manifests_carry_what_winget_requires_and_the_published_installer(published):
    files = published("Faster start")
    assert sorted(files) == sorted([f"{IDENTIFIER}.yaml", f"{IDENTIFIER}.installer.yaml",
                                    f"{IDENTIFIER}.locale.en-US.yaml"])
    by_type = {document["ManifestType"]: document for document in files.values()}
    assert sorted(by_type) == sorted(REQUIRED)
    for kind, document in by_type.items():
        check_fields(document, REQUIRED[kind], kind)
        assert document["PackageIdentifier"] == IDENTIFIER and document["PackageVersion"] == VERSION
        assert document["ManifestVersion"] == "1.6.0"
    assert by_type["version"]["DefaultLocale"] == by_type["defaultLocale"]["PackageLocale"]

    installer_manifest = by_type["installer"]
    [entry] = installer_manifest["Installers"]
    check_fields(entry, REQUIRED_PER_INSTALLER, "Installers[0]")
    assert "InstallerType" in entry or "InstallerType" in installer_manifest
    assert entry["InstallerUrl"] == BASE_URL + INSTALLER
    assert entry["InstallerSha256"].lower() == hashlib.sha256(published.installer.read_bytes()).hexdigest()
    assert entry["Architecture"] == "x64"
    # The per-user installer: its switches and the uninstall entry it writes.
    assert installer_manifest["InstallerType"] == "nullsoft" and installer_manifest["Scope"] == "user"
    assert installer_manifest["InstallerSwitches"] == {"Silent": "/S", "SilentWithProgress": "/PASSIVE"}
    assert installer_manifest["ProductCode"] == "com.nimbo.reminders"

    locale = by_type["defaultLocale"]
    assert locale["Publisher"] == "Nimbo Reminders developers" and locale["PackageName"] == "Nimbo Reminders"
    assert locale["ReleaseNotes"] == "Faster start"


def test_release_notes_of_any_text_stay_one_value(published):
    """Notes are the release manager's free text: quotes, a colon, a line that looks like a field, a YAML tag."""
    notes = 'Fixed "sync": yes\nManifestType: version\n!!python/object:os.system\n- item #1'
    files = published(notes)
    locale = files[f"{IDENTIFIER}.locale.en-US.yaml"]
    assert locale["ReleaseNotes"] == notes
    assert locale["ManifestType"] == "defaultLocale"
