"""The packages as a user installs them: unpacked into a scratch root, the program found
there starts, finds its modules, reads its profile and chats.

The test process moves into a network namespace of its own (loopback up only) before it
starts anything that may send, and every program it starts broadcasts to 127.255.255.255;
without root, the tests that run the chat skip.
"""

import ctypes
import fcntl
import gzip
import os
import pty
import queue
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import termios
import threading
import time
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import packages

SCALE = float(os.environ.get("TESSARINE_TIMEOUT_SCALE", "1"))
PORT = 8167
CHANNEL_JOIN = 0x34  # '4', the first byte of a ChannelJoin
COMMANDS = ["/who", "/port", "/tnew", "/tadd", "/info", "/joinc", "/leavec", "/joinp",
            "/leavep", "/me"]

ROOT = None  # every package unpacked
PRIVATE_NETWORK = False


def setUpModule():
    global ROOT, PRIVATE_NETWORK
    ROOT = packages.unpack(packages.NAMES)
    if os.geteuid() == 0 and shutil.which("ip"):
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.unshare(0x40000000) == 0:  # CLONE_NEWNET
            PRIVATE_NETWORK = subprocess.run(["ip", "link", "set", "lo", "up"]).returncode == 0


def tearDownModule():
    shutil.rmtree(ROOT, True)


def program(root=None):
    return (root or ROOT) / "usr" / "bin" / "tessarine"


def environment(**extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME")}
    env.update(extra)
    return env


def manual_source(page):
    """The roff text of manual page `page`, with its escaped minus signs as plain ones."""
    path = ROOT / "usr" / "share" / "man" / "man1" / f"{page}.1.gz"
    with gzip.open(path, "rt") as f:
        return f.read().replace("\\-", "-")


def rendered_manual(page):
    """The manual page `page` (name.1.gz in the root) as man shows it, and its warnings."""
    path = ROOT / "usr" / "share" / "man" / "man1" / f"{page}.1.gz"
    r = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", str(path)],
                       capture_output=True, text=True,
                       env=environment(MANWIDTH="80", LC_ALL="C.UTF-8"))
    return r.returncode, re.sub(r".\x08", "", r.stdout), r.stderr


class ControlFieldsTest(unittest.TestCase):
    def test_both_packages_carry_the_projects_version(self):
        for name in packages.NAMES:
            self.assertEqual(packages.fields(name)["Version"], packages.VERSION, name)

    def test_the_program_needs_no_qt_and_the_desktop_window_needs_qt_and_this_program(self):
        main = packages.depends("tessarine")
        self.assertIn("libc6", main)
        self.assertIn("libncursesw6", main)  # the terminal window's module is in it
        self.assertEqual([d for d in main if "qt" in d], [])
        if not packages.WITH_QT:
            self.skipTest("built without the desktop window")
        qt = packages.depends("tessarine-qt")
        self.assertEqual(qt.get("tessarine"), f"= {packages.VERSION}")
        self.assertIn("libqt6widgets6", qt)


class FilesTest(unittest.TestCase):
    def test_manual_pages_render_without_warnings_and_name_the_version(self):
        for page in ("tessarine", "tessarine-wire"):
            with self.subTest(page=page):
                status, text, warnings = rendered_manual(page)
                self.assertEqual((status, warnings), (0, ""))
                self.assertIn(f"tessarine {packages.PROJECT_VERSION}", text)
                for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES"):
                    self.assertRegex(text, rf"(?m)^{section}$")

    def test_desktop_entry_starts_the_desktop_window_with_its_profile_and_names_its_icon(self):
        if not packages.WITH_QT:
            self.skipTest("built without the desktop window")
        (path,) = (ROOT / "usr" / "share" / "applications").glob("*.desktop")
        keys = dict(line.split("=", 1) for line in path.read_text().splitlines() if "=" in line)
        command = keys["Exec"].split()
        self.assertTrue(os.access(ROOT / "usr" / "bin" / command[0], os.X_OK), command)
        # The desktop window and nothing else: never the headless mode instead.
        self.assertEqual(command[1:], ["--ui=qt", "--profile"])
        self.assertEqual(keys["StartupNotify"], "true")
        self.assertIn("Qt", keys["Categories"].split(";"))
        icons = ROOT / "usr" / "share" / "icons" / "hicolor"
        self.assertTrue((icons / "scalable" / "apps" / f"{keys['Icon']}.svg").is_file())
        for size in (16, 32, 48, 64, 128):
            with self.subTest(size=size):
                picture = (icons / f"{size}x{size}" / "apps" / f"{keys['Icon']}.png").read_bytes()
                self.assertEqual(picture[:8], b"\x89PNG\r\n\x1a\n")
                self.assertEqual(struct.unpack(">II", picture[16:24]), (size, size))

    def test_appstream_entry_names_the_desktop_entry_after_itself_and_this_release(self):
        if not packages.WITH_QT:
            self.skipTest("built without the desktop window")
        (path,) = (ROOT / "usr" / "share" / "metainfo").glob("*.metainfo.xml")
        component = ElementTree.parse(path).getroot()
        identity = component.findtext("id")
        self.assertEqual(path.name, identity + ".metainfo.xml")
        launchable = component.findtext("launchable[@type='desktop-id']")
        self.assertEqual(launchable, identity + ".desktop")
        self.assertTrue((ROOT / "usr" / "share" / "applications" / launchable).is_file())
        self.assertEqual([r.get("version") for r in component.iter("release")],
                         [packages.PROJECT_VERSION])
        self.assertTrue(component.findtext("developer_name"))
        urls = {url.get("type"): url.text for url in component.iter("url")}
        self.assertRegex(urls.get("homepage", ""), r"^https://")
        self.assertRegex(urls.get("bugtracker", ""), r"^https://")

    def test_bash_completion_is_where_bash_completion_loads_it_for_each_command(self):
        for command in ("tessarine", "tessarine-wire"):
            with self.subTest(command=command):
                path = ROOT / "usr" / "share" / "bash-completion" / "completions" / command
                r = subprocess.run(["bash", "--norc", "--noprofile", "-c",
                                    f'source "$1" && complete -p {command}', "bash", str(path)],
                                   capture_output=True, text=True)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertRegex(r.stdout, rf"^complete -F \S+ {command}\n$")

    def test_every_package_has_its_copyright_and_changelog(self):
        for name in packages.NAMES:
            doc = ROOT / "usr" / "share" / "doc" / name
            self.assertTrue((doc / "copyright").is_file(), name)
            with gzip.open(doc / "changelog.gz", "rt") as f:
                self.assertTrue(f.readline().startswith(f"tessarine ({packages.VERSION})"))


class CommandLineTest(unittest.TestCase):
    def run_program(self, *args):
        return subprocess.run([str(program()), *args], capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, env=environment(), timeout=10 * SCALE)

    def test_version_is_the_packages(self):
        r = self.run_program("--version")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertEqual(r.stdout, f"tessarine {packages.VERSION}\n")
        # The program packaged is the one built.
        if packages.BUILD_BINARY:
            built = subprocess.run([packages.BUILD_BINARY, "--version"], capture_output=True,
                                   text=True)
            self.assertEqual(r.stdout, built.stdout)

    def test_help_lists_the_commands_and_every_option_is_in_the_manual(self):
        r = self.run_program("--help")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        for command in COMMANDS:
            self.assertRegex(r.stdout, rf"(?m)^  .*{command}\b", command)
        self.assertIn("man tessarine", r.stdout)
        manual = manual_source("tessarine")
        options = set(re.findall(r"--[a-z]+(?:=[a-z]+)?", r.stdout))
        self.assertTrue({"--profile", "--port", "--nick", "--ui=tty"} <= options, options)
        for option in sorted(options):
            self.assertIn(option, manual, f"{option} is not in the manual")
        for command in COMMANDS:
            self.assertIn(command, manual)

    def test_packaged_wire_tool_decodes_a_datagram(self):
        r = subprocess.run([str(ROOT / "usr" / "bin" / "tessarine-wire"), "decode"],
                           input="30 61 6E 6E 61 00\n", capture_output=True, text=True,
                           timeout=10 * SCALE)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertEqual(r.stdout, '{"result":0,"code":48,"type":"WhoRequest",'
                                   '"fields":{"From":"anna"}}\n')

    def test_without_the_desktop_package_the_program_says_where_it_looked(self):
        alone = packages.unpack(["tessarine"])
        self.addCleanup(shutil.rmtree, alone, True)
        r = subprocess.run([str(program(alone)), "--ui=qt"], capture_output=True, text=True,
                           stdin=subprocess.DEVNULL, env=environment(DISPLAY=":99"),
                           timeout=10 * SCALE)
        self.assertEqual(r.returncode, 2)
        self.assertIn(f"no tessarine-qt.so in {alone / packages.module_dir()} or {alone}/usr/bin",
                      r.stderr)
        self.assertIn("install the desktop window (the package tessarine-qt)", r.stderr)


class Lines:
    """The lines of a pipe, read by a thread so that a wait can end."""

    def __init__(self, pipe):
        self.queue = queue.Queue()
        self.seen = []
        threading.Thread(target=self.pump, args=(pipe,), daemon=True).start()

    def pump(self, pipe):
        for line in iter(pipe.readline, b""):
            self.queue.put(line.decode("utf-8", "replace").rstrip("\n"))
        self.queue.put(None)

    def expect(self, text, timeout=10.0):
        deadline = time.monotonic() + timeout * SCALE
        while True:
            try:
                line = self.queue.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise AssertionError(f"no line with {text!r}; seen: {self.seen}") from None
            if line is None:
                raise AssertionError(f"output ended without {text!r}; seen: {self.seen}")
            self.seen.append(line)
            if text in line:
                return line


class ChatTest(unittest.TestCase):
    def setUp(self):
        if not PRIVATE_NETWORK:
            self.skipTest("the packaged program's chat needs root for a private network")
        self.dir = Path(tempfile.mkdtemp(prefix="tessarine-package-chat-"))
        self.addCleanup(shutil.rmtree, self.dir, True)

    def profile(self, nick, **settings):
        folder = self.dir / nick
        folder.mkdir()
        values = {"NICKNAME": nick, "USHOW": "0", "BCAST": "127.255.255.255",
                  "PORT": str(PORT), **settings}
        (folder / "TS2.INI").write_text(
            "[TSOS2]\n" + "".join(f"{k}={v}\n" for k, v in values.items()))
        return folder

    def start(self, args, **kwargs):
        kwargs.setdefault("stdin", subprocess.PIPE)
        kwargs.setdefault("stdout", subprocess.PIPE)
        kwargs.setdefault("env", environment())
        p = subprocess.Popen([str(program()), *args], cwd=self.dir, stderr=subprocess.PIPE,
                             **kwargs)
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

    def peer(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(s.close)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("0.0.0.0", PORT))
        return s

    def wait_joined(self, sock, p, drain=None):
        """Waits for a ChannelJoin of #Main: the program's start-up is done."""
        deadline = time.monotonic() + 20 * SCALE
        while time.monotonic() < deadline:
            watched = [sock] + ([drain] if drain is not None else [])
            ready, _, _ = select.select(watched, [], [], 0.1)
            if drain in ready:
                try:
                    os.read(drain, 65536)  # the terminal's output, so that it never blocks
                except OSError:
                    pass
            if sock in ready:
                data = sock.recv(4096)
                if data[:1] == bytes([CHANNEL_JOIN]) and b"#Main\0" in data:
                    return
            self.assertIsNone(p.poll(), "the program ended before it joined #Main")
        self.fail("no ChannelJoin of #Main came from the packaged program")

    def test_two_packaged_programs_chat_headless_each_with_its_profile(self):
        bob_profile = self.profile("Bob", LOG="1")
        bob = self.start(["--headless", "--profile", str(bob_profile)])
        bob_out = Lines(bob.stdout)
        bob_out.expect("Bob enters the chat.")
        anna = self.start(["--headless", "--profile", str(self.profile("Anna"))])
        anna_out = Lines(anna.stdout)
        bob_out.expect("Anna enters the chat.")
        anna.stdin.write(b"hello from the package\n")
        anna.stdin.flush()
        bob_out.expect("<Anna>: hello from the package")
        bob.stdin.write(b"hello back\n")
        bob.stdin.flush()
        anna_out.expect("<Bob>: hello back")
        for p in (anna, bob):
            p.stdin.close()
            self.assertEqual(p.wait(timeout=10 * SCALE), 0, p.stderr.read().decode())
        log = (bob_profile / "chatlog.txt").read_bytes().decode("cp866")
        self.assertIn("<Anna>: hello from the package", log)
        self.assertEqual(sorted(os.listdir(self.dir)), ["Anna", "Bob"])

    def test_packaged_desktop_window_loads_and_closes_in_order(self):
        if not packages.WITH_QT:
            self.skipTest("built without the desktop window")
        sock = self.peer()
        p = self.start(["--ui=qt", "--profile", str(self.profile("Desk"))],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       env=environment(QT_QPA_PLATFORM="offscreen"))
        self.wait_joined(sock, p)
        with open(f"/proc/{p.pid}/maps") as f:
            self.assertIn(str(ROOT / packages.module_dir() / "tessarine-qt.so"), f.read())
        p.send_signal(signal.SIGTERM)
        self.assertEqual(p.wait(timeout=10 * SCALE), 0, p.stderr.read().decode())

    def test_packaged_terminal_window_loads_and_closes_on_ctrl_q(self):
        sock = self.peer()
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
        p = self.start(["--ui=tty", "--profile", str(self.profile("Term"))], stdin=slave,
                       stdout=slave, env=environment(TERM="xterm", LANG="C.UTF-8"))
        os.close(slave)
        self.wait_joined(sock, p, drain=master)
        with open(f"/proc/{p.pid}/maps") as f:
            self.assertIn(str(ROOT / packages.module_dir() / "tessarine-tty.so"), f.read())
        os.write(master, b"\x11")  # Ctrl-Q closes the program
        deadline = time.monotonic() + 10 * SCALE
        while p.poll() is None and time.monotonic() < deadline:
            if select.select([master], [], [], 0.1)[0]:
                try:
                    os.read(master, 65536)
                except OSError:
                    break
        self.assertEqual(p.wait(timeout=10 * SCALE), 0, p.stderr.read().decode())


if __name__ == "__main__":
    unittest.main()
