"""Whether the user is heard, on test LANs: a firewall that drops the chat port, a host alone
on its LAN, a broadcast address with no route, and "/port" away from the peers and back.
Each case gets its line within seconds, and the end of it its own line."""

import os
import re
import time
import unittest

import harness
from harness import Lan

PORT = 8167
UNHEARD = "Nobody can hear you:"
ALONE = f"No one else answers on port {PORT}."


def settings(nick, **more):
    return dict({"NICKNAME": nick, "USRMODE": "0", "USHOW": "0"}, **more)


@harness.needs_root
class ReachTest(unittest.TestCase):
    def plain(self, lan, k, nick, **more):
        """A plain headless program on host k; its transcript lines come on stdout."""
        chat = lan.tessarine(k, settings(nick, **more), script=False)
        self.addCleanup(chat.kill)
        return chat

    def nft(self, lan, k, *rules):
        for rule in ["add table inet tessarine_test", *rules]:
            r = lan.run(k, ["nft", *rule.split()])
            self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))

    def finish(self, *chats):
        for chat in chats:
            chat.close_stdin()
            self.assertEqual(chat.wait(timeout=5), 0, chat.stderr_text())

    def test_a_firewall_that_drops_the_port_is_said_within_3_seconds(self):
        with Lan(2) as lan:
            rules = ["add table inet tessarine_test",
                     "add chain inet tessarine_test input { type filter hook input priority 0 ; }",
                     f"add rule inet tessarine_test input udp dport {PORT} drop"]
            for rule in rules:
                r = lan.run(1, ["nft", *rule.split()])
                self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
            started = time.monotonic()
            anna = self.plain(lan, 1, "Anna")
            anna.expect(rf"^{UNHEARD} what you send to .*, port {PORT}, has not come back",
                        timeout=5)
            self.assertLess(time.monotonic() - started, 3.0 * harness.TIMEOUT_SCALE)
            # What the user types meanwhile does not vanish: it shows, marked as not heard.
            anna.send_line("anyone there?")
            anna.expect(r"^\(not heard\) <Anna>: anyone there\?$", timeout=5)
            self.finish(anna)

    def test_a_host_alone_on_its_lan_is_told_nobody_else_answers(self):
        with Lan(1) as lan:
            anna = self.plain(lan, 1, "Anna", BCAST=lan.bcast)
            anna.expect(r"^Anna enters the chat\.$")
            anna.expect(rf"^{ALONE}", timeout=8)
            self.finish(anna)

    def test_a_broadcast_address_with_no_route_is_said(self):
        with Lan(1) as lan:
            anna = self.plain(lan, 1, "Anna", BCAST="10.213.7.255")
            # Sent by the default route, it never comes back (with no route at all, the send
            # itself fails, and the line says so).
            anna.expect(rf"^{UNHEARD} .*10\.213\.7\.255, port {PORT}", timeout=5)
            self.finish(anna)

    def test_a_port_away_from_the_peers_and_back(self):
        with Lan(2) as lan:
            anna = self.plain(lan, 1, "Anna", BCAST=lan.bcast)
            anna.expect(r"^Anna enters the chat\.$")  # listening before Bob joins
            bob = self.plain(lan, 2, "Bob", BCAST=lan.bcast)
            anna.expect(r"^Bob enters the chat\.$")
            bob.send_line("hi")  # once it shows, whatever Bob sent before has been handled
            anna.expect(r"^<Bob>: hi$")
            anna.send_line("/port 8168")
            anna.expect(r"^No one else answers on port 8168\.", timeout=8)
            anna.send_line(f"/port {PORT}")
            anna.send_line("here again")  # sent on the new port once the move is done
            bob.expect(r"^<Anna>: here again$")
            bob.send_line("back?")
            anna.expect(rf"^Bob answers on port {PORT}: you are not alone there any more\.$")
            anna.expect(r"^<Bob>: back\?$")
            self.finish(anna, bob)

    def test_after_a_recovery_others_have_their_time_anew(self):
        with Lan(2) as lan:
            bob = self.plain(lan, 2, "Bob", BCAST=lan.bcast)
            bob.expect(r"^Bob enters the chat\.$")
            self.nft(lan, 1, "add chain inet tessarine_test input { type filter hook input "
                     "priority 0 ; }", f"add rule inet tessarine_test input udp dport {PORT} drop")
            anna = self.plain(lan, 1, "Anna", BCAST=lan.bcast)
            anna.expect(rf"^{UNHEARD}", timeout=5)
            time.sleep(3.5 * harness.TIMEOUT_SCALE)  # well past the first 5 seconds
            wire = lan.listen(2, PORT)
            self.addCleanup(wire.kill)
            r = lan.run(1, ["nft", "delete", "table", "inet", "tessarine_test"])
            self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
            anna.send_line("back?")
            anna.expect(r"^What you send comes back now")
            recovered = time.monotonic()
            # Anna asks who is there, and Bob, who answers, has his time to do so.
            heard = [wire.datagram() for _ in range(2)]
            self.assertIn((lan.addr(1), b"0Anna\0"), heard)
            time.sleep(max(0.0, recovered + 1.5 * harness.TIMEOUT_SCALE - time.monotonic()))
            anna.close_stdin()
            self.assertEqual(anna.wait(timeout=5), 0, anna.stderr_text())
            self.assertFalse([line for line in anna.stdout.lines if line.startswith(ALONE)],
                             anna.stdout.lines)
            self.finish(bob)

    def test_a_firewall_that_refuses_sends_is_named(self):
        with Lan(1) as lan:
            self.nft(lan, 1, "add chain inet tessarine_test output { type filter hook output "
                     "priority 0 ; }", f"add rule inet tessarine_test output udp dport {PORT} drop")
            anna = self.plain(lan, 1, "Anna", BCAST=lan.bcast)
            anna.expect(rf"^{UNHEARD} sending to .*, port {PORT}, fails \(Operation not "
                        rf"permitted\): a firewall on this machine may refuse UDP to port {PORT}",
                        timeout=5)
            self.finish(anna)

    def test_a_firewall_that_lets_only_the_own_packets_in_is_named(self):
        with Lan(2) as lan:
            bob = self.plain(lan, 2, "Bob", BCAST=lan.bcast)
            bob.expect(r"^Bob enters the chat\.$")
            # Bob's machine is known on the network, as a neighbour in the ARP table.
            r = lan.run(1, ["ip", "neigh", "replace", lan.addr(2), "lladdr", "02:00:00:00:00:02",
                            "dev", "eth0", "nud", "permanent"])
            self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
            self.nft(lan, 1, "add chain inet tessarine_test input { type filter hook input "
                     "priority 0 ; }",
                     f"add rule inet tessarine_test input udp dport {PORT} ip saddr != "
                     f"{lan.addr(1)} drop")
            anna = self.plain(lan, 1, "Anna", BCAST=lan.bcast)
            anna.expect(r"^Anna enters the chat\.$")
            anna.expect(rf"^No one else answers on port {PORT}, although other machines are on "
                        rf"this network: a firewall may drop UDP from others on port {PORT}",
                        timeout=8)
            self.finish(anna, bob)

    def test_the_probe_writes_nothing_and_the_arrival_line_is_kept_for_a_user(self):
        wire = os.environ.get("TESSARINE_WIRE") or str(
            harness.REPO / "build" / "default" / "tools" / "wire" / "tessarine-wire")
        if not os.path.exists(wire):
            self.skipTest(f"no wire tool at {wire}")
        with Lan(2) as lan:
            anna = self.plain(lan, 1, "Anna", BCAST=lan.bcast)
            anna.expect(rf"^{ALONE}", timeout=8)
            r = lan.run(2, [wire, "probe", "--seconds", "1"], timeout=10)
            self.assertEqual(r.returncode, 0, r.stdout.decode() + r.stderr.decode())
            self.assertRegex(r.stdout.decode(), r"Answered:\n  Anna \[Available\] from ")
            bob = self.plain(lan, 2, "Bob", BCAST=lan.bcast)
            # The first lines after the probe are the real arrival's.
            self.assertEqual(anna.readline(timeout=5),
                             f"Bob answers on port {PORT}: you are not alone there any more.")
            self.assertEqual(anna.readline(timeout=5), "Bob enters the chat.")
            self.finish(anna, bob)


if __name__ == "__main__":
    unittest.main()
