"""The packages package.build made (TESSARINE_DEBS), taken apart the way dpkg would install
them, for the tests of this folder."""

import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

DEBS = Path(os.environ.get("TESSARINE_DEBS", ""))
# The build's version (the packages', --version's) and the project's (the release's).
VERSION = os.environ.get("TESSARINE_VERSION", "")
PROJECT_VERSION = os.environ.get("TESSARINE_PROJECT_VERSION", "")
SOURCE = Path(os.environ.get("TESSARINE_SOURCE") or Path(__file__).resolve().parents[2])
WITH_QT = os.environ.get("TESSARINE_WITH_QT", "1") == "1"
BUILD_BINARY = os.environ.get("TESSARINE_BIN")
NAMES = ["tessarine"] + (["tessarine-qt"] if WITH_QT else [])


def deb(name):
    """The package file of package `name`; fails when package.build did not make it."""
    path = DEBS / f"{name}_{VERSION}_{architecture()}.deb"
    if not path.is_file():
        raise AssertionError(f"no package {path.name} in {DEBS}: "
                             f"{sorted(p.name for p in DEBS.glob('*.deb'))}")
    return path


def architecture():
    return subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                          check=True).stdout.strip()


def module_dir():
    """Where the packages put the window modules, below a root: the program's own directory
    in the multiarch library directory."""
    multiarch = subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"],
                               capture_output=True, text=True, check=True).stdout.strip()
    return Path("usr") / "lib" / multiarch / "tessarine"


def fields(name):
    """The control fields of package `name`, as a dict."""
    out = subprocess.run(["dpkg-deb", "-f", str(deb(name))], capture_output=True, text=True,
                         check=True).stdout
    result, key = {}, None
    for line in out.splitlines():
        if line[:1] in (" ", "\t") and key:
            result[key] += "\n" + line.strip()
        else:
            key, _, value = line.partition(":")
            result[key] = value.strip()
    return result


def depends(name):
    """The package names in the Depends field of `name` ({name: version constraint})."""
    result = {}
    for item in fields(name).get("Depends", "").split(","):
        m = re.match(r"\s*([a-z0-9.+-]+)\s*(?:\((.*)\))?", item)
        if m:
            result[m.group(1)] = (m.group(2) or "").strip()
    return result


def unpack(names):
    """A new scratch root holding the given packages' files (dpkg-deb -x); removed by the
    caller with shutil.rmtree."""
    root = Path(tempfile.mkdtemp(prefix="tessarine-package-root-"))
    try:
        for name in names:
            subprocess.run(["dpkg-deb", "-x", str(deb(name)), str(root)], check=True)
    except BaseException:
        shutil.rmtree(root, True)
        raise
    return root
