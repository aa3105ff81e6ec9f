"""Lists that stay whole when datagrams are lost: many programs with a small receive queue
started together, a program that could not read for a while, a link that loses a fifth of
what it carries, and a receive queue that the system grants smaller than asked."""

import os
import re
import signal
import sys
import time
import unittest

import harness
from harness import Lan

PORT = 8167
LOST = re.compile(r"^\d+ datagrams were lost because they came faster than this program")


def entry(nick, word="Available"):
    return f"{nick} [{word:<9}]"


def settings(nick, **more):
    return dict({"NICKNAME": nick, "USRMODE": "0", "USHOW": "0"}, **more)


@harness.needs_root
class ScaleTest(unittest.TestCase):
    def plain(self, lan, k, nick, **more):
        chat = lan.tessarine(k, settings(nick, **more))
        self.addCleanup(chat.kill)
        return chat

    def listed(self, chat, entries, what, timeout):
        return chat.wait_for(lambda s: chat.control(103, state=s)["items"] == entries, what,
                             timeout=timeout, interval=0.2)

    def finish(self, *chats):
        for chat in chats:
            chat.close_stdin()
        for chat in chats:
            self.assertEqual(chat.wait(timeout=30), 0, chat.stderr_text())

    def test_thirty_programs_with_a_small_queue_all_list_everyone(self):
        n = 30
        with Lan(n) as lan:
            # The smallest queue the system grants: a handful of datagrams.
            chats = [self.plain(lan, k, f"p{k:02d}", RCVBUF="1") for k in range(1, n + 1)]
            everyone = sorted(entry(f"p{k:02d}") for k in range(1, n + 1))
            # Answers lost again cost another request each: on a loaded machine the lists
            # may take several of the 30 s between two requests of one program.
            for chat in chats:
                self.listed(chat, everyone, f"all {n} listed", timeout=150)
            said = [c for c in chats if any(LOST.search(line) for line in c.transcript())]
            self.assertTrue(said, "no program lost a datagram: the queue was not small")
            self.finish(*chats)

    def test_a_program_that_lost_datagrams_asks_again_once_it_is_quiet(self):
        with Lan(3) as lan:
            anna = self.plain(lan, 1, "Anna", RCVBUF="1")
            anna.wait_for_line("Anna enters the chat.", timeout=30)
            bob = self.plain(lan, 2, "Bob")
            self.listed(anna, [entry("Anna"), entry("Bob")], "Bob listed", timeout=30)
            # Anna cannot read while her queue fills up, and misses Cleo's arrival meanwhile.
            os.kill(anna.pid, signal.SIGSTOP)
            try:
                r = lan.run(2, [sys.executable, harness.PEER, "fill", "--port", PORT,
                                "--to", lan.addr(1), "--count", 6000], timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
                cleo = self.plain(lan, 3, "Cleo")
                self.listed(bob, [entry("Anna"), entry("Bob"), entry("Cleo")], "Cleo listed",
                            timeout=30)
            finally:
                os.kill(anna.pid, signal.SIGCONT)
            # What comes next tells of the datagrams lost. Until Anna has read what waits in
            # her queue, the queue is full and drops Bob's line too: he says it until heard.
            deadline = time.monotonic() + 60 * harness.TIMEOUT_SCALE
            while True:
                bob.say("still here")
                try:
                    anna.wait_for_line("<Bob>: still here", timeout=2)
                    break
                except AssertionError:
                    if time.monotonic() > deadline:
                        raise
            # A slow start may already have cost Anna datagrams and one request, and answers
            # lost again another: each next one may wait out the 30 s between two requests.
            lines = self.listed(anna, [entry("Anna"), entry("Bob"), entry("Cleo")],
                                "Cleo listed without a word from her", timeout=100)
            self.assertTrue([line for line in anna.transcript() if LOST.search(line)], lines)
            self.finish(anna, bob, cleo)

    def test_a_lossy_link_loses_answers_but_whoever_speaks_is_listed(self):
        # Anna on the first subnet, Bob on the second, host 3 a relay that loses every fifth.
        with Lan(3, nets=[[1, 3], [2, 3]]) as lan:
            a, b = lan.nets
            relay = lan.start(3, [sys.executable, harness.PEER, "relay", "--port", PORT,
                                  "--bcasts", f"{a.bcast},{b.bcast}",
                                  "--own", ",".join(lan.addrs(3)), "--seconds", 600])
            self.addCleanup(relay.kill)
            relay.expect("^relaying$", stream="stderr")
            anna = self.plain(lan, 1, "Anna")
            anna.wait_for_line("Anna enters the chat.")
            bob = self.plain(lan, 2, "Bob")
            both = [entry("Anna"), entry("Bob")]
            # Which datagrams the link loses hangs on their order, which a loaded machine may
            # change: past ten rounds, rounds go on until one has lost Bob's answer.
            missed = 0
            round = 0
            while round < 10 or (missed == 0 and round < 40):
                round += 1
                with self.subTest(round=round):
                    seen = len(anna.transcript())
                    anna.say("/who")
                    # Two seconds on, every answer that was to come has come.
                    anna.wait_for(lambda s: any("answered /who" in line
                                                for line in anna.transcript(s)[seen:]),
                                  "the count of answers", timeout=20)
                    if anna.control(103)["items"] != both:
                        missed += 1
                    text = f"line {round}"
                    deadline = time.monotonic() + 30 * harness.TIMEOUT_SCALE
                    while True:  # the link may lose the line too
                        bob.say(text)
                        try:
                            anna.wait_for_line(f"<Bob>: {text}", since=seen, timeout=1)
                            break
                        except AssertionError:
                            if time.monotonic() > deadline:
                                break
                    self.listed(anna, both, "Bob listed once he spoke", timeout=10)
            relay.kill()
            while relay.stdout.readline(0.1) is not None:
                pass
            self.assertGreater(missed, 0, "the link never lost Bob's answer: "
                               + " | ".join(relay.stdout.lines))
            self.finish(anna, bob)

    def test_a_queue_smaller_than_asked_is_said_with_what_raises_it(self):
        with open("/proc/sys/net/core/rmem_max") as f:
            cap = int(f.read())
        with Lan(1) as lan:
            lan.write_ini(1, settings("Anna", RCVBUF=str(2 * cap)))
            # As an ordinary user: no privilege to pass the system's cap.
            anna = lan.start(1, ["setpriv", "--bounding-set", "-net_admin",
                                 harness.tessarine_binary(), "--headless", "--script"],
                             cls=harness.Tessarine)
            self.addCleanup(anna.kill)
            notice = (f"SOCKET warning: the receive queue holds {cap // 1024} KiB, not the "
                      f"{2 * cap // 1024} KiB asked for")
            anna.wait_for(lambda s: any(line.startswith(notice) and
                                        f"net.core.rmem_max={2 * cap}" in line
                                        for line in anna.transcript(s)),
                          "the line about the queue", timeout=30)
            anna.expect(re.escape(notice), stream="stderr", timeout=30)
            self.finish(anna)


if __name__ == "__main__":
    unittest.main()
