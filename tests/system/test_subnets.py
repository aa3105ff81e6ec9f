"""Host 1 on two subnets, host 2 on the first only, host 3 on the second only: with BCAST
naming both subnets (as "auto" and as a list) host 1 chats with both and every line shows
once on every host that can hear it; `tessarine-wire probe` on host 1 finds the peers of
both subnets."""

import os
import re
import unittest
from pathlib import Path

import harness
from harness import Lan

NICKS = {1: "Anna", 2: "Bob", 3: "Cleo"}
MODES = {1: "0", 2: "1", 3: "2"}
WORDS = {"0": "Available", "1": "DND", "2": "Away"}
# Whose packets each host hears: host 1 both subnets, the others their own.
HEARS = {1: {1, 2, 3}, 2: {1, 2}, 3: {1, 3}}


def entry(k):
    return f"{NICKS[k]} [{WORDS[MODES[k]]:<9}]"


def wire_binary():
    """The wire tool: $TESSARINE_WIRE (set by ctest), else the default build's."""
    return os.environ.get("TESSARINE_WIRE") or str(
        harness.REPO / "build" / "default" / "tools" / "wire" / "tessarine-wire")


@harness.needs_root
class SubnetsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lan = Lan(3, nets=[[1, 2], [1, 3]]).__enter__()
        cls.addClassCleanup(cls.lan.close)
        cls.a, cls.b = cls.lan.nets

    def start(self, bcast):
        """Starts the three programs one after another, host k with BCAST bcast[k] (None:
        no BCAST); returns them once each lists whom it hears."""
        chats = {}
        for k in NICKS:
            settings = {"NICKNAME": NICKS[k], "USRMODE": MODES[k], "USHOW": "0"}
            if bcast[k] is not None:
                settings["BCAST"] = bcast[k]
            chats[k] = self.lan.tessarine(k, settings)
            self.addCleanup(chats[k].kill)
            for h, c in chats.items():
                if k in HEARS[h]:
                    c.wait_for_line(f"{NICKS[k]} enters the chat.")
        for k, c in chats.items():
            entries = sorted(entry(j) for j in HEARS[k])
            c.wait_for(lambda s, c=c, e=entries: c.control(103, state=s)["items"] == e,
                       f"user list {entries}")
        return chats

    def say(self, chats, k, text):
        """Host k says `text`; returns once every host that hears k shows it."""
        chats[k].say(text)
        for h, c in chats.items():
            if k in HEARS[h]:
                c.wait_for_line(f"<{NICKS[k]}>: {text}")

    def probe(self):
        """Runs the probe on host 1; gives its exit status, its own broadcasts that came back
        and the answers, each as {destination or "nick [mode]": {"address on interface"}}."""
        r = self.lan.run(1, [wire_binary(), "probe", "--seconds", "1"], timeout=10)
        out = r.stdout.decode()
        came_back, answered, section = {}, {}, None
        for line in out.splitlines():
            if not line.startswith("  "):
                section = line
                continue
            m = re.fullmatch(r"  (\S+): came back from (.*)", line)
            if section == "Own broadcast:" and m:
                came_back[m[1]] = set(m[2].split(", "))
            m = re.fullmatch(r"  (.* \[\w+\]) from (.*)", line)
            if section == "Answered:" and m:
                answered[m[1]] = set(m[2].split(", "))
        return r.returncode, came_back, answered, out + r.stderr.decode()

    def finish(self, chats, lines):
        """`lines` (host, text) are said in turn; then Anna says "done" and the others "end",
        and every transcript must be its arrivals and the lines it hears, each once. Host 1's
        own copies of "done" come back before Bob's "end" can reach it, so by then nothing is
        still on its way. Ends the programs by end of input."""
        lines = lines + [(1, "done"), (2, "end"), (3, "end")]
        for k, text in lines:
            self.say(chats, k, text)
        for h, c in chats.items():
            expected = [f"{NICKS[k]} enters the chat." for k in NICKS if k >= h and k in HEARS[h]]
            expected += [f"<{NICKS[k]}>: {text}" for k, text in lines if k in HEARS[h]]
            self.assertEqual(c.transcript(), expected, f"host {h}")
        for c in chats.values():
            c.close_stdin()
        for k, c in chats.items():
            self.assertEqual(c.wait(timeout=3), 0, f"host {k}: {c.stderr_text()}")

    def test_every_line_shows_once_on_every_host(self):
        a, b = self.a, self.b
        cases = [  # what BCAST host 1, 2 and 3 have
            ("auto everywhere", {1: "auto", 2: "auto", 3: "auto"}),
            ("both subnets listed on host 1", {1: f"{a.bcast}, {b.bcast}", 2: None, 3: None}),
        ]
        for name, bcast in cases:
            with self.subTest(name):
                chats = self.start(bcast)
                self.finish(chats, [(k, f"hello from {NICKS[k]}") for k in NICKS])

    def test_the_probe_finds_the_peers_of_both_subnets_and_writes_nothing(self):
        a, b = self.a, self.b
        if not Path(wire_binary()).exists():
            self.skipTest(f"no wire tool at {wire_binary()}")
        chats = self.start({1: "auto", 2: "auto", 3: "auto"})
        status, came_back, answered, said = self.probe()
        self.assertEqual(status, 0, said)
        self.assertEqual(came_back, {a.bcast: {f"{a.addr(1)} on eth0"},
                                     b.bcast: {f"{b.addr(1)} on eth1"}}, said)
        self.assertEqual(answered, {
            "Anna [Available]": {f"{a.addr(1)} on eth0", f"{b.addr(1)} on eth1"},
            "Bob [DND]": {f"{a.addr(2)} on eth0"},
            "Cleo [Away]": {f"{b.addr(3)} on eth1"},
        }, said)
        self.finish(chats, [])  # no line of the probe's anywhere

if __name__ == "__main__":
    unittest.main()
