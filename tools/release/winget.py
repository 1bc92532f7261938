"""The winget manifest set of one Windows release (manifest schema 1.6.0, the multi-file form): a version
manifest, an installer manifest and the default-locale manifest, written by sign-and-publish --installer into
<out>/winget/<version>/ for submission to the package index.

Every text is written as a YAML double-quoted scalar (JSON's string syntax is a subset of it), so no value, however
it is spelled, can change the document's structure.
"""
import json
import os

from release_common import APP_ID, PRODUCT

MANIFEST_VERSION = "1.6.0"
PACKAGE_IDENTIFIER = "Nimbo.NimboReminders"
PUBLISHER = "Nimbo Reminders developers"
PUBLISHER_URL = "https://www.nimbo.com/"
LICENSE = "Proprietary"
SHORT_DESCRIPTION = "The Nimbo Reminders web app as a desktop program, with a tray icon and notifications."
DEFAULT_LOCALE = "en-US"
# tools/release/windows/installer.nsi: /S is silent and starts nothing; /PASSIVE shows progress only and starts the
# program when done. The uninstall entry it writes is named by the application id: that is the product code.
SILENT = "/S"
SILENT_WITH_PROGRESS = "/PASSIVE"


def _scalar(value):
    if isinstance(value, str):
        return json.dumps(value, ensure_ascii=False)
    return str(value)


def _document(fields):
    """A manifest from (key, value) pairs; a value may be a list of strings, a mapping of scalars or a list of
    mappings of scalars."""
    lines = []
    for key, value in fields:
        if isinstance(value, dict):
            lines.append(f"{key}:")
            lines += [f"  {k}: {_scalar(v)}" for k, v in value.items()]
        elif isinstance(value, list) and value and isinstance(value[0], dict):
            lines.append(f"{key}:")
            for item in value:
                first = True
                for k, v in item.items():
                    lines.append(f"{'- ' if first else '  '}{k}: {_scalar(v)}")
                    first = False
        elif isinstance(value, list):
            lines.append(f"{key}:")
            lines += [f"- {_scalar(v)}" for v in value]
        else:
            lines.append(f"{key}: {_scalar(value)}")
    return "\n".join(lines) + "\n"


def manifests(version, installer_url, installer_sha256, release_date, notes=""):
    """{file name: text} of the manifest set."""
    common = [("PackageIdentifier", PACKAGE_IDENTIFIER), ("PackageVersion", version)]
    version_manifest = common + [("DefaultLocale", DEFAULT_LOCALE), ("ManifestType", "version"),
                                 ("ManifestVersion", MANIFEST_VERSION)]
    installer_manifest = common + [
        ("InstallerType", "nullsoft"),
        ("Scope", "user"),
        ("InstallModes", ["interactive", "silent", "silentWithProgress"]),
        ("InstallerSwitches", {"Silent": SILENT, "SilentWithProgress": SILENT_WITH_PROGRESS}),
        ("UpgradeBehavior", "install"),
        ("ProductCode", APP_ID),
        ("ReleaseDate", release_date),
        ("Installers", [{"Architecture": "x64", "InstallerUrl": installer_url,
                         "InstallerSha256": installer_sha256.upper()}]),
        ("ManifestType", "installer"),
        ("ManifestVersion", MANIFEST_VERSION),
    ]
    locale_manifest = common + [
        ("PackageLocale", DEFAULT_LOCALE),
        ("Publisher", PUBLISHER),
        ("PublisherUrl", PUBLISHER_URL),
        ("PackageName", PRODUCT),
        ("License", LICENSE),
        ("ShortDescription", SHORT_DESCRIPTION),
    ]
    if notes:
        locale_manifest.append(("ReleaseNotes", notes))
    locale_manifest += [("ManifestType", "defaultLocale"), ("ManifestVersion", MANIFEST_VERSION)]
    return {
        f"{PACKAGE_IDENTIFIER}.yaml": _document(version_manifest),
        f"{PACKAGE_IDENTIFIER}.installer.yaml": _document(installer_manifest),
        f"{PACKAGE_IDENTIFIER}.locale.{DEFAULT_LOCALE}.yaml": _document(locale_manifest),
    }


def write(folder, texts):
    """Writes the set into `folder` (made if missing), replacing an earlier set of the same version."""
    os.makedirs(folder, exist_ok=True)
    for name, text in texts.items():
        tmp = os.path.join(folder, f".{name}.tmp")
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(tmp, 0o644)
        os.replace(tmp, os.path.join(folder, name))
