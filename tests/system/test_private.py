"""Private conversations opened and closed quickly, or by a third machine in someone's name:
the exchange settles after a few datagrams and both programs end as the last step left them.
And a peer cannot take every conversation from the user."""

import unittest

import harness
from harness import Lan

PORT = 8167
# More than this on the wire for one open and close is an exchange that does not settle.
FEW = 10
# Where counting stops when it does not settle, so that a storm ends the test at once.
CAP = 200


def z(text):
    return text.encode("cp1251") + b"\0"


def private_open(sender, to, gender=b"0"):
    return b"J0" + z(sender) + z(to) + gender


def private_close(sender, to, gender=b"0"):
    return b"J1" + z(sender) + z(to) + gender


def settled(wire, quiet=1.0):
    """The datagrams the listener hears until the wire has been quiet for `quiet` seconds, or
    CAP of them."""
    heard = []
    while len(heard) < CAP:
        try:
            heard.append(wire.datagram(timeout=quiet))
        except AssertionError:
            break
    return heard


@harness.needs_root
class PrivateTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lan = Lan(3).__enter__()
        cls.addClassCleanup(cls.lan.close)

    def start(self, k, nick):
        chat = self.lan.tessarine(k, {"NICKNAME": nick, "USRMODE": "0", "USHOW": "0"})
        self.addCleanup(chat.kill)
        chat.wait_for_line(f"{nick} enters the chat.")
        return chat

    def two(self):
        anna = self.start(1, "Anna")
        bob = self.start(2, "Bob")
        anna.wait_for_line("Bob enters the chat.")
        return anna, bob

    def wire(self):
        """A listener on host 3, which hears every datagram of the LAN from now on."""
        wire = self.lan.listen(3, PORT)
        self.addCleanup(wire.kill)
        return wire

    def assert_settles(self, wire, chats):
        heard = settled(wire)
        self.assertLess(len(heard), FEW, f"{len(heard)} datagrams: "
                        + " ".join(data[:2].hex() for _, data in heard[:20]))
        for chat in chats:
            self.assertTrue(chat.running(), chat.stderr_text())
            chat.wait_for(lambda s, c=chat: c.control(126, state=s)["items"] == ["#Main"],
                          "only #Main open")

    def finish(self, *chats):
        for chat in chats:
            chat.close_stdin()
            self.assertEqual(chat.wait(timeout=5), 0, chat.stderr_text())

    def test_an_open_and_close_naming_the_user_at_both_ends(self):
        anna = self.start(1, "Anna")
        anna.handled()
        wire = self.wire()
        self.lan.send(2, PORT, private_open("Anna", "Anna"), private_close("Anna", "Anna"))
        self.assert_settles(wire, [anna])
        lines = anna.wait_for_line("Anna close private")
        self.assertIn("Anna open private", lines)
        self.finish(anna)

    def test_an_open_and_close_sent_in_one_users_name_to_another(self):
        anna, bob = self.two()
        wire = self.wire()
        # Not byte for byte what Anna would send, or the program would take Anna's own for a
        # copy of these that came another way, and drop it.
        self.lan.send(3, PORT, private_open("Anna", "Bob", b"1"), private_close("Anna", "Bob", b"1"))
        self.assert_settles(wire, [anna, bob])
        self.finish(anna, bob)

    def test_the_user_opens_and_closes_quickly(self):
        anna, bob = self.two()
        wire = self.wire()
        anna.act("type 105 /joinp Bob", "key enter", "type 105 /leavep Bob", "key enter")
        self.assert_settles(wire, [anna, bob])
        self.finish(anna, bob)

    def test_peers_opening_conversations_leave_room_for_the_users_own(self):
        anna = self.start(1, "Anna")
        peers = [f"p{n:02d}" for n in range(1, 20)]
        self.lan.send(2, PORT, *(private_open(nick, "Anna") for nick in peers))
        anna.wait_for_line("p19 open private")
        anna.say("/joinc tea")
        items = anna.wait_for(lambda s: "#tea" in anna.control(126, state=s)["items"] and
                              anna.control(126, state=s)["items"], "#tea joined")
        # #Main, #tea and the 15 newest peers' conversations: the 3 slots left are the user's.
        self.assertEqual(items, ["#Main", "#tea"] + peers[4:])
        self.assertIn("The private conversation with p01 was closed to make room for p16; "
                      "/joinp p01 opens it again.", anna.transcript())
        self.finish(anna)


if __name__ == "__main__":
    unittest.main()
