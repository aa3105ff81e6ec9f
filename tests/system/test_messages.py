"""Personal messages with their read receipts, and the information sheet, between two hosts."""

import re
import unittest
from pathlib import Path

import harness
from harness import Lan

PORT = 8167
ANNA = {"NICKNAME": "Anna", "USRMODE": "0", "USHOW": "0"}
BOB = {"NICKNAME": "Bob", "USRMODE": "2", "AWAYMSG": "out for lunch", "USHOW": "0"}


def z(text):
    return text.encode("cp1251") + b"\0"


@harness.needs_root
class MessagesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lan = Lan(2).__enter__()
        cls.addClassCleanup(cls.lan.close)

    def setUp(self):
        lan = self.lan
        self.wire = lan.listen(2, PORT)
        self.addCleanup(self.wire.kill)
        self.anna = lan.tessarine(1, ANNA)
        self.addCleanup(self.anna.kill)
        self.anna.wait_for_line("Anna enters the chat.")
        self.bob = lan.tessarine(2, BOB)
        self.addCleanup(self.bob.kill)
        for chat in (self.anna, self.bob):
            chat.wait_for(lambda s, c=chat: c.control(103, state=s)["items"]
                          == ["Anna [Available]", "Bob [Away     ]"], "both listed")

    def tearDown(self):
        for chat in (self.anna, self.bob):
            chat.close_stdin()
            self.assertEqual(chat.wait(timeout=3), 0, chat.stderr_text())

    def datagrams(self, kind=None):
        """The datagrams (of type `kind`, or all) that host 2's raw socket has seen since the
        last call."""
        seen = []
        try:
            while True:
                source, data = self.wire.datagram(timeout=0.2)
                if kind is None or data[:1] == kind:
                    seen.append((source, data))
        except AssertionError as e:
            if "no datagram" not in str(e):
                raise
        return seen

    def write_message(self, chat, to, lines):
        """Double-clicks `to` in the UserList and sends `lines` from dialog 107."""
        index = [i.rsplit(" [", 1)[0] for i in chat.control(103)["items"]].index(to)
        chat.act(f"dblclick 103 {index}")
        chat.wait_for(lambda s: chat.dialogs(107, s), "dialog 107")
        post = chat.dialogs(107)[0]
        self.assertEqual(post["title"], f"Message for '{to}'")
        script = []
        for n, line in enumerate(lines):
            script += (["key enter"] if n else []) + [f"type 116 {line}"]
        chat.act(*script, "click 1")
        chat.wait_for(lambda s: not chat.dialogs(107, s), "dialog 107 closed")

    def received(self, chat, sender):
        """Waits for dialog 130 from `sender` and returns its field's text."""
        title = f"Message from '{sender}'"
        chat.wait_for(lambda s: any(w["title"] == title for w in chat.dialogs(130, s)), title)
        return chat.control(132, dialog_id=130)["text"]

    def test_message_pops_up_and_is_receipted(self):
        anna, bob, lan = self.anna, self.bob, self.lan
        self.write_message(anna, "Bob", ["Hi Bob", "how are you?"])
        bob.wait_for_line(f"Message from Anna (IP{lan.addr(1)}) received.")
        self.assertEqual(self.received(bob, "Anna"), "Hi Bob\nhow are you?\n ")
        anna.wait_for_line("Bob readed you message in Away mode (out for lunch)")
        seen = self.datagrams()
        self.assertEqual([d for d in seen if d[1][:1] in b"67"], [
            (lan.addr(1), b"6" + z("Anna") + z("Bob") + z("Hi Bob\r\nhow are you?")),
            (lan.addr(2), b"7" + b"2" + z("Anna") + z("Bob") + b"0" + z("out for lunch")),
        ])
        # Bob quotes it back; Anna's receipt names her mode and an empty auto-answer text.
        hwnd = bob.dialogs(130)[0]["hwnd"]
        bob.act(f"window {hwnd}", "type 132 fine", "click 131", "window active")
        quoted = self.received(anna, "Bob")
        self.assertEqual(quoted, "Hi Bob\nhow are you?\n fine\n ")
        bob.wait_for_line("Anna readed you message in Available mode ()")
        self.assertFalse(bob.dialogs(130))  # Quote closed it

    def test_message_to_oneself(self):
        anna, lan = self.anna, self.lan
        before = len(anna.transcript())
        self.write_message(anna, "Anna", ["note to self"])
        t = anna.wait_for_line("Anna readed you message in Available mode ()")
        self.assertEqual(t[before:], ["Message to Anna sent: note to self",
                                      f"Message from Anna (IP{lan.addr(1)}) received.",
                                      "| note to self",
                                      "Anna readed you message in Available mode ()"])
        self.assertEqual(self.received(anna, "Anna"), "note to self\n ")
        # Bob heard all of it (he hears what Anna says next) and shows none of it.
        anna.say("done")
        t = self.bob.wait_for_line("<Anna>: done")
        self.assertEqual([line for line in t if "Message" in line or "readed" in line], [])
        self.assertFalse(self.bob.dialogs(130))

    def test_info_sheet(self):
        anna, bob, lan = self.anna, self.bob, self.lan
        bob.say("/joinc tea")
        anna.wait_for_line("Bob join channel: #tea.")
        bob.act("select 126 0")  # back to "#Main" from the channel he joined
        bob.wait_for(lambda s: bob.control(126, state=s)["text"] == "#Main", "#Main selected")
        anna.say("/info Bob")
        bob.wait_for_line("Anna trying to look at your INFO.")
        anna.wait_for(lambda s: anna.dialogs(117, s), "the information sheet")
        sheet = anna.dialogs(117)[0]
        host = lan.run(2, ["hostname"]).stdout.decode().strip()[:31]
        kb = int(re.search(r"^MemTotal:\s+(\d+) kB", Path("/proc/meminfo").read_text(), re.M).group(1))
        shown = {c["id"]: c["text"] for c in sheet["controls"]}
        self.assertEqual(sheet["title"], "Information about 'Bob'")
        self.assertEqual({k: shown.get(k) for k in (118, 119, 120, 121, 122, 124, 123)}, {
            118: "User Name: PlainListener",
            119: f"Host Name: {host}",
            120: f"Total RAM: {kb} Kb",
            121: "Used RAM: 0 %",
            122: f"IP address: {lan.addr(2)}",
            124: "#Main, #tea",
            123: "out for lunch",
        })
        # While the sheet is open Anna's program goes on hearing and answering.
        bob.say("/who")
        bob.say("are you there?")
        anna.wait_for_line("<Bob>: are you there?")
        bob.wait_for(lambda s: "Anna [Available]" in bob.control(103, state=s)["items"], "Anna's answer")
        self.assertTrue(anna.dialogs(117))
        anna.act(f"window {sheet['hwnd']}", "click 125", "window active")
        anna.wait_for(lambda s: not anna.dialogs(117, s), "the sheet closed")

    def test_send_info_setting(self):
        anna, bob = self.anna, self.bob
        cases = [  # Bob's choice in "Send Your INFO", what TS2.INI then holds, does a sheet come
            (1045, "ISHOW=0", False),  # "Nooo..."
            (1044, "ISHOW=1", True),   # "Yes!"
        ]
        for n, (menu, stored, answered) in enumerate(cases, 1):
            with self.subTest(menu=menu):
                bob.act(f"menu {menu}")
                bob.handled()
                anna.say("/info Bob")
                bob.wait_for(lambda s: bob.transcript(s).count("Anna trying to look at your INFO.") == n,
                             f"request line {n}")
                bob.say(f"after request {n}")
                anna.wait_for_line(f"<Bob>: after request {n}")
                self.assertEqual(bool(anna.dialogs(117)), answered)
                self.assertEqual(len(self.datagrams(b"G")), int(answered))
                self.assertIn(stored + "\n", (self.lan.workdir(2) / "TS2.INI").read_text())
                if answered:
                    anna.act(f"window {anna.dialogs(117)[0]['hwnd']}", "click 125", "window active")
                    anna.wait_for(lambda s: not anna.dialogs(117, s), "the sheet closed")


if __name__ == "__main__":
    unittest.main()
