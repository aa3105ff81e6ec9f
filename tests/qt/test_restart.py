"""The desktop window closed and opened again, as a user restarts the program: on an X server
of the test's own (Xvfb) with a window manager (openbox), the program itself started and
closed again and again, its window measured through the X server (xdotool). The program runs
in a network namespace of its own (only its loopback, broadcasting to 127.255.255.255)."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

BINARY = os.environ.get("TESSARINE_BIN") or str(
    Path(__file__).resolve().parents[2] / "build" / "default" / "tessarine")
SCALE = float(os.environ.get("TESSARINE_TIMEOUT_SCALE", "1"))

needs_desktop = unittest.skipUnless(
    os.geteuid() == 0 and all(shutil.which(p) for p in ("Xvfb", "openbox", "xdotool", "unshare"))
    and os.path.exists(BINARY),
    "the desktop tests need root (network namespaces), Xvfb, openbox, xdotool and the program")


class Desktop:
    """Xvfb with openbox on it, for one test, in a network namespace of its own that the
    programs on it share (their X connections as well as their chat)."""

    def __init__(self, test):
        self.dir = Path(tempfile.mkdtemp(prefix="tessarine-desktop-"))
        test.addCleanup(shutil.rmtree, self.dir, True)
        holder = subprocess.Popen(["unshare", "-n", "sh", "-c", "ip link set lo up && exec sleep 600"])
        test.addCleanup(self._end, holder)
        self.inside = ["nsenter", "-t", str(holder.pid), "-n", "--"]
        wait_for(lambda: os.readlink(f"/proc/{holder.pid}/ns/net") != os.readlink("/proc/self/ns/net"),
                 5, "the network namespace")
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(
            [*self.inside, "Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        test.addCleanup(self._end, self.xvfb)
        with os.fdopen(read) as f:
            self.display = ":" + f.readline().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        ready = self.dir / "wm-ready"
        wm = subprocess.Popen([*self.inside, "openbox", "--sm-disable", "--startup", f"touch {ready}"],
                              env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        test.addCleanup(self._end, wm)
        wait_for(ready.exists, 10, "openbox to start")

    @staticmethod
    def _end(process):
        process.terminate()
        process.wait(10)

    def xdotool(self, *args):
        return subprocess.run([*self.inside, "xdotool", *args], env=self.env, capture_output=True, text=True,
                              timeout=10 * SCALE).stdout


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds * SCALE
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"waited in vain for {what}")
        time.sleep(0.05)


class Program:
    """The program with its desktop window, in a profile folder of its own."""

    def __init__(self, desktop, folder):
        self.desktop = desktop
        self.process = subprocess.Popen(
            [*desktop.inside, BINARY, "--ui=qt"],
            cwd=folder, env=desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = None
        wait_for(self._find, 15, "the main window")

    def _find(self):
        found = self.desktop.xdotool("search", "--onlyvisible", "--name", "^Tester - Tessarine")
        self.window = found.split()[0] if found.split() else None
        return self.window is not None

    def geometry(self):
        """Where the window is, once it stayed there for a second: x, y, width, height."""
        last, since = None, time.monotonic()
        deadline = since + 15 * SCALE
        while True:
            shell = self.desktop.xdotool("getwindowgeometry", "--shell", self.window)
            values = dict(line.split("=", 1) for line in shell.split() if "=" in line)
            now = tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT")) if values else None
            if now != last:
                last, since = now, time.monotonic()
            elif now and time.monotonic() - since > 1.0:
                return now
            if time.monotonic() > deadline:
                raise AssertionError("the window never came to rest")
            time.sleep(0.05)

    def close(self):
        """As the window's close button does (a signal sends it WM_CLOSE)."""
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(15 * SCALE)
        return self.process.returncode


@needs_desktop
class Restart(unittest.TestCase):
    def test_a_window_closed_and_opened_again_keeps_its_place_and_size_to_the_pixel(self):
        cases = {"without conversation windows": "",
                 "with conversation windows as tabs": "CONVWIN=1\nCHANNELS=#tea\n"}
        desktop = Desktop(self)
        for name, settings in cases.items():
            with self.subTest(name):
                folder = desktop.dir / name.replace(" ", "-")
                folder.mkdir()
                (folder / "TS2.INI").write_text(
                    "[TSOS2]\nNICKNAME=Tester\nUSHOW=0\nBCAST=127.255.255.255\n"
                    f"PORT={21000 + os.getpid() % 20000}\nWINPOS=40 60 420 300\n" + settings)
                # The user puts the window elsewhere, at another size. (A window left alone
                # comes back too, but a start under a heavy load may still be framed a border
                # and a title bar off by the window manager: not asserted here.)
                program = Program(desktop, folder)
                program.geometry()
                desktop.xdotool("windowsize", program.window, "641", "517")
                desktop.xdotool("windowmove", program.window, "203", "117")
                closed = program.geometry()
                self.assertEqual(program.close(), 0)
                places = []
                for _ in range(5):
                    program = Program(desktop, folder)
                    places.append(program.geometry())
                    self.assertEqual(program.close(), 0)
                self.assertEqual(places, [closed] * 5, (folder / "TS2.INI").read_text())


if __name__ == "__main__":
    unittest.main()
