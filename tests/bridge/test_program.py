"""The program's IRC connection as a user starts it: `--irc` connects, joins the channel and
says so, says when the server goes and when it comes back, and quits on the program's end;
and each LAN user is on IRC as a person of its own, up to IRCPUPPETS of them.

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
        alice.expect(":Anna!~tessarine@127.0.0.1 PRIVMSG #tea :hello, IRC")
        alice.send("PRIVMSG #tea :\x01ACTION waves\x01")
        out.expect("*<alice>: waves")
        self.assertFalse(any("hello, LAN" in line for line in alice.seen), alice.seen)
        self.assertFalse(any("Anna_br" in line and "PRIVMSG" in line for line in alice.seen),
                         alice.seen)

        # The end of input ends the program, and its connection says QUIT.
        program.stdin.close()
        self.assertEqual(program.wait(10 * SCALE), 0)
        alice.expect(":Anna_br!~tessarine@127.0.0.1 QUIT")

    def launch(self, settings=""):
        """The program as Anna, bridged, and the reader of its transcript, as soon as it has
        connected."""
        (self.dir / "TS2.INI").write_text(
            "[TSOS2]\nNICKNAME=Anna\nUSHOW=0\nBCAST=127.255.255.255\n" + settings)
        program = subprocess.Popen([BINARY, "--headless", "--irc", f"irc://127.0.0.1:{PORT}/tea"],
                                   cwd=self.dir, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        self.addCleanup(self.stop, program)
        out = Lines(lambda: os.read(program.stdout.fileno(), 65536), program.stdout.fileno())
        program.type = lambda line: (program.stdin.write(line.encode() + b"\n"),
                                     program.stdin.flush())
        out.expect(f"IRC: connected to 127.0.0.1:{PORT} as Anna_br")
        return program, out

    def start_program(self, settings=""):
        program, out = self.launch(settings)
        out.expect("IRC: joined #tea")
        return program, out

    def test_lan_users_are_people_on_irc(self):
        self.start_server()
        alice = self.client("alice")
        program, out = self.start_program()
        alice.expect(":Anna!~tessarine@127.0.0.1 JOIN :#tea")
        lan = LanPeer()
        self.addCleanup(lan.close)

        # A LAN user with a Cyrillic nickname: Latin letters on IRC, the nickname in its real
        # name; its lines and actions come from it.
        boris = ":Boris!~tessarine@127.0.0.1"
        lan.cross(alice, [((b"4", "Борис", "#Main", b"00"), f"{boris} JOIN :#tea")])
        alice.send("WHOIS Boris")
        alice.expect(" 311 alice Boris ~tessarine 127.0.0.1 * :[tessarine] Борис")
        # A nickname IRC has already takes a number.
        self.client("dave")
        lan.cross(alice, [((b"4", "dave", "#Main", b"00"), ":dave1!~tessarine@127.0.0.1 JOIN")])
        # Channels: joined as the LAN user joins or talks there, parted as it leaves.
        alice.send("JOIN #tea-x")
        alice.expect(" 366 alice #tea-x ")
        lan.cross(alice, [
            ((b"2", "#Main", "Борис", "привет"), f"{boris} PRIVMSG #tea :привет"),
            ((b"A", "#Main", "Борис", "машет"), f"{boris} PRIVMSG #tea :\x01ACTION машет\x01"),
            ((b"4", "Борис", "#x", b"00"), f"{boris} JOIN :#tea-x"),
            ((b"5", "Борис", "#x", b"0"), f"{boris} PART #tea-x"),
            ((b"2", "#x", "Борис", "снова"), f"{boris} JOIN :#tea-x"),
        ])
        alice.expect(f"{boris} PRIVMSG #tea-x :снова")

        # Away with the status text while DND, Away or Offline; back when Available.
        lan.send(b"D", "Борис", b"20", "на обеде")
        self.await_whois(alice, "Boris", " 301 alice Boris :на обеде")
        # A read receipt (mode, then text) and an information sheet tell it too: a user listed
        # from a WhoReply, as after a restart, has no text until one of them comes.
        lan.send(b"7", b"1", "alice", "Борис", b"0", "занят")
        self.await_whois(alice, "Boris", " 301 alice Boris :занят")
        lan.send(b"G", "alice", "Борис", "host", "PlainListener", "0 %", "1 Kb", "#Main#",
                 "в отпуске")
        self.await_whois(alice, "Boris", " 301 alice Boris :в отпуске")
        lan.send(b"D", "Борис", b"00", "")
        self.await_whois(alice, "Boris", None)

        # A rename is a NICK.
        lan.send(b"3", "Борис", "Bob", b"0")
        alice.expect(":Boris!~tessarine@127.0.0.1 NICK :Bob")

        # Private talk: alice is on the LAN once she has spoken in the channel.
        alice.send("PRIVMSG #tea :hello, LAN")
        out.expect("<alice>: hello, LAN")
        lan.send(b"J0", "Bob", "alice", b"0")
        lan.expect(b"J0", "alice", "Bob")  # answered as a LAN peer answers
        lan.send(b"J2", "Bob", "alice", "psst")
        alice.expect(":Bob!~tessarine@127.0.0.1 PRIVMSG alice :psst")
        alice.send("PRIVMSG Bob :hi Bob")
        lan.expect(b"J2", "alice", "Bob", "hi Bob")
        alice.send("PRIVMSG Bob :\x01ACTION waves\x01")
        lan.expect(b"J3", "alice", "Bob", "waves")
        lan.send(b"J3", "Bob", "alice", "nods")
        alice.expect(":Bob!~tessarine@127.0.0.1 PRIVMSG alice :\x01ACTION nods\x01")
        # To a LAN user whose conversation with her is not open, it opens first.
        alice.send("PRIVMSG Anna :hello Anna")
        out.expect("alice open private")
        out.expect("[alice private]: hello Anna")
        program.type("/msg alice hi back")
        alice.expect(":Anna!~tessarine@127.0.0.1 PRIVMSG alice :hi back")
        # An IRC user not in the channel is answered too.
        carol = self.client("carol")
        carol.send("PART #tea")
        carol.send("PRIVMSG Bob :from carol")
        lan.expect(b"J0", "carol", "Bob")
        lan.expect(b"J2", "carol", "Bob", "from carol")
        lan.send(b"J2", "Bob", "carol", "hi carol")
        carol.expect(":Bob!~tessarine@127.0.0.1 PRIVMSG carol :hi carol")

        # A personal message is a marked NOTICE, and nobody invents its read receipt.
        lan.send(b"6", "Bob", "alice", "see you")
        alice.expect(":Bob!~tessarine@127.0.0.1 NOTICE alice :[message] see you")
        lan.send(b"E", "Bob", "alice", "and you")
        alice.expect(":Bob!~tessarine@127.0.0.1 NOTICE alice :[message] and you")

        # Leaving #Main quits.
        lan.send(b"5", "Bob", "#Main", b"0")
        alice.expect(":Bob!~tessarine@127.0.0.1 QUIT :")
        lan.drain()
        # No read receipt from alice (the LAN's own one from Борис came earlier).
        self.assertFalse([d for d in lan.seen if d.startswith(b"7")
                          and d[2:].split(b"\0")[1] == b"alice"], lan.seen)
        # The puppets' lines, heard back from IRC, are not put on the LAN again.
        speakers = {d.split(b"\0")[1] for d in lan.seen if d[:1] in (b"2", b"A")}
        self.assertEqual(speakers, {"Борис".encode("cp1251"), b"alice"})

        # The program's end quits every connection.
        program.stdin.close()
        self.assertEqual(program.wait(10 * SCALE), 0)
        # The bridge's own QUIT waits behind its WHOs, which ngircd takes a second each.
        quits = {alice.expect(" QUIT ", timeout=30).split("!")[0] for _ in range(3)}
        self.assertEqual(quits, {":Anna", ":Anna_br", ":dave1"})

    def test_puppets_come_back_where_they_were_after_the_server_does(self):
        server = self.start_server()
        program, out = self.start_program()
        lan = LanPeer()
        self.addCleanup(lan.close)
        lan.send(b"4", "Boris", "#Main", b"00")
        lan.send(b"4", "Boris", "#x", b"00")
        lan.send(b"D", "Boris", b"10", "busy")
        alice = self.client("alice")
        self.await_whois(alice, "Boris", " 301 alice Boris :busy")

        self.stop(server)
        out.expect("IRC: reconnecting in 1 s")
        self.start_server()
        out.expect("IRC: joined #tea", timeout=20)
        alice = self.client("alice")
        alice.send("JOIN #tea-x")
        alice.expect(" 366 alice #tea-x ")
        self.await_whois(alice, "Boris", " 301 alice Boris :busy")
        alice.send("WHOIS Boris")
        channels = alice.expect(" 319 alice Boris ")
        self.assertIn("#tea-x", channels)
        self.assertIn("#tea ", channels + " ")
        lan.send(b"2", "#x", "Boris", "back again")
        alice.expect(":Boris!~tessarine@127.0.0.1 PRIVMSG #tea-x :back again")

        # "/who" empties the list, and who does not answer is gone: Boris, not the own user
        # (the IRC user alice, on the LAN by now, answers through the bridge).
        out.expect("alice join channel: #x.")
        program.type("/who")
        out.expect("2 users answered /who")
        alice.expect(":Boris!~tessarine@127.0.0.1 QUIT")
        program.type("still here")
        alice.expect(":Anna!~tessarine@127.0.0.1 PRIVMSG #tea :still here")

    def test_lines_said_before_the_bridge_knows_its_role_reach_irc_once_and_in_order(self):
        # Said at once: the bridge decides whether another one speaks for the LAN only
        # seconds after it has registered; it relays what came meanwhile then.
        self.start_server()
        alice = self.client("alice")
        lan = LanPeer()
        self.addCleanup(lan.close)
        program, out = self.launch()
        started = time.monotonic()
        program.type("early, from Anna")
        for text in ("early one", "early two"):
            lan.send(b"2", "#Main", "Boris", text)
        lan.send(b"A", "#Main", "Boris", "waves early")
        self.assertLess(time.monotonic() - started, 1)
        boris = ":Boris!~tessarine@127.0.0.1 PRIVMSG #tea :"
        # Each connection's lines in order; Anna's and Boris's may interleave. Anna's later
        # line comes after her early one.
        for line in (f"{boris}early one", f"{boris}early two", f"{boris}\x01ACTION waves early\x01"):
            alice.expect(line, timeout=20)
        program.type("later")
        alice.expect(":Anna!~tessarine@127.0.0.1 PRIVMSG #tea :later")
        lines = [line for line in alice.seen if " PRIVMSG #tea :" in line]
        self.assertEqual([line for line in lines if "Boris" in line],
                         [f"{boris}early one", f"{boris}early two",
                          f"{boris}\x01ACTION waves early\x01"])
        self.assertEqual(sum("early, from Anna" in line for line in lines), 1, lines)
        # Each puppet joined before its first line.
        joins = [i for i, line in enumerate(alice.seen) if line.startswith(":Boris!") and
                 " JOIN " in line]
        self.assertTrue(joins and joins[0] < alice.seen.index(f"{boris}early one"), alice.seen)

    def test_beyond_what_the_start_holds_the_oldest_lines_are_not_relayed_and_counted(self):
        self.start_server()
        alice = self.client("alice")
        lan = LanPeer()
        self.addCleanup(lan.close)
        program, out = self.launch("FPROT=0\n")
        for n in range(1100):
            lan.send(b"2", "#Main", "Boris", f"n {n}")
            if n % 100 == 99:
                time.sleep(0.02)  # within the socket's queue
        lost = int(out.expect(" LAN lines were not relayed: too many came before the bridge "
                              "knew", timeout=20).split()[1])
        self.assertGreater(lost, 0)
        # The newest ones are kept: the first to reach IRC follows the last one lost.
        first = alice.expect(":Boris!~tessarine@127.0.0.1 PRIVMSG #tea :n ", timeout=20)
        self.assertEqual(first.rsplit(" ", 1)[1], str(lost))

    def test_nicknames_held_at_the_start_are_taken_back_once_freed(self):
        # As the old connections of a killed program hold them until their ping time-out.
        self.start_server()
        alice = self.client("alice")
        ghosts = [self.client(nick) for nick in ("Anna_br", "Anna")]
        program, out = self.start_program()
        alice.expect(":Anna1!~tessarine@127.0.0.1 JOIN :#tea")
        for ghost in ghosts:
            ghost.send("QUIT :Ping timeout")
        out.expect("IRC: the bridge is Anna_br now")
        self.assertEqual({alice.expect(" NICK :") for _ in ghosts},
                         {":Anna_br1!~tessarine@127.0.0.1 NICK :Anna_br",
                          ":Anna1!~tessarine@127.0.0.1 NICK :Anna"})
        # Still the LAN's own user, not an IRC user shown on the LAN.
        program.type("reclaimed")
        alice.expect(":Anna!~tessarine@127.0.0.1 PRIVMSG #tea :reclaimed")
        alice.send("PRIVMSG #tea :hello, LAN")
        out.expect("<alice>: hello, LAN")
        since = out.seen[out.seen.index("IRC: the bridge is Anna_br now"):]
        self.assertEqual([line for line in since if "enters the chat" in line], [], out.seen)

    def test_a_user_who_leaves_at_once_quits_after_every_line_or_comes_back_on_it(self):
        # Twelve lines: a burst of five, the rest paced, still queued as the user leaves.
        self.start_server()
        alice = self.client("alice")
        program, out = self.start_program()
        lan = LanPeer()
        self.addCleanup(lan.close)
        boris = ":Boris!~tessarine@127.0.0.1"
        lan.cross(alice, [((b"4", "Boris", "#Main", b"00"), f"{boris} JOIN :#tea")])
        for back, texts in ((False, [f"before leaving {n}" for n in range(12)]),
                            (True, [f"before coming back {n}" for n in range(12)])):
            with self.subTest(back=back):
                if back:
                    lan.cross(alice, [((b"4", "Boris", "#Main", b"00"), f"{boris} JOIN :#tea")])
                mark = len(alice.seen)
                for text in texts:
                    lan.send(b"2", "#Main", "Boris", text)
                lan.send(b"5", "Boris", "#Main", b"0")
                if back:
                    lan.send(b"4", "Boris", "#Main", b"00")
                    lan.send(b"2", "#Main", "Boris", "back again")
                    last = alice.expect(f"{boris} PRIVMSG #tea :back again", timeout=30)
                else:
                    last = alice.expect(f"{boris} QUIT :", timeout=70)
                said = [line for line in alice.seen[mark:] if line.startswith(boris)]
                self.assertEqual(said, [f"{boris} PRIVMSG #tea :{t}" for t in texts] + [last])
                # Heard back from IRC after its user left, they are not put on the LAN again.
                lan.drain()
                for text in texts:
                    self.assertEqual(sum(d.startswith(b"2") and d.endswith(text.encode() + b"\0")
                                         for d in lan.seen), 1, text)
        # Back before its QUIT went out, the same connection goes on: nobody quit or joined.
        alice.send("PRIVMSG #tea :still there?")
        lan.expect(b"2", "#Main", "alice", "still there?", timeout=20)
        self.assertEqual([line.split(" ")[1] for line in alice.seen if line.startswith(boris) and
                          (" JOIN " in line or " QUIT " in line)], ["JOIN", "QUIT", "JOIN"])

    def test_puppets_left_on_the_server_by_an_earlier_run_do_not_make_the_bridge_passive(self):
        # As after the bridge's machine lost power: the server holds its puppet, from the
        # bridge's own host, until its ping time-out. Another bridge's would be on another.
        self.start_server()
        alice = self.client("alice")
        s = socket.create_connection(("127.0.0.1", PORT), timeout=10)
        self.addCleanup(s.close)
        s.sendall(b"NICK Boris\r\nUSER tessarine 0 * :[tessarine] Boris\r\nJOIN #tea\r\n")
        ghost = Lines(lambda: s.recv(65536), s.fileno())
        ghost.expect(" 366 ")
        lan = LanPeer()
        self.addCleanup(lan.close)
        program, out = self.launch()
        lan.send(b"4", "Boris", "#Main", b"00")
        out.expect("IRC: joined #tea")
        alice.expect(":Boris1!~tessarine@127.0.0.1 JOIN :#tea", timeout=30)
        lan.send(b"2", "#Main", "Boris", "not passive")
        alice.expect(":Boris1!~tessarine@127.0.0.1 PRIVMSG #tea :not passive")
        # The ghost's time-out frees the name, and the puppet takes it.
        s.sendall(b"QUIT :Ping timeout\r\n")
        alice.expect(":Boris1!~tessarine@127.0.0.1 NICK :Boris", timeout=20)
        self.assertFalse([line for line in out.seen if "stays passive" in line], out.seen)

    def test_beyond_the_cap_the_bridge_relays(self):
        self.start_server()
        alice = self.client("alice")
        program, out = self.start_program("IRCPUPPETS=1\n")
        alice.expect(":Anna!~tessarine@127.0.0.1 JOIN :#tea")
        lan = LanPeer()
        self.addCleanup(lan.close)
        lan.send(b"4", "Boris", "#Main", b"00")
        out.expect("IRC: 1 LAN users have IRC connections of their own, as many as IRCPUPPETS")
        bridge = ":Anna_br!~tessarine@127.0.0.1 PRIVMSG #tea"
        lan.cross(alice, [((b"2", "#Main", "Boris", "hi"), f"{bridge} :<Boris> hi"),
                          ((b"A", "#Main", "Boris", "waves"), f"{bridge} :* Boris waves")])
        program.type("me too")
        alice.expect(":Anna!~tessarine@127.0.0.1 PRIVMSG #tea :me too")
        program.stdin.close()
        self.assertEqual(program.wait(10 * SCALE), 0)
        self.assertEqual(sum("IRCPUPPETS" in line for line in out.seen), 1, out.seen)
        self.assertFalse(any("JOIN" in line and "Boris" in line for line in alice.seen))

    def test_a_server_that_takes_few_connections_from_one_address_is_named(self):
        conf = self.dir / "ngircd.conf"
        conf.write_text(conf.read_text().replace("MaxConnectionsIP = 0", "MaxConnectionsIP = 2"))
        self.start_server()
        program, out = self.start_program()
        lan = LanPeer()
        self.addCleanup(lan.close)
        lan.send(b"4", "Boris", "#Main", b"00")
        line = out.expect("IRC: the server did not take a LAN user's connection (")
        self.assertIn("too many connections", line)
        self.assertIn("it may have to allow 51 connections from this address, or IRCPUPPETS be",
                      line)

    def await_whois(self, client, nick, away):
        """WHOIS `nick` until it is there and its away line is `away` (None: no away line);
        the LAN's change reaches IRC a little after the datagram, and a puppet comes once the
        bridge knows that no other speaks for its LAN."""
        for _ in range(50):
            start = len(client.seen)
            client.send(f"WHOIS {nick}")
            end = client.expect(f" 318 alice {nick} ")
            answer = client.seen[start:]
            if not any(" 311 " in line for line in answer):
                time.sleep(0.1)
                continue
            lines = [line for line in answer if " 301 " in line]
            if (lines[0] if lines else None) == away or (lines and away and away in lines[0]):
                return
            time.sleep(0.1)
        self.fail(f"WHOIS {nick} never showed {away!r}; last: {client.seen[-6:]} ({end})")


class LanPeer:
    """A LAN user made of one UDP socket on the chat's port: sends packets to the loopback
    broadcast and reads every datagram there (code page 1251 on the wire)."""

    def __init__(self, port=8167):
        self.port, self.seen, self.buffer = port, [], []
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        self.socket.bind(("0.0.0.0", port))

    @staticmethod
    def packet(kind, *fields):
        """`kind` then each field: a text (with its NUL) or the bytes of status fields."""
        return kind + b"".join(f if isinstance(f, bytes) else f.encode("cp1251") + b"\0"
                               for f in fields)

    def cross(self, client, steps):
        """For each (packet, line): sends the packet, and `client` sees the line."""
        for packet, line in steps:
            self.send(*packet)
            client.expect(line)

    def send(self, kind, *fields):
        self.socket.sendto(self.packet(kind, *fields), ("127.255.255.255", self.port))

    def expect(self, kind, *fields, timeout=10.0):
        """Waits for a datagram that starts with these fields."""
        want = self.packet(kind, *fields)
        deadline = time.monotonic() + timeout * SCALE
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.socket], [], [], left)[0]:
                raise AssertionError(f"no datagram {want!r}; read: {self.seen[-10:]}")
            data = self.socket.recv(65536)
            self.seen.append(data)
            if data.startswith(want):
                return data

    def drain(self):
        """Reads what has come meanwhile."""
        while select.select([self.socket], [], [], 0)[0]:
            self.seen.append(self.socket.recv(65536))

    def close(self):
        self.socket.close()


if __name__ == "__main__":
    unittest.main()
