"""Shared by the release commands: the bundle layout and the product's names."""
import json
import os
import sys

PACKAGE = "nimbo-reminders"
PRODUCT = "Nimbo Reminders"
APP_ID = "com.nimbo.reminders"
PROGRAM = "bin/" + PACKAGE
# The updater's download helper, beside the program: the program runs its HTTPS transfers in it.
FETCH_HELPER = "bin/" + PACKAGE + "-fetch"
MARKER = os.path.join("share", PACKAGE, "bundle.json")
ICON_SIZES = {"32x32": "32x32.png", "128x128": "128x128.png", "256x256": "128x128@2x.png"}
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def die(message):
    print(f"{os.path.basename(sys.argv[0])}: {message}", file=sys.stderr)
    sys.exit(1)


def read_marker(bundle):
    """The bundle's marker, checked against the layout the updater expects."""
    marker = os.path.join(bundle, MARKER)
    try:
        with open(marker, encoding="utf-8") as f:
            info = json.load(f)
    except (OSError, ValueError) as e:
        die(f"not a bundle: {bundle} ({e})")
    if info.get("program") != PROGRAM or not os.access(os.path.join(bundle, PROGRAM), os.X_OK):
        die(f"not a bundle: {bundle} (no executable {PROGRAM})")
    for key in ("version", "platform"):
        if not isinstance(info.get(key), str) or not info[key]:
            die(f"not a bundle: {marker} has no \"{key}\"")
    return info


def data_home():
    xdg = os.environ.get("XDG_DATA_HOME", "")
    return xdg if os.path.isabs(xdg) else os.path.join(os.path.expanduser("~"), ".local", "share")


def config_home():
    xdg = os.environ.get("XDG_CONFIG_HOME", "")
    return xdg if os.path.isabs(xdg) else os.path.join(os.path.expanduser("~"), ".config")


def install_root():
    """Where `install` puts the bundle: <data home>/nimbo-reminders/app. The updater swaps it in place."""
    return os.path.join(data_home(), PACKAGE, "app")
