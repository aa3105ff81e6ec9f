"""The front ends as modules: what `tessarine` loads and maps for each choice.

The desktop and the terminal window are modules beside the program (tessarine-qt.so,
tessarine-tty.so), loaded only when chosen. These tests run the real program and read its
/proc/PID/maps. The test process first moves into a network namespace of its own (only
loopback up) and every program broadcasts to 127.255.255.255, so nothing leaves the
machine.
"""

import fcntl
import os
import pty
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import private_network  # noqa: E402  (tests/support: shared with the benchmarks)

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
BINARY = Path(os.environ.get("TESSARINE_BIN") or REPO / "build" / "default" / "tessarine")
MODULES = {"qt": BINARY.parent / "tessarine-qt.so", "tty": BINARY.parent / "tessarine-tty.so"}
# Shared objects that are not modules of this program, built beside the test.
NO_ENTRY = os.environ.get("TESSARINE_TEST_NO_ENTRY")
OTHER_BUILD = os.environ.get("TESSARINE_TEST_OTHER_BUILD")
# The static libraries of the layer the program holds: the window system and the protocol.
LAYER_ARCHIVES = [p for p in (os.environ.get("TESSARINE_WINSYS_ARCHIVE"),
                              os.environ.get("TESSARINE_PROTOCOL_ARCHIVE")) if p]
SCALE = float(os.environ.get("TESSARINE_TIMEOUT_SCALE", "1"))

PORT = 8167
CHANNEL_JOIN = 0x34  # '4', the first byte of a ChannelJoin

# A mapped file of a toolkit, or one of the modules that bring them.
TOOLKIT = re.compile(r"/(libQt\d|libncurses|libtinfo|tessarine-(qt|tty)\.so)")

WHAT = {"qt": "desktop window", "tty": "terminal window"}
OTHER_UI = {"qt": "--ui=tty", "tty": "--ui=qt"}
# What to install: the desktop window is a package of its own, the terminal window's module
# comes with the program's.
REMEDY = {"qt": "the desktop window (the package tessarine-qt)",
          "tty": "the program with its terminal window (the package tessarine)"}


PRIVATE_NETWORK = False


def setUpModule():
    global PRIVATE_NETWORK
    PRIVATE_NETWORK = private_network.enter()


class ProgramTest(unittest.TestCase):
    def setUp(self):
        if not PRIVATE_NETWORK:
            self.skipTest("the module tests need root for a private network namespace")
        if not BINARY.exists():
            self.skipTest(f"the module tests need the program ({BINARY})")
        self.fresh_directory()

    def fresh_directory(self):
        """A working directory of its own with a TS2.INI, for the next program."""
        self.dir = Path(tempfile.mkdtemp(prefix="tessarine-modules-"))
        self.addCleanup(shutil.rmtree, self.dir, True)
        (self.dir / "TS2.INI").write_text(
            f"[TSOS2]\nNICKNAME=Moda\nUSHOW=0\nBCAST=127.255.255.255\nPORT={PORT}\n")

    def program_alone(self, modules=None):
        """A copy of the program in a directory of its own, beside the given module files
        ({"tessarine-qt.so": source path or bytes}), and nowhere else to find modules."""
        home = self.dir / "bin"
        home.mkdir()
        shutil.copy2(BINARY, home / "tessarine")
        for name, source in (modules or {}).items():
            if isinstance(source, bytes):
                (home / name).write_bytes(source)
            else:
                shutil.copy2(source, home / name)
        return home / "tessarine"

    def peer(self):
        """A socket on the chat port, as a peer opens it."""
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(s.close)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        s.bind(("0.0.0.0", PORT))
        return s

    def start(self, args, env=None, **kwargs):
        environment = {k: v for k, v in os.environ.items()
                       if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        environment.update(env or {})
        kwargs.setdefault("stdin", subprocess.PIPE)
        kwargs.setdefault("stdout", subprocess.PIPE)
        p = subprocess.Popen([str(a) for a in args], cwd=self.dir, env=environment,
                             stderr=subprocess.PIPE, **kwargs)
        self.addCleanup(self.reap, p)
        return p

    @staticmethod
    def reap(p):
        if p.poll() is None:
            p.kill()
        p.wait()
        for stream in (p.stdin, p.stdout, p.stderr):
            if stream:
                stream.close()

    def wait_joined(self, sock, p, timeout=10.0, drain=None):
        """Waits for the program's ChannelJoin of #Main: its start-up is done."""
        deadline = time.monotonic() + timeout * SCALE
        watched = [sock] + ([drain] if drain is not None else [])
        while time.monotonic() < deadline:
            ready, _, _ = select.select(watched, [], [], 0.1)
            if drain is not None and drain in ready:
                try:
                    os.read(drain, 65536)  # the terminal's output, so that it never blocks
                except OSError:
                    pass
            if sock in ready:
                data = sock.recv(4096)
                if data[:1] == bytes([CHANNEL_JOIN]) and b"#Main\0" in data:
                    return
            self.assertIsNone(p.poll(), "the program ended before it joined #Main")
        self.fail("no ChannelJoin of #Main came from the program")

    def mapped_files(self, p):
        """The files the running program maps."""
        with open(f"/proc/{p.pid}/maps") as f:
            files = {line.split(None, 5)[5].strip() for line in f if len(line.split()) >= 6}
        self.assertIsNone(p.poll(), "the program ended before its maps were read")
        return files

    def assert_maps_no_toolkit(self, files, program):
        # The program's own file is there: the maps were read from the right process.
        self.assertIn(str(Path(program).resolve()), files)
        self.assertEqual(sorted(f for f in files if TOOLKIT.search(f)), [])

    def finish(self, p, timeout=10.0):
        """Closes standard input (the headless program's end) and returns (status, stderr)."""
        p.stdin.close()
        status = p.wait(timeout=timeout * SCALE)
        return status, p.stderr.read().decode()


class HeadlessTest(ProgramTest):
    def test_headless_maps_no_toolkit_library_with_every_module_beside_it(self):
        for module in MODULES.values():
            if not module.exists():
                self.skipTest(f"the test needs the modules beside the program ({module})")
        p = self.start([BINARY, "--headless", "--script"])
        # Once the script's first line is answered the main window is set up and the loop
        # is idle. Transcript lines (the own arrival, heard back) may come before it.
        p.stdin.write(b"echo ready\n")
        p.stdin.flush()
        while (line := p.stdout.readline()) != b"ready\n":
            self.assertNotEqual(line, b"", "the program ended before it answered")
        self.assert_maps_no_toolkit(self.mapped_files(p), BINARY)
        status, errors = self.finish(p)
        self.assertEqual((status, errors), (0, ""))


class MissingModuleTest(ProgramTest):
    # What is next to the copied program in place of the chosen front end's module, and
    # what the line on standard error then says.
    CASES = [
        ("missing", None, r"is not installed \(no {file} in \S+ or {home}\); use {other} "
                          r"or --headless, or install {remedy}"),
        ("not a shared object", b"not a module\n",
         r"cannot be loaded \({home}/{file}: [^)]+\); use {other} or --headless, or "
         r"reinstall {remedy}"),
        ("a shared object without the entry", NO_ENTRY,
         r"cannot be loaded \({home}/{file} is not a front-end module of tessarine\); "
         r"use {other} or --headless, or reinstall {remedy}"),
        ("a module of another build", OTHER_BUILD,
         r"cannot be loaded \({home}/{file} is from tessarine 0\.0\.0\+git20200101\.000000\."
         r"0ther00, not from this program \(tessarine [0-9.]+(\+git[0-9]+\.[0-9]+\.[0-9a-f]+)?"
         r"\)\); use {other} or --headless, or reinstall {remedy}"),
    ]

    def test_explicit_choice_says_what_is_wrong_in_one_line_and_exits_2(self):
        for ui in ("qt", "tty"):
            for state, content, message in self.CASES:
                with self.subTest(ui=ui, state=state):
                    if content is None and state != "missing":
                        self.skipTest("the test's own shared objects are not built")
                    self.fresh_directory()
                    file = MODULES[ui].name
                    program = self.program_alone({file: content} if content else {})
                    expected = f"tessarine: the {WHAT[ui]} " + message.format(
                        file=re.escape(file), home=re.escape(str(program.parent)),
                        other=re.escape(OTHER_UI[ui]), remedy=re.escape(REMEDY[ui]))
                    # The value as part of the option or as the next argument.
                    for args in ([f"--ui={ui}"], ["--ui", ui]):
                        p = self.start([program, *args], env={"DISPLAY": ":99"})
                        out, err = p.communicate(timeout=10 * SCALE)
                        self.assertEqual(p.returncode, 2)
                        self.assertEqual(out, b"")
                        lines = err.decode().splitlines()
                        self.assertEqual(len(lines), 1, err)
                        self.assertRegex(lines[0], "^" + expected + "$")

    def test_a_desktop_window_that_cannot_open_is_also_a_notification(self):
        # The menu's launch has no terminal: standard error is not one, and a notification
        # tool on the PATH shows the line. This one writes down what it was asked to show.
        tools = self.dir / "tools"
        tools.mkdir()
        shown = self.dir / "shown"
        (tools / "notify-send").write_text(f'#!/bin/sh\nprintf "%s\\n" "$@" >{shown}\n')
        (tools / "notify-send").chmod(0o755)
        program = self.program_alone()
        p = self.start([program, "--ui=qt"],
                       env={"DISPLAY": ":99", "PATH": f"{tools}:{os.environ['PATH']}"})
        _, err = p.communicate(timeout=10 * SCALE)
        self.assertEqual(p.returncode, 2)
        line = err.decode().rstrip("\n")
        self.assertRegex(line, r"^tessarine: the desktop window is not installed")
        deadline = time.monotonic() + 10 * SCALE
        while not (shown.exists() and shown.read_text().endswith("\n")):
            self.assertLess(time.monotonic(), deadline, "no notification was shown")
            time.sleep(0.05)
        self.assertEqual(shown.read_text().splitlines(),
                         ["--app-name=Tessarine", "--icon=tessarine",
                          "Tessarine cannot open its window",
                          line.removeprefix("tessarine: ")])

    def test_desktop_window_without_a_display_says_so_and_never_joins(self):
        sock = self.peer()
        sock.settimeout(0.5)
        p = self.start([BINARY, "--ui=qt"], env={"QT_QPA_PLATFORM": ""})
        out, err = p.communicate(timeout=10 * SCALE)
        self.assertEqual((p.returncode, out), (2, b""))
        self.assertEqual(err.decode().splitlines(),
                         ["tessarine: the desktop window needs a display, and neither DISPLAY "
                          "nor WAYLAND_DISPLAY is set; use --ui=tty or --headless"])
        with self.assertRaises(socket.timeout):
            sock.recv(4096)


class AutomaticChoiceTest(ProgramTest):
    def test_display_without_a_usable_desktop_module_runs_headless(self):
        # DISPLAY names no server: a program that tried Qt would fail to start.
        for state, content in (("missing", None), ("not a shared object", b"junk\n"),
                               ("a module of another build", OTHER_BUILD)):
            with self.subTest(state=state):
                if state != "missing" and content is None:
                    self.skipTest("the test's own shared objects are not built")
                self.fresh_directory()
                program = self.program_alone({"tessarine-qt.so": content} if content else {})
                sock = self.peer()
                p = self.start([program], env={"DISPLAY": ":99"})
                self.wait_joined(sock, p)
                # A module refused after loading is unloaded again.
                self.assert_maps_no_toolkit(self.mapped_files(p), program)
                status, errors = self.finish(p)
                self.assertEqual(status, 0)
                lines = errors.splitlines()
                self.assertEqual(len(lines), 1, errors)
                self.assertRegex(lines[0], r"^tessarine: the desktop window (is not installed|"
                                           r"cannot be loaded) \(.+\); using the headless "
                                           r"mode instead$")

    def test_display_without_the_desktop_module_on_a_terminal_opens_the_terminal_window(self):
        if not MODULES["tty"].exists():
            self.skipTest("the test needs the terminal window's module")
        program = self.program_alone({"tessarine-tty.so": MODULES["tty"]})
        sock = self.peer()
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
        p = self.start([program], env={"DISPLAY": ":99", "TERM": "xterm", "LANG": "C.UTF-8"},
                       stdin=slave, stdout=slave)
        os.close(slave)
        self.wait_joined(sock, p, drain=master)
        files = self.mapped_files(p)
        self.assertIn(str(program.parent / "tessarine-tty.so"), files)
        self.assertEqual(sorted(f for f in files if re.search(r"/libQt\d", f)), [])
        os.write(master, b"\x11")  # Ctrl-Q closes the program
        deadline = time.monotonic() + 10 * SCALE
        while p.poll() is None and time.monotonic() < deadline:
            if select.select([master], [], [], 0.1)[0]:
                try:
                    os.read(master, 65536)
                except OSError:
                    break
        self.assertEqual(p.wait(timeout=10 * SCALE), 0)
        lines = p.stderr.read().decode().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], r"^tessarine: the desktop window is not installed \(.+\); "
                                   r"using the terminal window instead$")


class DesktopModuleTest(ProgramTest):
    def test_ui_qt_loads_the_module_and_closes_on_sigterm(self):
        if not MODULES["qt"].exists():
            self.skipTest("the test needs the desktop window's module")
        sock = self.peer()
        p = self.start([BINARY, "--ui=qt"], env={"QT_QPA_PLATFORM": "offscreen"},
                       stdin=subprocess.DEVNULL)
        self.wait_joined(sock, p, timeout=20)
        files = self.mapped_files(p)
        self.assertIn(str(MODULES["qt"].resolve()), files)
        self.assertTrue(any(re.search(r"/libQt6Widgets\.so", f) for f in files), files)
        self.assertFalse(any(re.search(r"/(libncurses|tessarine-tty\.so)", f) for f in files))
        p.send_signal(signal.SIGTERM)  # closes the window: the program says goodbye
        self.assertEqual(p.wait(timeout=10 * SCALE), 0)


def defined_and_undefined(path, dynamic=False):
    """The global symbols a file defines strongly (code and data) and those it leaves
    undefined, by nm."""
    args = ["nm", "-P"] + (["-D"] if dynamic else []) + [str(path)]
    out = subprocess.run(args, capture_output=True, text=True, check=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) < 2 or fields[0].endswith(":"):
            continue  # an archive member's header
        name, kind = fields[0], fields[1]
        if kind in "TDBR":
            defined.add(name)
        elif kind == "U":
            undefined.add(name)
    return defined, undefined


@unittest.skipUnless(shutil.which("nm") and LAYER_ARCHIVES, "needs nm and the layer's archives")
class OneLayerTest(unittest.TestCase):
    def test_modules_use_the_programs_layer_and_hold_no_copy_of_it(self):
        layer = set()
        for archive in LAYER_ARCHIVES:
            layer |= defined_and_undefined(archive)[0]
        exported, _ = defined_and_undefined(BINARY, dynamic=True)
        built = [m for m in MODULES.values() if m.exists()]
        if not built:
            self.skipTest("no module is built")
        for module in built:
            with self.subTest(module=module.name):
                defined, undefined = defined_and_undefined(module)
                self.assertEqual(sorted(defined & layer), [])
                used = undefined & layer
                self.assertTrue(used, "the module calls nothing of the layer")
                self.assertEqual(sorted(used - exported), [])


if __name__ == "__main__":
    unittest.main()
