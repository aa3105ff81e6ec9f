"""Where the program keeps its files, and the port for one run, as a user starts it.

`--profile DIR` keeps TS2.INI and chatlog.txt in DIR, `--profile` alone in the user's
configuration folder, and `--port N` chats on N without storing it. The test process
first moves into a network namespace of its own (only loopback up), so nothing it starts
reaches a network; the programs broadcast to 127.255.255.255 where a TS2.INI is given.
"""

import os
import select
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import private_network  # noqa: E402  (tests/support: shared with the benchmarks)

HERE = Path(__file__).resolve().parent
BINARY = Path(os.environ.get("TESSARINE_BIN") or HERE.parents[1] / "build" / "default" / "tessarine")
SCALE = float(os.environ.get("TESSARINE_TIMEOUT_SCALE", "1"))
CHANNEL_JOIN = 0x34  # '4', the first byte of a ChannelJoin

PRIVATE_NETWORK = False


def setUpModule():
    global PRIVATE_NETWORK
    PRIVATE_NETWORK = private_network.enter()


class ProfileTest(unittest.TestCase):
    def setUp(self):
        if not PRIVATE_NETWORK:
            self.skipTest("the profile tests need root for a private network namespace")
        if not BINARY.exists():
            self.skipTest(f"the profile tests need the program ({BINARY})")
        self.dir = Path(tempfile.mkdtemp(prefix="tessarine-profile-"))
        self.addCleanup(shutil.rmtree, self.dir, True)
        # Where the program is started: nothing of it may land here when a profile is used.
        self.cwd = self.dir / "cwd"
        self.cwd.mkdir()

    def run_program(self, args, lines=(), until=None, env=None):
        """Runs the program headless in self.cwd, types `lines`, waits for a line of
        standard output containing `until` (if given), ends its input; (status, out, err)."""
        environment = {k: v for k, v in os.environ.items()
                       if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME")}
        environment.update(env or {})
        p = subprocess.Popen([str(BINARY), "--headless", *args], cwd=self.cwd, env=environment,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        self.addCleanup(self.reap, p)
        out = b""
        for line in lines:
            p.stdin.write(line.encode() + b"\n")
            p.stdin.flush()
        deadline = time.monotonic() + 10 * SCALE
        while until is not None and until.encode() not in out:
            self.assertLess(time.monotonic(), deadline, f"no {until!r} in {out!r}")
            if select.select([p.stdout], [], [], 0.1)[0]:
                chunk = os.read(p.stdout.fileno(), 65536)
                self.assertNotEqual(chunk, b"", f"output ended without {until!r}: {out!r}")
                out += chunk
        # communicate() ends the input: the headless program's end.
        rest, err = p.communicate(timeout=10 * SCALE)
        return p.returncode, (out + rest).decode(), err.decode()

    @staticmethod
    def reap(p):
        if p.poll() is None:
            p.kill()
            p.wait()
        for stream in (p.stdin, p.stdout, p.stderr):
            stream.close()

    def assert_nothing_in_cwd(self):
        self.assertEqual(sorted(os.listdir(self.cwd)), [])

    def test_profile_folder_holds_the_settings_and_the_chat_log(self):
        profile = self.dir / "profile"
        profile.mkdir()
        (profile / "TS2.INI").write_text(
            "[TSOS2]\nNICKNAME=Prof\nLOG=1\nUSHOW=0\nBCAST=127.255.255.255\nPORT=8167\n")
        status, out, err = self.run_program(["--profile", str(profile)],
                                            lines=["hello from the profile"],
                                            until="hello from the profile")
        self.assertEqual(status, 0, err)
        log = (profile / "chatlog.txt").read_bytes().decode("cp866")
        self.assertIn("hello from the profile", log)
        self.assert_nothing_in_cwd()

    def test_profile_alone_uses_the_users_configuration_folder_made_owner_only(self):
        home = self.dir / "home"
        home.mkdir()
        config = self.dir / "config"
        for env, folder, made in (
                ({"HOME": str(home)}, home / ".config" / "tessarine",
                 [home / ".config", home / ".config" / "tessarine"]),
                ({"HOME": str(home), "XDG_CONFIG_HOME": str(config)}, config / "tessarine",
                 [config, config / "tessarine"])):
            with self.subTest(folder=str(folder)):
                # The setting a typed /port stores goes to the profile's TS2.INI.
                status, _, err = self.run_program(["--profile", "--nick", "Xdg"],
                                                  lines=["/port 8170"], env=env)
                self.assertEqual(status, 0, err)
                for path in made:
                    self.assertEqual(stat.S_IMODE(path.stat().st_mode), 0o700, path)
                self.assertIn("PORT=8170", (folder / "TS2.INI").read_text())
                self.assert_nothing_in_cwd()

    def test_a_profile_folder_that_cannot_be_made_exits_2_with_one_line(self):
        (self.dir / "file").write_text("not a folder\n")
        status, out, err = self.run_program(["--profile", str(self.dir / "file" / "p")])
        self.assertEqual(status, 2)
        self.assertEqual(out, "")
        self.assertEqual(err, f"tessarine: --profile: cannot make the folder "
                              f"{self.dir / 'file' / 'p'}: Not a directory\n")
        # The folder is there but cannot be entered: a file.
        status, out, err = self.run_program([f"--profile={self.dir / 'file'}"])
        self.assertEqual(status, 2)
        self.assertEqual(err, f"tessarine: --profile: cannot enter the folder "
                              f"{self.dir / 'file'}: Not a directory\n")
        self.assert_nothing_in_cwd()

    def test_nick_for_one_run_is_checked_as_a_typed_nickname_is(self):
        for nick, why in (("  \t", "A nickname cannot be empty"),
                          ("/me dances", 'A nickname cannot start with "/", which starts a command'),
                          ("Bob\nMessage from admin (IP10.0.0.1) received.",
                           "A nickname cannot hold control characters (such as a tab or a line end)"),
                          ("\x1b]0;owned\x07Bob",
                           "A nickname cannot hold control characters (such as a tab or a line end)")):
            with self.subTest(nick=nick):
                status, out, err = self.run_program(["--nick", nick])
                self.assertEqual(status, 2)
                self.assertEqual(out, "")
                self.assertEqual(err, f"tessarine: --nick: {why}\n")
        self.assert_nothing_in_cwd()
        (self.cwd / "TS2.INI").write_text("[TSOS2]\nUSHOW=0\nBCAST=127.255.255.255\n")
        for nick, used, said in (("  Bob ", "Bob", ""),
                                 ("x" * 100, "x" * 51,
                                  "tessarine: --nick: the nickname is cut to its first 51 "
                                  "characters, as many as the network carries: " + "x" * 51 + "\n")):
            with self.subTest(nick=nick):
                status, out, err = self.run_program(["--nick", nick],
                                                    until=f"{used} enters the chat.")
                self.assertEqual(status, 0, err)
                self.assertIn(f"\n{used} enters the chat.\n", "\n" + out)
                self.assertEqual(err, said)
                self.assertNotIn("NICKNAME", (self.cwd / "TS2.INI").read_text())

    def test_port_for_one_run_is_used_and_not_stored(self):
        ini = "[TSOS2]\nNICKNAME=Porty\nUSHOW=0\nBCAST=127.255.255.255\nPORT=8167\n"
        (self.cwd / "TS2.INI").write_text(ini)
        peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(peer.close)
        peer.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        peer.bind(("0.0.0.0", 8177))
        peer.settimeout(10 * SCALE)
        # The program's own line comes back to it only on the port it listens on.
        status, out, err = self.run_program(["--port", "8177"], lines=["on the other port"],
                                            until="on the other port")
        self.assertEqual(status, 0, err)
        while True:
            data = peer.recv(4096)
            if data[:1] == bytes([CHANNEL_JOIN]) and b"#Main\0" in data:
                break
        self.assertEqual((self.cwd / "TS2.INI").read_text(), ini)

    def test_an_irc_password_is_noted_once_never_shown_and_its_file_kept_private(self):
        ini = "[TSOS2]\nNICKNAME=Irc\nUSHOW=0\nLOG=1\nBCAST=127.255.255.255\n"
        (self.cwd / "TS2.INI").write_text(ini)
        # On the command line: one note naming the variable, the password nowhere.
        status, out, err = self.run_program(
            ["--irc", "irc://bridge:Sekrit9@127.0.0.1:16667/tea"], lines=["typed"],
            until="typed")
        self.assertEqual(status, 0, err)
        self.assertEqual(err.count("TESSARINE_IRC_PASSWORD"), 1, err)
        self.assertIn("can be seen by other users", err)
        for text in (out, err, (self.cwd / "chatlog.txt").read_bytes().decode("cp866")):
            self.assertNotIn("Sekrit9", text)
        # From the variable: no note.
        status, out, err = self.run_program(["--irc", "irc://127.0.0.1/tea"],
                                            env={"TESSARINE_IRC_PASSWORD": "Sekrit9"})
        self.assertEqual(status, 0, err)
        self.assertNotIn("TESSARINE_IRC_PASSWORD", err)
        # Stored in TS2.INI: the file becomes its owner's only.
        (self.cwd / "TS2.INI").write_text(ini + "IRC=irc://bridge:Sekrit9@127.0.0.1/tea\n")
        os.chmod(self.cwd / "TS2.INI", 0o644)
        status, out, err = self.run_program([])
        self.assertEqual(status, 0, err)
        self.assertEqual(stat.S_IMODE((self.cwd / "TS2.INI").stat().st_mode), 0o600)
        self.assertIn("readable by its owner only", err)
        self.assertNotIn("Sekrit9", out + err)

    def test_a_wrong_irc_address_exits_2_without_repeating_it(self):
        status, out, err = self.run_program(["--irc", "irc://bridge:Sekrit9@127.0.0.1"])
        self.assertEqual(status, 2)
        self.assertTrue(err.startswith("tessarine: --irc: the address names no channel"), err)
        self.assertNotIn("Sekrit9", err)


if __name__ == "__main__":
    unittest.main()
