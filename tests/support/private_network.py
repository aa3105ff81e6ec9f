"""A network namespace of the calling process's own, and the settings file of a program started
in it: what the tests and the benchmarks that start the program share.

`enter()` moves the process into a new network namespace whose only interface is loopback, up,
and checks that it is there. Every process it starts from then on inherits that namespace, so
nothing they send can leave the machine, and the namespace vanishes with the last of them.
"""

import ctypes
import os
import shutil
import subprocess
from pathlib import Path

CLONE_NEWNET = 0x40000000

# Why the last enter() failed ("" when it did not).
last_error = ""


def _netns_inode():
    return os.stat("/proc/self/ns/net").st_ino


def enter():
    """True once this process is in a new network namespace with only loopback, up. False,
    with the reason in `last_error`, without root or the ip tool or when the kernel refuses;
    nothing is changed then."""
    global last_error
    last_error = ""
    if os.geteuid() != 0:
        last_error = "a network namespace needs root: run as root"
        return False
    if not shutil.which("ip"):
        last_error = "a network namespace needs the ip tool (iproute2)"
        return False
    before = _netns_inode()
    if ctypes.CDLL(None, use_errno=True).unshare(CLONE_NEWNET) != 0:
        last_error = f"cannot make a network namespace ({os.strerror(ctypes.get_errno())})"
        return False
    if _netns_inode() == before:
        last_error = "still in the machine's network namespace"
        return False
    if subprocess.run(["ip", "link", "set", "lo", "up"]).returncode != 0:
        last_error = "loopback cannot be brought up in the new namespace"
        return False
    links = subprocess.run(["ip", "-o", "link", "show"], capture_output=True,
                           text=True).stdout
    names = [line.split(":")[1].strip() for line in links.splitlines() if line.strip()]
    if names != ["lo"]:
        last_error = f"the new namespace has interfaces besides lo: {names}"
        return False
    return True


def ini_escape(value):
    """A settings value as a TS2.INI line holds it: backslash and control characters escaped."""
    out = []
    for ch in value:
        if ch == "\\":
            out.append("\\\\")
        elif ch in "\n\r\t":
            out.append({"\n": "\\n", "\r": "\\r", "\t": "\\t"}[ch])
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append(f"\\x{ord(ch):02X}")
        else:
            out.append(ch)
    return "".join(out)


def ini_text(settings):
    """The text of a TS2.INI holding `settings` (key -> value) in section [TSOS2]."""
    return "[TSOS2]\n" + "".join(f"{k}={ini_escape(str(v))}\n" for k, v in settings.items())


def write_settings(folder, settings):
    """Writes folder/TS2.INI holding `settings`; returns the folder."""
    Path(folder, "TS2.INI").write_text(ini_text(settings))
    return folder
