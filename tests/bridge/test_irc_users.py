"""The IRC users as a LAN peer sees them through the program's bridge: their joins, renames,
away and back, lines (in "#CHANNEL" and "#CHANNEL-x"), leaves, WhoReplies and information
sheets on their behalf, the topic both ways, a lost server and a killed bridge, and a second
bridge that stays passive while another bridge's puppets are the LAN's users.

The test process moves into a network namespace of its own (only loopback up); the LAN is the
loopback broadcast, where the test's peer listens and sends raw packets; the IRC users are
plain clients written here, on Debian's ngircd.
"""

import os
import select
import signal
import socket
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import test_program  # noqa: E402  (its namespace, server and line reader)
from test_program import BINARY, NGIRCD, PORT, SCALE, Lines  # noqa: E402

CHAT_PORT = 8167


def setUpModule():
    test_program.setUpModule()


LAN = ("127.255.255.255", CHAT_PORT)

# The fields of the packets the peer reads, in their wire order; Mode, Active and Gender are
# one byte, every other field a text ending in NUL.
TEMPLATES = {
    "0": ["From"],
    "1": ["To", "From", "Mode", "Active"],
    "2": ["Channel", "From", "Text"],
    "3": ["From", "To", "Gender"],
    "4": ["From", "Channel", "Mode", "Gender"],
    "5": ["From", "Channel", "Gender"],
    "A": ["Channel", "From", "Text"],
    "B": ["Text"],
    "D": ["From", "Mode", "Gender", "StatusText"],
    "F": ["To", "From"],
    "G": ["To", "From", "HostName", "UserName", "UsedMemory", "TotalMemory", "ChannelList",
          "StatusText"],
    "M": ["From", "Active"],
}
BYTES = {"Mode", "Active", "Gender"}


def decode(data):
    kind = chr(data[0])
    fields = TEMPLATES.get(kind)
    if fields is None:
        return None
    packet, at = {"type": kind}, 1
    for name in fields:
        if name in BYTES:
            packet[name] = chr(data[at])
            at += 1
        else:
            end = data.index(0, at)
            packet[name] = data[at:end].decode("cp1251")
            at = end + 1
    return packet


class Peer:
    """A LAN peer that records every packet on the LAN and sends raw ones."""

    def __init__(self, test):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        test.addCleanup(self.sock.close)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        self.sock.bind(("0.0.0.0", CHAT_PORT))
        self.seen = []

    def send(self, data):
        self.sock.sendto(data, LAN)

    def who_request(self, nick="Peer"):
        self.send(b"0" + nick.encode("cp1251") + b"\0")

    def expect(self, timeout=15.0, **want):
        """The first packet from now on with these fields (every one read is kept in `seen`)."""
        deadline = time.monotonic() + timeout * SCALE
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.sock], [], [], left)[0]:
                raise AssertionError(f"no packet {want}; last seen: {self.seen[-15:]}")
            packet = decode(self.sock.recv(8192))
            if packet is None:
                continue
            self.seen.append(packet)
            if all(packet.get(k) == v for k, v in want.items()):
                return packet

    def count(self, **want):
        return sum(all(p.get(k) == v for k, v in want.items()) for p in self.seen)


def text(kind, *texts, tail=""):
    return kind.encode() + b"".join(t.encode("cp1251") + b"\0" for t in texts) + tail.encode()


def connect(realname):
    """A client's connection to the server: another bridge's puppet (its real name marked)
    from another machine, as the bridge tells its own earlier run's by their host."""
    other = realname is not None and realname.startswith("[tessarine] ")
    return socket.create_connection(("127.0.0.1", PORT), timeout=10,
                                    source_address=("127.0.0.2", 0) if other else None)


class IrcUsersOnTheLanTest(test_program.ProgramBridgeTest):
    # The helpers are the program test's; its own test runs there.
    test_connects_joins_reports_the_server_going_and_coming_and_quits = None

    def client(self, nick, realname=None, channels=("#tea",)):
        s = connect(realname)
        self.addCleanup(s.close)
        s.sendall(f"NICK {nick}\r\nUSER {nick} 0 * :{realname or nick}\r\n".encode())
        lines = Lines(lambda: s.recv(65536), s.fileno())
        lines.send = lambda line: s.sendall(line.encode() + b"\r\n")
        lines.sock = s
        lines.expect(" 001 ")
        for channel in channels:
            lines.send(f"JOIN {channel}")
            lines.expect(" 366 ")
        return lines

    def program(self, nick="Anna"):
        (self.dir / "TS2.INI").write_text(
            f"[TSOS2]\nNICKNAME={nick}\nUSHOW=0\nBCAST=127.255.255.255\n")
        program = subprocess.Popen([BINARY, "--headless", "--irc", f"irc://127.0.0.1:{PORT}/tea"],
                                   cwd=self.dir, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        self.addCleanup(self.stop, program)
        program.out = Lines(lambda: os.read(program.stdout.fileno(), 65536),
                            program.stdout.fileno())
        return program

    def test_irc_users_join_rename_go_away_talk_and_leave_on_the_lan(self):
        self.start_server()
        alice = self.client("alice", channels=("#tea",))
        peer = Peer(self)
        program = self.program()
        program.out.expect("IRC: joined #tea")
        # alice was there before the bridge: NAMES (and WHO) show her.
        peer.expect(type="4", From="alice", Channel="#Main", Mode="0")
        bob = self.client("bob")
        peer.expect(type="4", From="bob", Channel="#Main")

        alice.send("NICK alicia")
        peer.expect(type="3", From="alice", To="alicia")
        alice.send("AWAY :at lunch")
        peer.expect(type="D", From="alicia", Mode="2", StatusText="at lunch", timeout=40)
        alice.send("AWAY")
        peer.expect(type="D", From="alicia", Mode="0", timeout=40)

        # A WhoRequest is answered for each IRC user, to the asker.
        peer.who_request()
        replies = set()
        while not {"alicia", "bob"} <= replies:
            replies.add(peer.expect(type="1", To="Peer")["From"])
        self.assertEqual(replies - {"Anna"}, {"alicia", "bob"})

        # An information sheet from WHOIS, as the IRC user's InfoReply.
        peer.send(text("F", "alicia", "Peer"))
        sheet = peer.expect(type="G", To="Peer", From="alicia")
        self.assertEqual(sheet["HostName"], "127.0.0.1")
        self.assertEqual(sheet["UserName"], "~alice")
        self.assertEqual(sheet["ChannelList"], "#Main#")
        self.assertIn("irc.test", sheet["StatusText"])
        self.assertIn("#tea", sheet["StatusText"])

        # Lines and actions; a CTCP that is no action and formatting codes do not reach the LAN.
        alice.send("PRIVMSG #tea :hello \x02LAN\x02")
        peer.expect(type="2", From="alicia", Channel="#Main", Text="hello LAN")
        alice.send("PRIVMSG #tea :\x01VERSION\x01")
        alice.send("PRIVMSG #tea :\x01ACTION waves\x01")
        peer.expect(type="A", From="alicia", Channel="#Main", Text="waves")
        self.assertEqual(peer.count(From="alicia", Text="VERSION"), 0)

        # A LAN channel in use: the bridge joins its IRC channel, and lines there cross.
        alice.send("JOIN #tea-x")
        peer.send(text("4", "Peer", "#x", tail="00"))
        alice.expect(":Anna_br!~tessarine@127.0.0.1 JOIN :#tea-x")
        peer.expect(type="4", From="alicia", Channel="#x")
        alice.send("PRIVMSG #tea-x :in x")
        peer.expect(type="2", From="alicia", Channel="#x", Text="in x")
        alice.send("PART #tea-x")
        peer.expect(type="5", From="alicia", Channel="#x")

        # Part, kick and quit are leaves.
        bob.send("PART #tea :bye")
        peer.expect(type="5", From="bob", Channel="#Main")
        carol = self.client("carol")
        peer.expect(type="4", From="carol", Channel="#Main")
        carol.send("QUIT :gone")
        peer.expect(type="5", From="carol", Channel="#Main")
        # The program's own join came back to it, and no IRC user shows twice.
        self.assertEqual(peer.count(type="4", From="alice", Channel="#Main"), 1)

    def test_a_who_request_is_answered_for_every_user_of_a_large_channel(self):
        # More than the chat's guard lets a packet's handling answer: the answers are paced,
        # none dropped.
        self.start_server()
        count = 300
        clients = []
        for i in range(count):
            s = socket.create_connection(("127.0.0.1", PORT), timeout=10)
            self.addCleanup(s.close)
            s.sendall(f"NICK u{i}\r\nUSER u 0 * :u\r\nJOIN #tea\r\n".encode())
            clients.append(s)
        peer = Peer(self)
        self.program()
        joined = set()
        while len(joined) < count:
            joined.add(peer.expect(type="4", Channel="#Main", timeout=30)["From"])
        start = time.monotonic()
        peer.who_request()
        answered = set()
        while len(answered) < count:
            reply = peer.expect(type="1", To="Peer", timeout=30)
            if reply["From"].startswith("u"):
                answered.add(reply["From"])
        print(f"\n{count} WhoReplies for IRC users in {time.monotonic() - start:.2f} s",
              file=sys.stderr)
        self.assertEqual(answered, {f"u{i}" for i in range(count)})

    def test_topic_goes_both_ways_once(self):
        self.start_server()
        alice = self.client("alice")
        alice.send("TOPIC #tea :tea at five")
        peer = Peer(self)
        program = self.program()
        # The channel's topic at the join is the LAN's.
        peer.expect(type="B", Text="tea at five")
        alice.send("TOPIC #tea :cake at six")
        peer.expect(type="B", Text="cake at six")
        # A LAN topic becomes the channel's, from the bridge.
        peer.send(text("B", "scones (Peer)"))
        alice.expect(":Anna_br!~tessarine@127.0.0.1 TOPIC #tea :scones (Peer)")
        # Neither comes back: after lines that follow them both ways, the LAN has had its own
        # topic once (the peer's) and IRC has had no TOPIC from the bridge but the LAN's.
        alice.send("PRIVMSG #tea :after")
        peer.expect(type="2", From="alice", Text="after")
        program.stdin.write(b"after too\n")
        program.stdin.flush()
        alice.expect(":Anna!~tessarine@127.0.0.1 PRIVMSG #tea :after too")
        self.assertEqual(peer.count(type="B", Text="scones (Peer)"), 1)
        self.assertEqual(peer.count(type="B", Text="cake at six"), 1)
        self.assertEqual(sum("TOPIC" in line and "Anna_br" in line for line in alice.seen), 1,
                         alice.seen)

    def test_the_unchanged_topic_is_not_sent_again_after_a_reconnection(self):
        server = self.start_server()
        alice = self.client("alice")
        alice.send("TOPIC #tea :tea at five")
        peer = Peer(self)
        program = self.program()
        peer.expect(type="B", Text="tea at five")
        self.stop(server)
        program.out.expect("IRC: connection to")
        self.start_server()
        alice = self.client("alice")
        alice.send("TOPIC #tea :tea at five")
        program.out.expect("IRC: joined #tea", timeout=20)
        peer.expect(type="4", From="alice", Channel="#Main")
        alice.send("PRIVMSG #tea :after")
        peer.expect(type="2", From="alice", Text="after")
        self.assertEqual(peer.count(type="B", Text="tea at five"), 1, peer.seen)

    def test_joiners_show_under_their_lan_names_from_their_first_line_and_together(self):
        self.start_server()
        peer = Peer(self)
        program = self.program()
        program.out.expect("IRC: joined #tea")
        self.client("alice")
        peer.expect(type="4", From="alice", Channel="#Main", timeout=30)
        # Another bridge's puppet that speaks as it joins: its name is the one in its real name
        # from the first packet on.
        s = connect("[tessarine] борис")
        self.addCleanup(s.close)
        s.sendall("NICK boris\r\nUSER tessarine 0 * :[tessarine] борис\r\n".encode())
        Lines(lambda: s.recv(65536), s.fileno()).expect(" 001 ")
        s.sendall("JOIN #tea\r\nPRIVMSG #tea :привет\r\n".encode())
        peer.expect(type="2", From="борис", Text="привет")
        self.assertEqual(peer.count(type="4", From="борис", Channel="#Main"), 1, peer.seen)
        self.assertEqual(peer.count(From="boris"), 0, peer.seen)
        # Five who join together all show (the time each took is printed, not asserted).
        sockets, joined_at, shown = [], {}, {}
        for i in range(5):
            j = socket.create_connection(("127.0.0.1", PORT), timeout=10)
            self.addCleanup(j.close)
            j.sendall(f"NICK j{i}\r\nUSER j 0 * :j\r\n".encode())
            Lines(lambda j=j: j.recv(65536), j.fileno()).expect(" 001 ")
            sockets.append(j)
        for i, j in enumerate(sockets):
            j.sendall(b"JOIN #tea\r\n")
            joined_at[f"j{i}"] = time.monotonic()
        while len(shown) < len(sockets):
            nick = peer.expect(type="4", Channel="#Main", timeout=30)["From"]
            if nick in joined_at:
                shown[nick] = time.monotonic() - joined_at[nick]
        print("\nfrom JOIN to the LAN's ChannelJoin: " +
              ", ".join(f"{nick} {t:.2f} s" for nick, t in sorted(shown.items())),
              file=sys.stderr)

    def test_users_leave_with_the_server_and_return_and_a_killed_bridge_rebuilds(self):
        server = self.start_server()
        self.client("alice", channels=("#tea", "#tea-x"))
        peer = Peer(self)
        program = self.program()
        peer.expect(type="4", From="alice", Channel="#Main")
        peer.send(text("4", "Peer", "#x", tail="00"))
        peer.expect(type="4", From="alice", Channel="#x")

        self.stop(server)
        program.out.expect("IRC: connection to")
        peer.expect(type="5", From="alice", Channel="#x")
        peer.expect(type="5", From="alice", Channel="#Main")
        self.start_server()
        alice = self.client("alice", channels=("#tea", "#tea-x"))
        program.out.expect("IRC: joined #tea", timeout=20)
        # Back in both: the bridge joins the LAN channel's IRC channel again by itself.
        peer.expect(type="4", From="alice", Channel="#Main")
        peer.expect(type="4", From="alice", Channel="#x")

        # A kill -9 says nothing to anyone; the next start finds alice in the channel again.
        program.send_signal(signal.SIGKILL)
        program.wait(10)
        alice.expect(":Anna_br!~tessarine@127.0.0.1 QUIT")
        # Had its network gone instead, the server would hold its connection a while longer.
        self.client("Anna_br", "Tessarine bridge of Anna")
        program = self.program()
        peer.expect(type="4", From="alice", Channel="#Main")
        alice.send("PRIVMSG #tea :still here")
        peer.expect(type="2", From="alice", Text="still here")
        self.assertEqual(peer.count(type="5", From="alice", Channel="#Main"), 1)
        # That connection is the bridge's own, not an IRC user.
        self.assertEqual(peer.count(type="4", From="Anna_br"), 0, peer.seen)

    def test_a_netsplit_takes_the_users_of_the_server_gone(self):
        link = ("[Server]\nName = {peer}\nHost = 127.0.0.1\nMyPassword = link-secret\n"
                "PeerPassword = link-secret\n{how}\n")
        conf = (self.dir / "ngircd.conf").read_text()
        (self.dir / "ngircd.conf").write_text(
            conf + link.format(peer="irc2.test", how="Passive = yes"))
        (self.dir / "irc2.conf").write_text(
            conf.replace("irc.test", "irc2.test").replace(str(PORT), str(PORT + 1)) +
            link.format(peer="irc.test", how=f"Port = {PORT}"))
        self.start_server()
        peer = Peer(self)
        program = self.program()
        program.out.expect("IRC: joined #tea")
        second = subprocess.Popen([NGIRCD, "--nodaemon", "--config", str(self.dir / "irc2.conf")],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop, second)
        bob = self.client("bob")  # on the bridge's server
        for _ in range(200):  # until the servers have linked
            start = len(bob.seen)
            bob.send("LINKS")
            bob.expect(" 365 ")
            if any(" 364 " in line and "irc2.test" in line for line in bob.seen[start:]):
                break
            time.sleep(0.05)
        s = socket.create_connection(("127.0.0.1", PORT + 1), timeout=10)
        self.addCleanup(s.close)
        s.sendall(b"NICK alice\r\nUSER alice 0 * :alice\r\nJOIN #tea\r\n")
        peer.expect(type="4", From="alice", Channel="#Main")
        self.assertEqual(peer.count(type="4", From="bob", Channel="#Main"), 1)
        second.kill()
        second.wait(10)
        bob.expect("QUIT :irc.test irc2.test")
        peer.expect(type="5", From="alice", Channel="#Main")
        bob.send("PRIVMSG #tea :still here")
        peer.expect(type="2", From="bob", Text="still here")
        self.assertEqual(peer.count(type="5", From="bob"), 0)

    def test_control_characters_and_formatting_never_reach_the_lan(self):
        self.start_server()
        peer = Peer(self)
        program = self.program()
        program.out.expect("IRC: joined #tea")
        evil = self.client("evil")
        peer.expect(type="4", From="evil", Channel="#Main")
        evil.send("PRIVMSG #tea :bell\x07 tab\there \x034,5colour\x0f end\x1b[31m \x7f")
        line = peer.expect(type="2", From="evil")
        self.assertEqual(line["Text"], "bell tab here colour end[31m ")

    def test_a_second_bridge_stays_passive_while_another_bridges_puppets_are_the_lan(self):
        peer = Peer(self)
        # The program starts with no server: its LAN is it and the peer.
        program = self.program("Bob")
        peer.expect(type="4", From="Bob", Channel="#Main")
        peer.send(text("1", "Bob", "Peer", tail="00"))
        program.out.expect("IRC: reconnecting in 1 s")
        # Meanwhile another bridge's puppets of both come, and a plain IRC user.
        self.start_server()
        puppets = [self.client("Bob_", "[tessarine] Bob"), self.client("Peer_", "[tessarine] Peer")]
        alice = self.client("alice")
        program.out.expect("this one stays passive", timeout=30)
        alice.send("PRIVMSG #tea :once")
        puppets[0].expect("PRIVMSG #tea :once")
        # The puppets go: this bridge relays now, from alice's join on.
        for p in puppets:
            p.send("QUIT :bridge gone")
        program.out.expect("this bridge relays now", timeout=15)
        peer.expect(type="4", From="alice", Channel="#Main")
        alice.send("PRIVMSG #tea :twice")
        peer.expect(type="2", From="alice", Text="twice")
        self.assertEqual(peer.count(Text="once"), 0)
        self.assertEqual(peer.count(type="4", From="Bob_"), 0)
        self.assertEqual(peer.count(type="4", From="Peer_"), 0)


if __name__ == "__main__":
    unittest.main()
