#!/usr/bin/python3
"""Signs Windows programs with an Authenticode signature (osslsigncode, Debian's package of that name), so that
Windows names the publisher instead of warning about an unknown one. tools/release/windows-installer uses it for
the program, the uninstaller and the installer; it also runs alone:

    tools/release/authenticode.py sign FILE     signs FILE in place

The certificate is a release setting, never part of the repository, given in the environment:
    NIMBO_SIGN_PKCS12         the PKCS#12 file (.p12/.pfx) with the certificate, its chain and the private key
    NIMBO_SIGN_PASSWORD       its password (may be empty); handed to osslsigncode in a private file, never on a
                              command line, where any user of the machine could read it, and never printed
    NIMBO_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamping service (optional): with it the signature stays valid after
                              the certificate expires
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from release_common import PRODUCT, REPO, die  # noqa: E402

PROJECT_URL = "https://www.nimbo.com/"
SETTINGS = ("NIMBO_SIGN_PKCS12", "NIMBO_SIGN_PASSWORD", "NIMBO_SIGN_TIMESTAMP_URL")


def settings(env=os.environ):
    """The signing settings from the environment; dies when the certificate is missing, unreadable or kept inside
    the checkout."""
    pkcs12 = env.get("NIMBO_SIGN_PKCS12", "")
    if not pkcs12:
        die("NIMBO_SIGN_PKCS12 is not set: give the signing certificate (a PKCS#12 file) in the environment")
    pkcs12 = os.path.realpath(pkcs12)
    if pkcs12.startswith(os.path.realpath(REPO) + os.sep):
        die("the signing certificate is inside the repository: keep it elsewhere")
    if not os.path.isfile(pkcs12) or not os.access(pkcs12, os.R_OK):
        die(f"cannot read the signing certificate {pkcs12}")
    timestamp = env.get("NIMBO_SIGN_TIMESTAMP_URL", "")
    if timestamp and not timestamp.startswith(("http://", "https://")):
        die("NIMBO_SIGN_TIMESTAMP_URL must be an http or https URL")
    return {"pkcs12": pkcs12, "password": env.get("NIMBO_SIGN_PASSWORD", ""), "timestamp": timestamp}


def sign(path, config):
    """Signs `path` in place (SHA-256, the product's name and web site in the signature)."""
    path = os.path.abspath(path)
    if not os.path.isfile(path):
        die(f"no file {path}")
    with tempfile.TemporaryDirectory(prefix="authenticode-") as private:
        os.chmod(private, 0o700)
        password_file = os.path.join(private, "password")
        fd = os.open(password_file, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(config["password"])
        signed = os.path.join(private, "signed" + os.path.splitext(path)[1])
        argv = ["osslsigncode", "sign", "-pkcs12", config["pkcs12"], "-readpass", password_file, "-h", "sha256",
                "-n", PRODUCT, "-i", PROJECT_URL, "-in", path, "-out", signed]
        if config["timestamp"]:
            argv += ["-ts", config["timestamp"]]
        try:
            result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        except FileNotFoundError:
            die("osslsigncode is missing: run tools/bootstrap --windows")
        if result.returncode != 0:
            # osslsigncode's own words name files and OpenSSL's reasons, never the password.
            die(f"osslsigncode could not sign {path}: {result.stdout.strip()}")
        mode = os.stat(path).st_mode & 0o777
        os.chmod(signed, mode)
        # Replaced in one step: a failed signing leaves the unsigned file, never half a file.
        tmp = path + ".signing"
        with open(signed, "rb") as source, open(tmp, "wb") as target:
            target.write(source.read())
        os.chmod(tmp, mode)
        os.replace(tmp, path)


def main():
    if len(sys.argv) != 3 or sys.argv[1] != "sign":
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    sign(sys.argv[2], settings())


if __name__ == "__main__":
    main()
