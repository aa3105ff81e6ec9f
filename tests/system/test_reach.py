"""Whether the user is heard, on test LANs: a firewall that drops the chat port, a host alone
on its LAN, a broadcast address with no route, and "/port" away from the peers and back.
Each case gets its line within seconds, and the end of it its own line."""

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


if __name__ == "__main__":
    unittest.main()
