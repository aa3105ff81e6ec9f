"""Two sites chatting through one IRC network, for the bridge's end-to-end tests.

    with TwoSites() as net:
        anna = net.peer("a", "Anna")          # a LAN user on site a, speaking the wire
        carol = net.irc("b", "carol")         # a plain IRC client on site b's server
        anna.say("hello")
        carol.expect(lambda m: m.text == ...)

`tools/lan sites 3 --tls` makes the two LANs and their linked servers (host 1 of each);
each site's bridge is the program, headless, on host 2; the LAN peers and the IRC clients of
the test live in the test process itself, on host 3: their sockets are made inside that
host's network namespace, so that nothing of the test is ever sent anywhere else.
"""

import ctypes
import os
import re
import socket
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "system"))
import harness  # noqa: E402  (the system tests' LANs and processes)

PORT = 8167
SCALE = harness.TIMEOUT_SCALE
CHANNEL = "tea"
CLONE_NEWNET = 0x40000000
_libc = ctypes.CDLL(None, use_errno=True)


def _setns(fd):
    if _libc.setns(fd, CLONE_NEWNET) != 0:
        raise OSError(ctypes.get_errno(), "setns")


def in_host(lan, k, make):
    """What `make()` returns when called inside host k of `lan` (a socket made there stays
    there); the thread is back in its own namespace afterwards."""
    own = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
    host = os.open(f"/run/netns/tsl-{lan.name}-h{k}", os.O_RDONLY)
    try:
        _setns(host)
        try:
            return make()
        finally:
            _setns(own)
    finally:
        os.close(host)
        os.close(own)


def z(text):
    return text.encode("cp1251", "replace") + b"\0"


# The fields after the type of the packets the tests read (see the packet catalogue).
FIELDS = {
    b"1": ("to", "nick", "mode"),  # WhoReply (mode and activity bytes in `mode`)
    b"2": ("channel", "nick", "text"),  # ChannelText
    b"3": ("nick", "new"),  # NickChange (the gender byte ends `new`)
    b"4": ("nick", "channel"),  # ChannelJoin (mode and gender after)
    b"5": ("nick", "channel"),  # ChannelLeave
    b"A": ("channel", "nick", "text"),  # ChannelAction
    b"B": ("text",),  # TopicChange
    b"C": ("to", "text"),  # TopicNotice
    b"D": ("nick", "mode"),  # StatusChange: mode and gender bytes, then the away text
    b"J2": ("nick", "to", "text"),  # PrivateText
    b"J0": ("nick", "to"),  # PrivateOpen
}


class Packet:
    """One datagram as read: its source, type and named fields (cp1251 texts decoded)."""

    def __init__(self, source, data, at):
        self.source, self.data, self.at = source, data, at
        self.type = data[:2] if data[:1] == b"J" else data[:1]
        parts = data[len(self.type):].split(b"\0")
        self.fields = {}
        for name, raw in zip(FIELDS.get(self.type, ()), parts):
            self.fields[name] = raw.decode("cp1251", "replace")

    def __getattr__(self, name):
        try:
            return self.__dict__["fields"][name]
        except KeyError:
            raise AttributeError(name) from None

    def __repr__(self):
        return f"{self.source} {self.type.decode()} {self.fields}"


class Reader:
    """What a socket receives, kept by a thread: `items` in arrival order, waited for with a
    matcher."""

    def __init__(self):
        self.items = []
        self._changed = threading.Condition()

    def _add(self, item):
        with self._changed:
            self.items.append(item)
            self._changed.notify_all()

    def wait(self, match, count=1, timeout=10.0, since=0):
        """The items from `since` on that `match` accepts, once there are `count` of them;
        fails the test with what came if they do not within `timeout`."""
        deadline = time.monotonic() + timeout * SCALE
        with self._changed:
            while True:
                found = [i for i in self.items[since:] if match(i)]
                if len(found) >= count:
                    return found
                left = deadline - time.monotonic()
                if left <= 0:
                    seen = "\n".join(map(repr, self.items[since:][-30:])) or "(nothing)"
                    raise AssertionError(f"{self.label}: {len(found)} of {count} wanted "
                                         f"within {timeout}s; the last ones read:\n{seen}")
                self._changed.wait(left)

    def count(self, match, since=0):
        with self._changed:
            return sum(1 for i in self.items[since:] if match(i))

    def mark(self):
        with self._changed:
            return len(self.items)


class LanPeer(Reader):
    """A LAN user on a host, speaking the wire: it joins #Main, answers WhoRequests and others'
    joins, says lines, and keeps every datagram its LAN carries."""

    def __init__(self, lan, k, nick):
        super().__init__()
        self.lan, self.nick, self.label = lan, nick, f"{nick} on {lan.name}"
        self.addr = lan.addr(k)
        self.joined = False

        def make():
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)
            s.bind(("0.0.0.0", PORT))
            return s

        self.sock = in_host(lan, k, make)
        self._thread = threading.Thread(target=self._pump, daemon=True)
        self._thread.start()

    def _pump(self):
        while True:
            try:
                data, (source, _) = self.sock.recvfrom(65536)
            except OSError:
                return
            packet = Packet(source, data, time.monotonic())
            # As a LAN program does, it answers a WhoRequest, and once it has joined a join to
            # #Main from another host, with a WhoReply to the asker.
            if source != self.addr and (packet.type == b"0" or (
                    self.joined and packet.type == b"4" and
                    packet.fields.get("channel") == "#Main")):
                self.send(b"1" + z(packet.nick) + z(self.nick) + b"00")
            self._add(packet)

    def send(self, data):
        self.sock.sendto(data, (self.lan.bcast, PORT))

    def join(self):
        self.joined = True
        self.send(b"4" + z(self.nick) + z("#Main") + b"00")

    def say(self, text, channel="#Main"):
        self.send(b"2" + z(channel) + z(self.nick) + z(text))

    def lines(self, text, since=0):
        """The ChannelTexts of #Main with `text` seen since `since`."""
        return [p for p in self.items[since:]
                if p.type == b"2" and p.channel == "#Main" and p.text == text]

    def close(self):
        self.sock.close()


class IrcMessage:
    def __init__(self, line, at):
        self.line, self.at = line, at
        m = re.match(r"(?::(\S+) )?(\S+)(.*)", line)
        self.source, self.verb, rest = m.group(1) or "", m.group(2), m.group(3)
        self.nick = self.source.split("!", 1)[0]
        trailing = None
        if " :" in rest:
            rest, trailing = rest.split(" :", 1)
        self.params = rest.split() + ([trailing] if trailing is not None else [])
        self.text = self.params[-1] if self.params else ""

    def __repr__(self):
        return self.line


class IrcClient(Reader):
    """A plain IRC client on a host: registers, answers PINGs, keeps every message."""

    def __init__(self, lan, k, server, nick, port=6667):
        super().__init__()
        self.label = f"IRC client {nick}"
        self.sock = in_host(lan, k, lambda: socket.create_connection((server, port), timeout=10))
        self.sock.settimeout(None)
        self._thread = threading.Thread(target=self._pump, daemon=True)
        self._thread.start()
        self.send(f"NICK {nick}")
        self.send(f"USER {nick} 0 * :{nick}")
        self.wait(lambda m: m.verb in ("376", "422"), timeout=10)

    def _pump(self):
        buffer = b""
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                data = b""
            if not data:
                self._add(IrcMessage("CLOSED", time.monotonic()))
                return
            buffer += data
            while b"\r\n" in buffer:
                raw, buffer = buffer.split(b"\r\n", 1)
                m = IrcMessage(raw.decode("utf-8", "replace"), time.monotonic())
                if m.verb == "PING":
                    self.send("PONG :" + m.text)
                self._add(m)

    def send(self, line):
        self.sock.sendall(line.encode("utf-8") + b"\r\n")

    def join(self, channel="#" + CHANNEL):
        self.send(f"JOIN {channel}")
        self.wait(lambda m: m.verb == "366", timeout=10)

    def say(self, text, channel="#" + CHANNEL):
        self.send(f"PRIVMSG {channel} :{text}")

    def wait_names(self, nicks, channel="#" + CHANNEL, timeout=20.0):
        """Asks NAMES until every one of `nicks` is in `channel`."""
        deadline = time.monotonic() + timeout * SCALE
        while True:
            mark = self.mark()
            self.send(f"NAMES {channel}")
            self.wait(lambda m: m.verb == "366", since=mark)
            names = {n.lstrip("~&@%+") for m in self.items[mark:] if m.verb == "353"
                     for n in m.text.split()}
            if set(nicks) <= names:
                return
            if time.monotonic() > deadline:
                raise AssertionError(f"{self.label}: {sorted(set(nicks) - names)} not in "
                                     f"{channel}, which holds {sorted(names)}")
            time.sleep(0.2)

    def privmsgs(self, since=0, channel="#" + CHANNEL):
        return [m for m in self.items[since:]
                if m.verb == "PRIVMSG" and m.params and m.params[0] == channel]

    def close(self):
        try:
            self.send("QUIT")
        except OSError:
            pass
        self.sock.close()


def said(process):
    """Every line a process (a bridge) has written to standard output so far."""
    while True:
        try:
            if process.stdout.readline(0) is None:
                break
        except TimeoutError:
            break
    return process.stdout.lines


class TwoSites:
    """Two sites of 3 hosts each, host 1 the site's IRC server (also TLS on 6697), host 2
    its bridge (site b's over TLS, with the certificate pinned), host 3 the test's users."""

    def __init__(self, tls_site="b"):
        self.name = f"t{os.getpid()}"[:19]
        self.tls_site = tls_site
        self.bridges = {}
        self._closing = []

    def __enter__(self):
        out = harness._lan_tool("sites", "3", "--name", self.name, "--tls", "--owner",
                                str(os.getpid()))
        self.server = dict(re.findall(r"^\S+?([ab]): .* at (\S+):6667$", out, re.M))
        self.pin = dict(re.findall(r"^\S+?([ab]): TLS at .* fingerprint=(\w+)$", out, re.M))
        self.lan = {}
        try:
            for site in "ab":
                self.lan[site] = harness.Lan(3)._attach(self.name + site)
        except BaseException:
            harness._lan_tool("sites-down", self.name)
            raise
        return self

    def __exit__(self, *exc):
        for close in reversed(self._closing):
            close()
        for lan in self.lan.values():
            lan.close(remove=False)
        harness._lan_tool("sites-down", self.name)

    def url(self, site):
        if site == self.tls_site:
            return f"ircs://{self.server[site]}:6697/{CHANNEL}?fingerprint={self.pin[site]}"
        return f"irc://{self.server[site]}:6667/{CHANNEL}"

    def wait_linked(self, timeout=30.0):
        """Returns once the two servers list each other."""
        probe = self.irc("a", "linkprobe", join=False)
        deadline = time.monotonic() + timeout * SCALE
        while time.monotonic() < deadline:
            mark = probe.mark()
            probe.send("LINKS")
            probe.wait(lambda m: m.verb == "365", since=mark)
            names = {m.params[1] for m in probe.items[mark:] if m.verb == "364"}
            if {f"irc.{self.name}a.test", f"irc.{self.name}b.test"} <= names:
                probe.close()
                return
            time.sleep(0.2)
        raise AssertionError("the two IRC servers did not link")

    def bridge(self, site, nick, args=(), host=2):
        """Site `site`'s bridge: the program, headless, on host `host`, named `nick`; returned
        once it has joined the channel."""
        lan = self.lan[site]
        program = lan.tessarine(host, {"NICKNAME": nick, "USHOW": "0"}, script=False,
                                args=["--irc", self.url(site), *args])
        program.label = f"bridge {nick}"
        program.expect(r"^IRC: joined #" + CHANNEL, timeout=20)
        self.bridges[site, host] = program
        return program

    def peer(self, site, nick, join=True):
        peer = LanPeer(self.lan[site], 3, nick)
        self._closing.append(peer.close)
        if join:
            peer.join()
        return peer

    def irc(self, site, nick, join=True):
        client = IrcClient(self.lan[site], 3, self.server[site], nick)
        self._closing.append(client.close)
        if join:
            client.join()
        return client

    def server_irc(self, site, action):
        harness._lan_tool("sites-irc", self.name, site, action)

    def wan(self, action):
        harness._lan_tool("sites-wan", self.name, action)
