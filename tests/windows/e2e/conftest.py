"""Fixtures of the Windows end-to-end tests: per test file one sandbox of the Linux suite (tests/e2e) and one Wine
prefix in it; per start of the program a Chromium behind the relay. The sandbox's stand-in service is shared by
the tests of a file, which therefore each start from what they set up themselves."""

import os
import shutil
import sys
import tempfile

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "e2e"))

from sandbox_session import Sandbox  # noqa: E402
from wine_session import Wine  # noqa: E402

ARTIFACTS = os.path.join(HERE, ".artifacts")
KEPT = (".stderr", ".log", ".err", ".jsonl")


@pytest.fixture(scope="module")
def workdir(request):
    folder = tempfile.mkdtemp(prefix="nimbo-win-e2e-")
    yield folder
    keep = os.path.join(ARTIFACTS, request.module.__name__)
    shutil.rmtree(keep, ignore_errors=True)
    for base, dirs, files in os.walk(folder):
        dirs[:] = [d for d in dirs if d not in ("prefix",) and not d.startswith("profile-")]
        for name in files:
            if name.endswith(KEPT):
                target = os.path.join(keep, os.path.relpath(os.path.join(base, name), folder))
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copy2(os.path.join(base, name), target)
    shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture(scope="module")
def sandbox(workdir):
    box = Sandbox(workdir, display=True)
    yield box
    box.stop()


@pytest.fixture(scope="module")
def wine(sandbox, workdir):
    session = Wine(sandbox, workdir)
    yield session
    session.stop()


@pytest.fixture
def start_app(wine, request):
    programs = []
    count = [0]

    def start(*args):
        count[0] += 1
        program = wine.start(f"{request.node.name}-{count[0]}", args)
        programs.append(program)
        return program
    yield start
    for program in reversed(programs):
        program.stop()
