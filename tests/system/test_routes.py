"""Two subnets and a router between them. Anna on the first and Dan on the second send to
both subnets' broadcasts (the router forwards directed broadcasts); Hugo sits on both with
BCAST=auto, so what Anna and Dan send reaches him twice, once by each interface, from the
same address. Each line shows once everywhere, and a line said twice shows twice. A router
that drops the broadcasts to the second subnet is said: nothing comes back from there."""

import time
import unittest

import harness
from harness import Lan

NICKS = {1: "Anna", 2: "Hugo", 4: "Dan"}
ROUTER = 3
SUBNETS = [[1, 2, 3], [2, 3, 4]]


@harness.needs_root
class RoutesTest(unittest.TestCase):
    def setUp(self):
        self.lan = Lan(4, nets=SUBNETS).__enter__()
        self.addCleanup(self.lan.close)
        self.a, self.b = self.lan.nets

    def run_in(self, k, *argv):
        r = self.lan.run(k, list(argv))
        self.assertEqual(r.returncode, 0, f"host {k}: {' '.join(argv)}: "
                         + r.stderr.decode(errors="replace"))

    def route(self, forward_broadcasts):
        """Host 3 routes between the subnets, passing directed broadcasts or not; Anna and
        Dan reach the other subnet through it."""
        for setting in ("net.ipv4.ip_forward=1", "net.ipv4.conf.all.rp_filter=0",
                        f"net.ipv4.conf.all.bc_forwarding={int(forward_broadcasts)}",
                        f"net.ipv4.conf.eth0.bc_forwarding={int(forward_broadcasts)}",
                        f"net.ipv4.conf.eth1.bc_forwarding={int(forward_broadcasts)}"):
            self.run_in(ROUTER, "sysctl", "-q", "-w", setting)
        self.run_in(1, "ip", "route", "add", self.b.subnet, "via", self.a.addr(ROUTER))
        self.run_in(4, "ip", "route", "add", self.a.subnet, "via", self.b.addr(ROUTER))

    def start(self):
        both = {1: f"{self.a.bcast}, {self.b.bcast}", 2: "auto", 4: f"{self.b.bcast}, {self.a.bcast}"}
        chats = {}
        for k, nick in NICKS.items():
            chats[k] = self.lan.tessarine(k, {"NICKNAME": nick, "USRMODE": "0", "USHOW": "0",
                                             "BCAST": both[k]})
            self.addCleanup(chats[k].kill)
            chats[k].wait_for_line(f"{nick} enters the chat.")
        return chats

    def say(self, chats, k, text, hearers):
        chats[k].say(text)
        for h in hearers:
            chats[h].wait_for_line(f"<{NICKS[k]}>: {text}")

    def test_a_routed_copy_shows_once_and_a_line_said_twice_twice(self):
        self.route(forward_broadcasts=True)
        started = time.monotonic()
        chats = self.start()
        said = [(1, "hello from Anna"), (4, "hello from Dan"), (2, "hello from Hugo"),
                (1, "twice"), (1, "twice"), (4, "done")]
        for k, text in said:
            self.say(chats, k, text, NICKS)
        # Dan's "done" came after everything else by both ways: nothing is still on its way.
        for h, chat in chats.items():
            lines = [line for line in chat.transcript() if line.startswith("<")]
            self.assertEqual(lines, [f"<{NICKS[k]}>: {text}" for k, text in said], f"host {h}")
        # Everyone answered from where each destination reaches: nothing to say about them.
        time.sleep(max(0.0, started + 6 * harness.TIMEOUT_SCALE - time.monotonic()))
        self.assertFalse([line for line in chats[1].transcript() if "Nothing came back" in line])
        for chat in chats.values():
            chat.close_stdin()
            self.assertEqual(chat.wait(timeout=5), 0, chat.stderr_text())

    def test_a_subnet_the_router_does_not_pass_broadcasts_to_is_said_once(self):
        self.route(forward_broadcasts=False)
        chats = self.start()
        line = (f"Nothing came back from {self.b.bcast}: nobody there answers on port 8167 (a "
                "router on the way may not pass broadcasts to it).")
        chats[1].wait_for_line(line, timeout=8)
        self.say(chats, 2, "still here", [1, 2, 4])
        self.assertEqual(chats[1].transcript().count(line), 1)
        self.assertFalse([text for text in chats[1].transcript()
                          if text.startswith("Nothing came back from " + self.a.bcast)])
        for chat in chats.values():
            chat.close_stdin()
            self.assertEqual(chat.wait(timeout=5), 0, chat.stderr_text())


if __name__ == "__main__":
    unittest.main()
