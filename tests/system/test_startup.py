"""Start and stop as the LAN sees them: what the program says on arrival and on leaving."""

import fcntl
import os
import pwd
import re
import signal
import socket
import time
import unittest

import harness
from harness import Lan

PORT = 8167


def z(text):
    """A text field as it travels: code page 1251 and its NUL."""
    return text.encode("cp1251") + b"\0"


def activity(nick, active):
    return b"M" + z(nick) + active


def channel_join(nick, channel, mode, gender):
    return b"4" + z(nick) + z(channel) + mode + gender


def who_reply(sender, to, mode):
    return b"1" + z(to) + z(sender) + mode + b"0"


def channel_leave(nick, channel, gender):
    return b"5" + z(nick) + z(channel) + gender


@harness.needs_root
class StartupTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lan = Lan(2).__enter__()
        cls.addClassCleanup(cls.lan.close)

    def next_from(self, wire, host, timeout=2.0):
        """The next datagram that host `host` sent, and when it came."""
        while True:
            source, data = wire.datagram(timeout)
            if source == self.lan.addr(host):
                return data, time.monotonic()

    def test_arrival_and_goodbye_on_the_wire(self):
        lan = self.lan
        cases = [  # settings of host 1, nickname on the wire, mode and gender bytes
            ({"NICKNAME": "Anna", "USHOW": "0"}, "Anna", b"2", b"0"),  # mode Away, male by default
            ({"NICKNAME": "Анна", "USRMODE": "0", "GENDER": "1"}, "Анна", b"0", b"1"),
            ({"NICKNAME": "Ёж й", "USRMODE": "1", "GENDER": "0"}, "Ёж й", b"1", b"0"),
            # No profile entries at all: headless takes the login name, and says so.
            ({}, pwd.getpwuid(os.geteuid()).pw_name, b"2", b"0"),
        ]
        # A program already in the chat on host 2 sees the arrival and the departure.
        bob = lan.tessarine(2, {"NICKNAME": "Bob", "USHOW": "0"}, script=False)
        bob.expect(r"^Bob enters the chat\.$")
        wire = lan.listen(2, PORT)
        self.addCleanup(wire.kill)
        for settings, nick, mode, gender in cases:
            with self.subTest(nick=nick, settings=settings):
                if settings:
                    lan.write_ini(1, settings)
                else:
                    (lan.workdir(1) / "TS2.INI").unlink(missing_ok=True)
                started = time.monotonic()
                anna = lan.tessarine(1, script=False)
                first, t_first = self.next_from(wire, 1)
                second, t_join = self.next_from(wire, 1)
                self.assertEqual(first, activity(nick, b"1"))
                self.assertEqual(second, channel_join(nick, "#Main", mode, gender))
                # It answers its own join as every peer's: a WhoReply to itself.
                third, _ = self.next_from(wire, 1)
                self.assertEqual(third, who_reply(nick, nick, mode))
                bob.expect(rf"^{re.escape(nick)} enters the chat\.$")
                anna.expect(rf"^{re.escape(nick)} enters the chat\.$")
                if not settings:
                    anna.expect(rf'using your login name "{re.escape(nick)}"', stream="stderr")

                ended = time.monotonic()
                anna.close_stdin()
                status = anna.wait(timeout=2)
                exited = time.monotonic()
                self.assertEqual(status, 0, anna.stderr_text())
                leave, _ = self.next_from(wire, 1)
                self.assertEqual(leave, channel_leave(nick, "#Main", gender))
                bob.expect(rf"^{re.escape(nick)} exit chat\.$")
                # Closing the window may still tell that it became inactive; nothing else.
                try:
                    while True:
                        rest, _ = self.next_from(wire, 1, timeout=0.3)
                        self.assertEqual(rest, activity(nick, b"0"))
                except AssertionError as e:
                    if "no datagram" not in str(e):
                        raise
                self.assertLess(exited - ended, 1.0)
                print(f"\n  {nick or '(no nickname)'}: start to ActivityNotice {t_first - started:.3f} s, "
                      f"to ChannelJoin {t_join - started:.3f} s; end of input to exit "
                      f"{exited - ended:.3f} s", end="", flush=True)
        bob.close_stdin()
        self.assertEqual(bob.wait(), 0)

    def test_nick_option_is_for_one_run(self):
        lan = self.lan
        wire = lan.listen(2, PORT)
        self.addCleanup(wire.kill)
        anna = lan.tessarine(1, {"NICKNAME": "Anna"}, script=False, args=["--nick", "Ёлка"])
        anna.expect(r"^Ёлка enters the chat\.$")
        while True:
            data, _ = self.next_from(wire, 1)
            if data[:1] == b"4":
                break
        self.assertEqual(data, channel_join("Ёлка", "#Main", b"2", b"0"))
        anna.close_stdin()
        self.assertEqual(anna.wait(timeout=2), 0, anna.stderr_text())
        self.assertIn("NICKNAME=Anna", (lan.workdir(1) / "TS2.INI").read_text())

    def test_a_signal_closes_the_program_in_order(self):
        lan = self.lan
        wire = lan.listen(2, PORT)
        self.addCleanup(wire.kill)
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                cleo = lan.tessarine(1, {"NICKNAME": "Cleo", "USHOW": "0"}, script=False)
                cleo.expect(r"^Cleo enters the chat\.$")
                os.killpg(cleo.pid, sig)
                self.assertEqual(cleo.wait(timeout=2), 0, cleo.stderr_text())
                while True:
                    data, _ = self.next_from(wire, 1)
                    if data[:1] == b"5":
                        break
                self.assertEqual(data, channel_leave("Cleo", "#Main", b"0"))

    def test_a_signal_while_the_settings_are_read_is_kept(self):
        """A close request before the window exists closes the program once it does."""
        lan = self.lan
        wire = lan.listen(2, PORT)
        self.addCleanup(wire.kill)
        lan.write_ini(1, {"NICKNAME": "Cleo", "USHOW": "0"})
        ini = lan.workdir(1) / "TS2.INI"
        # A lease on TS2.INI holds the program in its first read of the settings until the
        # lease is let go. Breaking it signals this process: the signal is caught, not fatal.
        previous = signal.signal(signal.SIGIO, lambda *_: None)
        self.addCleanup(signal.signal, signal.SIGIO, previous)
        lease = os.open(ini, os.O_RDWR)
        self.addCleanup(os.close, lease)
        fcntl.fcntl(lease, fcntl.F_SETLEASE, fcntl.F_WRLCK)
        cleo = lan.tessarine(1, script=False)
        self.addCleanup(cleo.kill)
        deadline = time.monotonic() + 5 * harness.TIMEOUT_SCALE
        # A reader opening the file asks for the lease to be made a read lease.
        while fcntl.fcntl(lease, fcntl.F_GETLEASE) == fcntl.F_WRLCK:
            self.assertLess(time.monotonic(), deadline, "the program never read TS2.INI")
            time.sleep(0.005)
        os.killpg(cleo.pid, signal.SIGTERM)
        fcntl.fcntl(lease, fcntl.F_SETLEASE, fcntl.F_UNLCK)
        self.assertEqual(cleo.wait(timeout=3), 0, cleo.stderr_text())
        sent = []
        while not sent or sent[-1][:1] != b"5":
            sent.append(self.next_from(wire, 1)[0])
        self.assertIn(channel_join("Cleo", "#Main", b"2", b"0"), sent)
        self.assertEqual(sent[-1], channel_leave("Cleo", "#Main", b"0"))

    def test_a_settings_file_that_is_no_file_is_refused_at_once(self):
        lan = self.lan
        wire = lan.listen(2, PORT)
        self.addCleanup(wire.kill)
        ini = lan.workdir(1) / "TS2.INI"

        def unix_socket(path):
            s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
            self.addCleanup(s.close)
            s.bind(str(path))

        cases = [  # what TS2.INI is made, and the word for it
            ("a named pipe", os.mkfifo),
            ("a character device", lambda path: os.symlink("/dev/zero", path)),
            ("a character device", lambda path: os.symlink("/dev/null", path)),
            ("a socket", unix_socket),
        ]
        for kind, make in cases:
            with self.subTest(kind):
                ini.unlink(missing_ok=True)
                make(ini)
                # Nothing reads it: a pipe nobody writes to held the start for ever.
                dora = lan.tessarine(1, script=False)
                self.addCleanup(dora.kill)
                self.assertEqual(dora.wait(timeout=3), 2, dora.stderr_text())
                self.assertEqual(len(dora.stderr.lines), 1, dora.stderr_text())
                self.assertRegex(dora.stderr.lines[0],
                                 rf"^tessarine: /\S*/TS2\.INI is {kind}, not a file that "
                                 r"settings can be kept in; move it away .* start again$")
                self.assertEqual(dora.stdout.lines, [])
                self.assertTrue(ini.is_symlink() or not ini.is_file(), "it was replaced")
        ini.unlink()
        with self.assertRaises(AssertionError, msg="something was sent"):
            self.next_from(wire, 1, timeout=0.3)

    def test_settings_problems_are_said_at_start_and_the_defaults_used(self):
        lan = self.lan
        wire = lan.listen(2, PORT)
        self.addCleanup(wire.kill)
        ini = lan.workdir(1) / "TS2.INI"
        cases = [  # what is wrong, stderr pattern, transcript pattern (or None)
            ("a folder", r"^tessarine: Cannot read TS2\.INI: Is a directory\. .*default settings",
             r"^Cannot read TS2\.INI: Is a directory\. "),
            ("PORT=abc", r'^tessarine: PORT in TS2\.INI .* \("abc"\); using 8167', None),
            ("PORT=0", r'^tessarine: PORT in TS2\.INI .* \("0"\); using 8167', None),
        ]
        for what, said, shown in cases:
            with self.subTest(what):
                if ini.is_dir():
                    ini.rmdir()
                else:
                    ini.unlink(missing_ok=True)
                if what == "a folder":
                    ini.mkdir()
                else:
                    key, value = what.split("=")
                    lan.write_ini(1, {"NICKNAME": "Dora", "USHOW": "0", key: value})
                dora = lan.tessarine(1, script=False)
                self.addCleanup(dora.kill)
                dora.expect(said, stream="stderr")
                if shown:
                    dora.expect(shown)
                # It runs on the peers' port all the same.
                while self.next_from(wire, 1)[0][:1] != b"4":
                    pass
                dora.close_stdin()
                self.assertEqual(dora.wait(timeout=2), 0, dora.stderr_text())
                # With no settings at all there is no nickname either: one line more says so.
                self.assertEqual(len(dora.stderr.lines), 2 if what == "a folder" else 1,
                                 dora.stderr_text())
        ini.unlink()

    def test_a_kill_during_start_leaves_the_stored_channels_whole(self):
        """Joining the stored channels again writes nothing: killed at any moment of its
        start, the program leaves CHANNELS as it was, and a start that completes has not
        replaced the file once."""
        lan = self.lan
        channels = ",".join(f"#c{i}" for i in range(1, 20))
        settings = {"NICKNAME": "Fay", "USHOW": "0", "CONVWIN": "1", "CHANNELS": channels}
        ini = lan.workdir(1) / "TS2.INI"
        for delay_ms in range(0, 60, 3):  # killed at 20 moments from the start's first
            lan.write_ini(1, settings)
            fay = lan.tessarine(1, script=False)
            time.sleep(delay_ms / 1000)
            fay.kill()
            self.assertIn(f"CHANNELS={channels}\n", ini.read_text(), f"killed after {delay_ms} ms")
        lan.write_ini(1, settings)
        written = ini.stat()
        fay = lan.tessarine(1, script=False)
        self.addCleanup(fay.kill)
        fay.expect(r"^Fay join channel: #c19\.$")
        self.assertEqual(ini.stat().st_ino, written.st_ino, "TS2.INI was replaced during the start")
        fay.close_stdin()
        self.assertEqual(fay.wait(timeout=2), 0, fay.stderr_text())
        self.assertIn(f"CHANNELS={channels}\n", ini.read_text())

    def test_temporaries_of_killed_writers_are_removed_at_start(self):
        lan = self.lan
        lan.write_ini(1, {"NICKNAME": "Eve", "USHOW": "0"})
        stale = [lan.write_file(1, name, "[TSOS2]\nNICKNAME=half")
                 for name in (".TS2.INI.Ab12Cd", ".TS2.INI.x9Y8z7")]
        kept = lan.write_file(1, "TS2.INI.bak", "[TSOS2]\nNICKNAME=old\n")
        eve = lan.tessarine(1, script=False)
        self.addCleanup(eve.kill)
        eve.expect(r"^Eve enters the chat\.$")
        self.assertEqual([p.name for p in stale if p.exists()], [])
        self.assertTrue(kept.exists())
        eve.close_stdin()
        self.assertEqual(eve.wait(timeout=2), 0, eve.stderr_text())
        self.assertEqual(eve.stderr_text(), "")


if __name__ == "__main__":
    unittest.main()
