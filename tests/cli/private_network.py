"""A network namespace of the test process's own, so that nothing it starts reaches a network."""

import ctypes
import os
import shutil
import subprocess


def enter():
    """Moves this process (and what it starts) into a new network namespace with only
    loopback up. False, and nothing changed, without root or the ip tool."""
    if os.geteuid() != 0 or not shutil.which("ip"):
        return False
    if ctypes.CDLL(None, use_errno=True).unshare(0x40000000) != 0:  # CLONE_NEWNET
        return False
    return subprocess.run(["ip", "link", "set", "lo", "up"]).returncode == 0
