"""The program's IRC connection as a user starts it: `--irc` connects, joins the channel and
says so, says when the server goes and when it comes back, and quits on the program's end.

The test process first moves into a network namespace of its own (only loopback up), where
it starts Debian's ngircd with a configuration of its own and talks to it as a plain client.
"""

import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import private_network  # noqa: E402  (tests/support: shared with the benchmarks)

BINARY = os.environ.get("TESSARINE_BIN", "")
NGIRCD = "/usr/sbin/ngircd"
SCALE = float(os.environ.get("TESSARINE_TIMEOUT_SCALE", "1"))
PORT = 16667

PRIVATE_NETWORK = False


def setUpModule():
    global PRIVATE_NETWORK
    PRIVATE_NETWORK = private_network.enter()


class Lines:
    """Lines of a byte stream (a pipe or a socket), read as they come."""

    def __init__(self, read, fileno):
        self.read, self.fileno, self.buffer, self.seen = read, fileno, b"", []

    def expect(self, part, timeout=10.0):
        deadline = time.monotonic() + timeout * SCALE
        while True:
            while b"\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\n", 1)
                text = line.rstrip(b"\r").decode("utf-8", "replace")
                self.seen.append(text)
                if part in text:
                    return text
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fileno], [], [], left)[0]:
                raise AssertionError(f"no line with {part!r}; read: {self.seen[-20:]}")
            chunk = self.read()
            if not chunk:
                raise AssertionError(f"ended without a line with {part!r}; read: {self.seen[-20:]}")
            self.buffer += chunk


class ProgramBridgeTest(unittest.TestCase):
    def setUp(self):
        if not PRIVATE_NETWORK:
            self.skipTest("the bridge's program tests need root for a private network namespace")
        if not BINARY or not Path(BINARY).exists() or not Path(NGIRCD).exists():
            self.skipTest("the bridge's program tests need the program and ngircd")
        self.dir = Path(tempfile.mkdtemp(prefix="tessarine-bridge-"))
        self.addCleanup(shutil.rmtree, self.dir, True)
        (self.dir / "ngircd.conf").write_text(
            "[Global]\nName = irc.test\nInfo = test\nListen = 127.0.0.1\n"
            f"Ports = {PORT}\nMotdPhrase = \"test\"\n"
            "[Limits]\nMaxConnectionsIP = 0\n[Options]\nPAM = no\nDNS = no\nIdent = no\n")

    def start_server(self):
        server = subprocess.Popen([NGIRCD, "--nodaemon", "--config", str(self.dir / "ngircd.conf")],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop, server)
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", PORT), timeout=1).close()
                return server
            except OSError:
                time.sleep(0.05)
        self.fail("ngircd did not start")

    @staticmethod
    def stop(p):
        if p.poll() is None:
            p.terminate()
            p.wait(10)

    def client(self, nick):
        s = socket.create_connection(("127.0.0.1", PORT), timeout=10)
        self.addCleanup(s.close)
        s.sendall(f"NICK {nick}\r\nUSER {nick} 0 * :{nick}\r\nJOIN #tea\r\n".encode())
        lines = Lines(lambda: s.recv(65536), s.fileno())
        lines.send = lambda line: s.sendall(line.encode() + b"\r\n")
        lines.expect(" 366 ")
        return lines

    def test_connects_joins_reports_the_server_going_and_coming_and_quits(self):
        (self.dir / "TS2.INI").write_text("[TSOS2]\nNICKNAME=Anna\nUSHOW=0\nBCAST=127.255.255.255\n")
        server = self.start_server()
        alice = self.client("alice")
        program = subprocess.Popen([BINARY, "--headless", "--irc", f"irc://127.0.0.1:{PORT}/tea"],
                                   cwd=self.dir, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        self.addCleanup(self.stop, program)
        out = Lines(lambda: os.read(program.stdout.fileno(), 65536), program.stdout.fileno())
        out.expect(f"IRC: connected to 127.0.0.1:{PORT} as Anna_br")
        out.expect("IRC: joined #tea")
        alice.expect(":Anna_br!~tessarine@127.0.0.1 JOIN :#tea")

        self.stop(server)
        out.expect(f"IRC: connection to 127.0.0.1:{PORT} lost (")
        out.expect("IRC: reconnecting in 1 s")
        self.start_server()
        out.expect(f"IRC: connected to 127.0.0.1:{PORT} as Anna_br", timeout=20)
        out.expect("IRC: joined #tea")
        alice = self.client("alice")

        # Lines of #Main cross both ways, each once: an IRC user's line shows on the LAN (here
        # the program's own transcript, which hears the LAN), a LAN line reaches IRC, and the
        # IRC user's line, heard back from the LAN, is not sent to IRC again.
        alice.send("PRIVMSG #tea :hello, LAN")
        out.expect("<alice>: hello, LAN")
        program.stdin.write("hello, IRC\n".encode())
        program.stdin.flush()
        alice.expect("PRIVMSG #tea :<Anna> hello, IRC")
        alice.send("PRIVMSG #tea :\x01ACTION waves\x01")
        out.expect("*<alice>: waves")
        self.assertFalse(any("hello, LAN" in line for line in alice.seen), alice.seen)

        # The end of input ends the program, and its connection says QUIT.
        program.stdin.close()
        self.assertEqual(program.wait(10 * SCALE), 0)
        alice.expect(":Anna_br!~tessarine@127.0.0.1 QUIT")


if __name__ == "__main__":
    unittest.main()
