"""Three programs chatting on one LAN: presence, channels, private talk, topic and ports."""

import sys
import unittest

import harness
from harness import Lan

PORT = 8167
NICKS = {1: "Anna", 2: "Bob", 3: "Cleo"}
# Each starts in its own mode, so that every entry shows which answer listed it.
MODES = {1: "0", 2: "1", 3: "2"}
WORDS = {"0": "Available", "1": "DND      ", "2": "Away     "}
HOLD_PORT = """
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", {port}))
print("bound", flush=True)
sys.stdin.read()
"""


def entry(k, nick=None):
    return f"{nick or NICKS[k]} [{WORDS[MODES[k]]}]"


def z(text):
    return text.encode("cp1251") + b"\0"


@harness.needs_root
class ChatTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lan = Lan(3).__enter__()
        cls.addClassCleanup(cls.lan.close)

    def start_all(self, extra=None):
        """Starts the three programs one after another; returns them once each lists all three."""
        chats = {}
        for k in NICKS:
            settings = {"NICKNAME": NICKS[k], "USRMODE": MODES[k], "USHOW": "0"}
            settings.update((extra or {}).get(k, {}))
            chats[k] = self.lan.tessarine(k, settings)
            self.addCleanup(chats[k].kill)
            # The next one starts once everybody has seen this one arrive.
            for c in chats.values():
                c.wait_for_line(f"{NICKS[k]} enters the chat.")
        everyone = sorted(entry(k) for k in NICKS)
        for c in chats.values():
            self.wait_for_list(c, everyone)
        return chats

    def wait_for_list(self, chat, entries):
        return chat.wait_for(lambda s: chat.control(103, state=s)["items"] == entries,
                             f"user list {entries}")

    def wait_for_selector(self, chat, items):
        return chat.wait_for(lambda s: chat.control(126, state=s)["items"] == items,
                             f"channel selector {items}")

    def select(self, chat, name):
        """Chooses conversation `name` in the ChannelSelector."""
        index = chat.control(126)["items"].index(name)
        chat.act(f"select 126 {index}")
        chat.wait_for(lambda s: chat.control(126, state=s)["text"] == name, f"{name} selected")

    def settle(self, chats, marker_from=1):
        """Sends a line from one program and waits until every program shows it: whatever
        that program sent before has then been handled everywhere."""
        self.marker = getattr(self, "marker", 0) + 1
        text = f"<{NICKS[marker_from]}>: marker {self.marker}"
        chats[marker_from].say(f"marker {self.marker}")
        for c in chats.values():  # short or long form, whichever channel is selected there
            c.wait_for(lambda s, c=c: any(line.endswith(text) for line in c.transcript(s)),
                       f"a line ending {text!r}")

    def finish(self, chats):
        """Ends every program by end of input; each must exit 0."""
        for c in chats.values():
            c.close_stdin()
        for c in chats.values():
            self.assertEqual(c.wait(timeout=3), 0, c.stderr_text())

    def test_everyone_listed_and_who_rebuilds_the_list(self):
        chats = self.start_all()
        expected = {  # arrival lines: each program sees itself and whoever came later
            1: ["Anna enters the chat.", "Bob enters the chat.", "Cleo enters the chat."],
            2: ["Bob enters the chat.", "Cleo enters the chat."],
            3: ["Cleo enters the chat."],
        }
        for k, c in chats.items():
            self.assertEqual(c.transcript(), expected[k], f"host {k}")
        # A join from somebody who never says goodbye lists a ghost everywhere ...
        self.lan.send(3, PORT, b"4" + z("Ghost") + z("#Main") + b"0" + b"0")
        everyone = sorted(entry(k) for k in NICKS)
        for c in chats.values():
            self.wait_for_list(c, sorted(everyone + ["Ghost [Available]"]))
        # ... until "/who" empties the list and the answers rebuild it, once per answer.
        chats[2].say("/who")
        self.wait_for_list(chats[2], everyone)
        self.settle(chats)
        self.assertEqual(chats[2].control(103)["items"], everyone)
        self.assertIn("Ghost [Available]", chats[1].control(103)["items"])
        # The Update! button does the same.
        chats[1].act("click 106")
        self.wait_for_list(chats[1], everyone)
        self.finish(chats)

    def settle_without_cleo_speaking(self, chats, asker):
        """Every answer there is to the asker's "/who" has come: Cleo asks who is there, and
        once the asker's answer has reached her, the asker has handled whatever Cleo sent
        before. (A line from Cleo would list her: whoever speaks is there.)"""
        if asker == 3:
            self.settle(chats, marker_from=2)
            return
        chats[3].say("/who")
        chats[3].wait_for(lambda s: entry(asker) in chats[3].control(103, state=s)["items"],
                          f"{entry(asker)} answering Cleo")

    def test_invisible_is_not_listed_by_who(self):
        chats = self.start_all({3: {"USHOW": "1"}})  # arrivals list Cleo: a join is answered
        without_cleo = sorted(entry(k) for k in (1, 2))
        everyone = sorted(entry(k) for k in NICKS)
        cases = [  # who switches Invisible (menu id), who asks, the list it rebuilds
            (None, 1, without_cleo),
            (None, 3, without_cleo),  # not even in its own list
            (1048, 2, everyone),      # "No!": Cleo answers again
            (1047, 1, without_cleo),  # "Of Cource"
        ]
        for menu, asker, entries in cases:
            with self.subTest(menu=menu, asker=asker):
                if menu:
                    chats[3].act(f"menu {menu}")
                    chats[3].handled()
                chats[asker].say("/who")
                self.wait_for_list(chats[asker], entries)
                self.settle_without_cleo_speaking(chats, asker)
                self.assertEqual(chats[asker].control(103)["items"], entries)
        self.assertIn("USHOW=1\n", (self.lan.workdir(3) / "TS2.INI").read_text())
        self.finish(chats)

    def test_mode_change_seen_by_all(self):
        chats = self.start_all({2: {"AWAYMSG": "at lunch"}})
        cases = [  # Bob's menu command, the line everybody writes, Bob's entry afterwards
            (7, "Bob changes mode to Away (at lunch)", "Bob [Away     ]"),
            (5, "Bob changes mode to Available ( )", "Bob [Available]"),
            (6, "Bob changes mode to DND ()", "Bob [DND      ]"),  # no DNDMSG stored
        ]
        for menu, line, bob in cases:
            with self.subTest(menu=menu):
                chats[2].act(f"menu {menu}")
                for c in chats.values():
                    c.wait_for_line(line)
                    self.wait_for_list(c, sorted([entry(1), bob, entry(3)]))
        self.assertIn("USRMODE=1\n", (self.lan.workdir(2) / "TS2.INI").read_text())
        self.finish(chats)

    def test_nickname_change_seen_by_all(self):
        chats = self.start_all()
        chats[2].act("type 104 by", "key enter")  # "Bob" becomes "Bobby"
        renamed = sorted([entry(1), entry(2, "Bobby"), entry(3)])
        for c in chats.values():
            c.wait_for_line("Bob renames Bobby")
            self.wait_for_list(c, renamed)
        self.assertIn("NICKNAME=Bobby\n", (self.lan.workdir(2) / "TS2.INI").read_text())
        chats[2].say("I am Bobby now")
        for c in chats.values():
            c.wait_for_line("<Bobby>: I am Bobby now")
        # Enter in the field again, unchanged: no second rename.
        chats[2].act("focus 104", "key enter")
        chats[2].say("still Bobby")
        for c in chats.values():
            c.wait_for_line("<Bobby>: still Bobby")
        for c in chats.values():
            self.assertEqual(c.transcript().count("Bob renames Bobby"), 1)
            self.assertNotIn("Bobby renames Bobby", c.transcript())
        self.finish(chats)

    def test_channel_text_and_actions(self):
        chats = self.start_all()
        chats[1].say("hello")
        for c in chats.values():
            c.wait_for_line("<Anna>: hello")
        # Anna and Bob join #tea, each writing the name its own way; Cleo stays out.
        chats[1].say("/joinc tea")
        for c in chats.values():
            c.wait_for_line("Anna join channel: #tea.")
        chats[2].say("/joinc #tea")
        for c in chats.values():
            c.wait_for_line("Bob join channel: #tea.")
        for k in (1, 2):
            self.wait_for_selector(chats[k], ["#Main", "#tea"])
        self.assertEqual(chats[3].control(126)["items"], ["#Main"])
        self.assertEqual(chats[2].control(126)["text"], "#tea", "the channel joined is selected")
        self.select(chats[2], "#Main")

        self.select(chats[1], "#tea")
        chats[1].say("tea time")
        chats[1].say("/me pours")
        chats[2].wait_for_line("*[#tea] <Anna>: pours")
        chats[2].say("/me waves")  # Bob's selection is still #Main
        for c in chats.values():
            c.wait_for(lambda s, c=c: c.transcript(s)[-1].endswith("<Bob>: waves"), "Bob waving")
        chats[2].say("/leavec tea")
        for c in chats.values():
            c.wait_for_line("Bob leave's channel: #tea.")
        self.wait_for_selector(chats[2], ["#Main"])
        chats[1].say("anyone?")  # in #tea, where only Anna is left
        chats[1].wait_for_line("<Anna>: anyone?")
        self.settle(chats, marker_from=3)

        joins = ["Anna join channel: #tea.", "Bob join channel: #tea."]
        leave = "Bob leave's channel: #tea."
        expected = {  # short form where the channel is the selected one, else the long form
            1: [*joins, "<Anna>: tea time", "*<Anna>: pours", "*[#Main] <Bob>: waves", leave,
                "<Anna>: anyone?", "[#Main] <Cleo>: marker 1"],
            2: [*joins, "[#tea] <Anna>: tea time", "*[#tea] <Anna>: pours", "*<Bob>: waves", leave,
                "<Cleo>: marker 1"],
            3: [*joins, "*<Bob>: waves", leave, "<Cleo>: marker 1"],
        }
        for k, c in chats.items():
            t = c.transcript()
            self.assertEqual(t[t.index("<Anna>: hello") + 1:], expected[k], f"host {k}")
        self.finish(chats)

    def test_private_handshake_both_ways(self):
        chats = self.start_all()
        for opener, other in ((1, 2), (2, 1)):
            o, p, third = chats[opener], chats[other], chats[6 - opener - other]
            on, pn = NICKS[opener], NICKS[other]
            with self.subTest(opener=on):
                before = {k: len(c.transcript()) for k, c in chats.items()}
                o.say(f"/joinp {pn}")
                p.wait_for_line(f"{on} open private", before[other])
                o.wait_for_line(f"{pn} open private", before[opener])
                self.wait_for_selector(o, ["#Main", pn])
                self.wait_for_selector(p, ["#Main", on])
                self.select(o, pn)
                o.say("psst")
                o.say("/me whispers")
                lines = [f"[{on} private]: psst", f"*[{on} private]: whispers", f"[{pn} private]: yes?"]
                for k in (opener, other):  # the reply is typed after the whisper has been read
                    chats[k].wait_for_line(lines[1], before[k])
                self.select(p, on)
                p.say("yes?")
                for k in (opener, other):
                    chats[k].wait_for_line(lines[-1], before[k])
                # The other side closes it.
                p.say(f"/leavep {on}")
                o.wait_for_line(f"{pn} close private", before[opener])
                p.wait_for_line(f"{on} close private", before[other])
                self.wait_for_selector(o, ["#Main"])
                self.wait_for_selector(p, ["#Main"])
                self.select(o, "#Main")
                self.select(p, "#Main")
                self.settle(chats)
                new = {k: [line for line in c.transcript()[before[k]:] if "marker" not in line]
                       for k, c in chats.items()}
                self.assertEqual(new[opener], [f"{pn} open private", *lines, f"{pn} close private"])
                self.assertEqual(new[other], [f"{on} open private", *lines, f"{on} close private"])
                self.assertEqual(new[6 - opener - other], [])
                self.assertEqual(third.control(126)["items"], ["#Main"])
        self.finish(chats)

    def test_conversation_windows_on_one_host(self):
        """Anna has conversation windows; Bob and Cleo have not. Lines in #Main, in #tea and
        in private each land where they belong on every host."""
        chats = self.start_all({1: {"CONVWIN": "1"}})
        anna, bob, cleo = chats[1], chats[2], chats[3]
        for c in (anna, bob):
            c.say("/joinc tea")
        for c in chats.values():
            c.wait_for_line("Bob join channel: #tea.")
        bob.say("in tea")  # Bob's "/joinc" selected #tea
        cleo.say("/joinp Anna")
        anna.wait_for_line("Cleo open private")
        cleo.say("just you")
        cleo.act("select 126 0")
        cleo.say("everyone")
        anna.wait_for_line("<Cleo>: everyone")

        def window(title_start, state):
            for w in anna.dialogs(150, state):
                if w["title"].startswith(title_start):
                    return next(c["text"] for c in w["controls"] if c["id"] == 151)
            return None

        tea = anna.wait_for(lambda s: (t := window("#tea", s)) and "<Bob>: in tea" in t and t,
                            "#tea's lines")
        self.assertNotIn("everyone", tea)
        private = anna.wait_for(lambda s: window("Cleo", s), "Cleo's window")
        self.assertIn("<Cleo>: just you", private)
        lines = anna.transcript()
        self.assertIn("<Cleo>: everyone", lines)
        self.assertFalse([line for line in lines if "in tea" in line or "just you" in line],
                         "a conversation's line also in the main window")
        # Without windows, Bob sees the classic forms.
        bob.wait_for_line("[#Main] <Cleo>: everyone")
        self.finish(chats)

    def test_topic_seen_by_everyone(self):
        chats = self.start_all()
        steps = [  # who types what, the topic everyone shows afterwards
            (1, "/tnew Tea at five", "Tea at five (Anna)"),
            (2, "/tadd and cake", "Tea at five (Anna) and cake (Bob)"),
            (3, "/tnew Fresh", "Fresh (Cleo)"),
        ]
        for k, line, topic in steps:
            with self.subTest(line=line):
                chats[k].say(line)
                for c in chats.values():
                    c.wait_for(lambda s, c=c: c.control(101, state=s)["text"] == topic,
                               f"topic {topic!r}")
        for c in chats.values():  # no transcript line for a topic
            self.assertFalse([line for line in c.transcript() if "Tea" in line or "Cleo)" in line])
        self.finish(chats)

    def test_port_moves_the_listening_socket(self):
        chats = self.start_all()
        new_port = 8299
        wire = self.lan.listen(3, new_port)
        self.addCleanup(wire.kill)
        chats[1].say(f"/port {new_port}")
        chats[1].say("anyone here?")
        # Anna hears herself on the new port at once; the others, still on the old, do not.
        chats[1].wait_for_line("<Anna>: anyone here?")
        # The new port hears her join first, as at a start; the old one her goodbye.
        line = (self.lan.addr(1), b"2" + z("#Main") + z("Anna") + z("anyone here?"))
        heard = [wire.datagram()]
        while heard[-1] != line and len(heard) < 5:
            heard.append(wire.datagram())
        # Her answer to her own join may come before or after the line.
        self.assertIn(heard, [[(self.lan.addr(1), b"4" + z("Anna") + z("#Main") + b"00"), *answer, line]
                              for answer in ([], [(self.lan.addr(1), b"1" + z("Anna") + z("Anna") + b"00")])])
        for k in (2, 3):
            chats[k].wait_for_line("Anna exit chat.")
            self.wait_for_list(chats[k], [entry(2), entry(3)])
        self.assertIn(f"PORT={new_port}\n", (self.lan.workdir(1) / "TS2.INI").read_text())
        self.wait_for_list(chats[1], [entry(1)])
        chats[2].say(f"/port {new_port}")
        # Anna, there already, hears Bob arrive and lists him; he lists her from her answer.
        chats[1].wait_for_line("Bob enters the chat.")
        for k in (1, 2):
            self.wait_for_list(chats[k], [entry(1), entry(2)])
        chats[2].say("me too")
        for k in (1, 2):
            chats[k].wait_for_line("<Bob>: me too")
        chats[3].say("hello?")
        chats[3].wait_for_line("<Cleo>: hello?")
        chats[1].say("just us")
        for k in (1, 2):
            chats[k].wait_for_line("<Anna>: just us")
        chats[3].say("still alone")
        chats[3].wait_for_line("<Cleo>: still alone")
        for k, heard in ((1, "Cleo"), (2, "Cleo"), (3, "Anna")):
            heard_lines = [line for line in chats[k].transcript() if line.startswith(f"<{heard}>")]
            self.assertEqual(heard_lines, [], f"host {k}")
        for k in (1, 2):
            self.assertNotIn("Can't open SOCKET.", chats[k].transcript())
        self.finish(chats)

    def test_port_that_cannot_be_used_changes_nothing(self):
        chats = self.start_all()
        held = 9300
        # A socket without address reuse holds the port in Anna's host.
        holder = self.lan.start(1, [sys.executable, "-c", HOLD_PORT.format(port=held)])
        self.addCleanup(holder.kill)
        holder.expect("^bound$")
        for argument in ("0", "65536", "abc", str(held)):
            with self.subTest(argument=argument):
                before = len(chats[1].transcript())
                chats[1].say(f"/port {argument}")
                chats[1].wait_for(lambda s: chats[1].transcript(s)[before:] == ["Can't open SOCKET."],
                                  "one line \"Can't open SOCKET.\"")
                # Still listening where it was: Bob, on the old port, is heard.
                self.settle(chats, marker_from=2)
                self.assertEqual([line for line in chats[1].transcript()[before:]
                                  if "marker" not in line], ["Can't open SOCKET."])
        # Nothing of it is stored, so the next start still hears the chat.
        self.assertNotIn("PORT=", (self.lan.workdir(1) / "TS2.INI").read_text())
        self.finish(chats)


if __name__ == "__main__":
    unittest.main()
