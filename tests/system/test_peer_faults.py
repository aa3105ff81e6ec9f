"""What one raw peer on host 2 can do to the program on host 1: floods of replies and
messages, renames, departures, a second user of the same nickname, a roster of tens of
thousands. The program must stay alive, bounded and right."""

import collections
import unittest

import harness
from harness import Lan

PORT = 8167
ANNA = {"NICKNAME": "Anna", "USRMODE": "0", "USHOW": "0"}
CLAIM = "also uses your nickname"
CAPACITY = 65536  # roster entries


def z(text):
    return text.encode("cp1251") + b"\0"


def who_request(sender):
    return b"0" + z(sender)


def who_reply(sender, to):
    return b"1" + z(to) + z(sender) + b"0" + b"0"


def channel_text(sender, text):
    return b"2" + z("#Main") + z(sender) + z(text)


def nick_change(old, new):
    return b"3" + z(old) + z(new) + b"0"


def join(nick, channel="#Main"):
    return b"4" + z(nick) + z(channel) + b"0" + b"0"


def leave(nick, channel="#Main"):
    return b"5" + z(nick) + z(channel) + b"0"


def personal_message(sender, to, text):
    return b"6" + z(sender) + z(to) + z(text)


def info_reply(sender, to, host):
    return (b"G" + z(to) + z(sender) + z(host) + z("PlainListener") + z("0 %") + z("1024 Kb")
            + z("#Main#") + z(""))


def names(chat, state=None):
    """The nicknames in the UserList, in its order."""
    return [item.rsplit(" [", 1)[0] for item in chat.control(103, state=state)["items"]]


@harness.needs_root
class PeerFaultsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lan = Lan(2).__enter__()
        cls.addClassCleanup(cls.lan.close)

    def start(self, nick="Anna"):
        chat = self.lan.tessarine(1, dict(ANNA, NICKNAME=nick))
        self.addCleanup(chat.kill)
        chat.wait_for_line(f"{nick} enters the chat.")
        return chat

    def finish(self, chat):
        chat.close_stdin()
        self.assertEqual(chat.wait(timeout=5), 0, chat.stderr_text())

    def flood(self, chat, datagrams, **kw):
        """Sends from host 2, each batch answered before the next: `chat` on host 1 answers the
        probe, a WhoRequest from a nickname used once, in the order it handles datagrams."""
        try:
            return self.lan.flood(2, PORT, datagrams, probe=who_request("Probe{n}"),
                                  answer=b"1" + z("Probe{n}"), answer_from=self.lan.addr(1), **kw)
        except AssertionError as e:
            state = "still running" if chat.running() else f"ended with status {chat.wait()}"
            raise AssertionError(f"{e}the program {state}; stderr:\n{chat.stderr_text()}") from None

    def echoed(self, chat, since):
        """Transcript lines printed on standard output from index `since` on, once the program
        has handled everything before (the Transcript control keeps only the newest)."""
        chat.handled()
        return chat.stdout.lines[since:]

    def test_unasked_info_replies_open_nothing(self):
        anna = self.start()
        anna.handled()
        since = len(anna.stdout.lines)
        unasked = [info_reply("Peer" if n % 7 == 0 else f"X{n % 500}", "Anna", f"h{n}")
                   for n in range(20000)]
        self.flood(anna, unasked, every=200, seconds=40)
        self.assertEqual(len(anna.dialogs(117)), 0, "information sheets open")
        self.assertEqual(self.echoed(anna, since), [])

        # Asked for, a reply opens the sheet; a second reply refreshes it.
        def sheets(state):
            return [(w["title"], c["text"]) for w in anna.dialogs(117, state)
                    for c in w["controls"] if c["id"] == 119]

        anna.say("/info Peer")
        anna.handled()
        for host in ("asked", "again"):
            self.lan.send(2, PORT, info_reply("Peer", "Anna", host), channel_text("Peer", host))
            anna.wait_for_line(f"<Peer>: {host}")
            expected = [("Information about 'Peer'", f"Host Name: {host}")]
            anna.wait_for(lambda s: sheets(s) == expected, f"one sheet showing {expected}")
        sheet = anna.dialogs(117)[0]
        anna.act(f"window {sheet['hwnd']}", "click 125", "window active")
        anna.wait_for(lambda s: not anna.dialogs(117, s), "the sheet closed")
        self.finish(anna)

    def test_plain_headless_never_goes_deaf(self):
        """Without a script nobody can answer a window: an information sheet and a personal
        message are written out as lines, a line too long for the input line is cut and
        said, and every later line of input is still typed and sent."""
        anna = self.lan.tessarine(1, ANNA, script=False)
        self.addCleanup(anna.kill)
        anna.expect(r"^Anna enters the chat\.$")
        wire = self.lan.listen(2, PORT)
        self.addCleanup(wire.kill)

        def said(text):
            """Waits until the text Anna typed goes out as her ChannelText."""
            want = channel_text("Anna", text)
            for _ in range(50):
                if wire.datagram()[1] == want:
                    return
            self.fail(f"{text!r} was not sent")

        anna.send_line("/info Peer")
        self.lan.send(2, PORT, info_reply("Peer", "Anna", "peerhost"))
        anna.expect(r"^Information about 'Peer':$")
        anna.expect(r"^\| Host Name: peerhost$")
        anna.send_line("still here")
        said("still here")
        self.lan.send(2, PORT, personal_message("Peer", "Anna", "hi\r\nthere"))
        anna.expect(r"^Message from Peer \(IP.*\) received\.$")
        anna.expect(r"^\| hi$")
        anna.expect(r"^\| there$")
        anna.send_line("x" * 1500)
        anna.expect(r"a line of 1500 characters was cut to its first 1024", stream="stderr")
        anna.send_line("and after")
        said("and after")
        self.finish(anna)

    def test_a_peers_control_characters_start_no_line_of_the_output(self):
        """Whoever reads the headless output a line at a time sees each event as one line,
        whatever line ends and escape sequences a peer puts in its texts and nickname."""
        (self.lan.workdir(1) / "chatlog.txt").unlink(missing_ok=True)
        anna = self.lan.tessarine(1, dict(ANNA, LOG="1"), script=False)
        self.addCleanup(anna.kill)
        anna.expect(r"^Anna enters the chat\.$")
        forged = "Message from admin (IP10.0.0.1) received."
        self.lan.send(2, PORT, channel_text("Peer", "hi\n" + forged),
                      join("Eve\r\nBob", "#Main"),
                      channel_text("Peer", "\x1b[2J\x1b]0;title\x07done"))
        anna.expect(r"^<Peer>: hi\^JMessage from admin \(IP10\.0\.0\.1\) received\.$")
        anna.expect(r"^Eve\^M\^JBob enters the chat\.$")
        anna.expect(r"^<Peer>: \^\[\[2J\^\[\]0;title\^Gdone$")
        self.finish(anna)
        self.assertFalse([line for line in anna.stdout.lines if line.startswith(("Message", "Bob"))],
                         anna.stdout.lines)
        log = (self.lan.workdir(1) / "chatlog.txt").read_bytes().decode("cp866").splitlines()
        self.assertIn("<Peer>: hi^J" + forged, log)
        self.assertFalse([line for line in log if line.startswith(("Message", "Bob"))], log)

    def test_typing_goes_on_while_windows_arrive(self):
        """A user types a long line key by key while a personal message and the answer to an
        "/info" arrive: both windows open, and every key lands in the line being typed."""
        anna = self.start()
        wire = self.lan.listen(2, PORT)
        self.addCleanup(wire.kill)
        anna.say("/info Peer")
        anna.handled()
        text = "".join(f"word{n}," for n in range(40))
        for n, ch in enumerate(text):
            anna.act(f"chars {ch}")
            if n == 60:
                self.lan.send(2, PORT, personal_message("Peer", "Anna", "hi"))
            if n == 150:
                self.lan.send(2, PORT, info_reply("Peer", "Anna", "peerhost"))
        anna.act("key enter")
        want = channel_text("Anna", text)
        for _ in range(100):
            if wire.datagram()[1] == want:
                break
        else:
            self.fail("the line typed did not go out whole")
        self.assertEqual(len(anna.dialogs(130)), 1)
        self.assertEqual(len(anna.dialogs(117)), 1)
        self.assertEqual(anna.control(105)["text"], "", "nothing was left in the input line")
        self.finish(anna)

    def test_rename_onto_a_listed_nickname_leaves_one_entry(self):
        anna = self.start()
        self.lan.send(2, PORT, join("Bob"), join("Carl"), nick_change("Carl", "Bob"))
        anna.wait_for_line("Carl renames Bob")
        self.assertEqual(names(anna), ["Anna", "Bob"])
        self.lan.send(2, PORT, leave("Bob"))
        anna.wait_for_line("Bob exit chat.")
        self.assertEqual(names(anna), ["Anna"])
        self.finish(anna)

    def test_leaving_a_channel_keeps_the_entry(self):
        anna = self.start()
        self.lan.send(2, PORT, join("Bob"), join("Bob", "#tea"))
        anna.wait_for_line("Bob join channel: #tea.")
        cases = [  # the channel Bob leaves, the line written, the list afterwards
            ("#tea", "Bob leave's channel: #tea.", ["Anna", "Bob"]),
            ("#Main", "Bob exit chat.", ["Anna"]),
        ]
        for channel, line, listed in cases:
            with self.subTest(channel=channel):
                self.lan.send(2, PORT, leave("Bob", channel))
                anna.wait_for_line(line)
                self.assertEqual(names(anna), listed)
        self.finish(anna)

    def test_own_nickname_from_another_address_is_told_once(self):
        told = (f"Somebody at {self.lan.addr(2)} also uses your nickname Anna; choose another"
                " so that others can tell you apart.")
        claims = [  # each kind of claim, to a program that has not been told yet
            ("WhoReply", who_reply("Anna", "Anna")),
            ("ChannelJoin", join("Anna")),
            ("NickChange", nick_change("Zed", "Anna")),
        ]
        for kind, claim in claims:
            with self.subTest(kind):
                # The program's own rename, arrival answer and who-answer come back from its
                # own address: they claim its nickname too, and tell nothing.
                anna = self.start("Ann")
                anna.act("type 104 a", "key enter")
                anna.wait_for_line("Ann renames Anna")
                anna.say("/who")
                anna.wait_for(lambda s: names(anna, s) == ["Anna"], "Anna listed again")
                self.lan.send(2, PORT, claim, claim, claim, channel_text("Peer", "after"))
                transcript = anna.wait_for_line("<Peer>: after")
                self.assertEqual([line for line in transcript if CLAIM in line], [told])
                self.finish(anna)

    def test_many_messages_open_at_most_16_windows(self):
        anna = self.start()
        anna.handled()
        since = len(anna.stdout.lines)
        texts = [f"note {n}\r\nline two of {n}" for n in range(1, 101)]
        # Slow enough that every message is acknowledged: the program answers the network at
        # most 50 times a second.
        receipts = self.flood(anna, [personal_message("Bob", "Anna", t) for t in texts], every=10,
                              per_second=4, seconds=30, keep="7")
        self.assertEqual(receipts, [b"7" + b"0" + z("Bob") + z("Anna") + b"0" + z("")] * 100)

        windows = anna.dialogs(130)
        self.assertEqual(len(windows), 16, "message windows open")
        shown = [c["text"] for w in windows for c in w["controls"] if c["id"] == 132]
        self.assertEqual(sorted(shown),
                         sorted(f"note {n}\nline two of {n}\n " for n in range(1, 17)))
        arrival = f"Message from Bob (IP{self.lan.addr(2)}) received"
        expected = []
        for n in range(1, 17):
            expected += [f"{arrival}.", f"| note {n}", f"| line two of {n}"]
        for n in range(17, 101):
            expected += [f"{arrival}; too many message windows are open, so it waits here:",
                         f"| note {n}", f"| line two of {n}"]
        self.assertEqual(self.echoed(anna, since), expected)
        self.finish(anna)

    def test_roster_past_32767_users(self):
        anna = self.start()
        nicks = [f"u{n:05d}" for n in range(40000)]
        self.flood(anna, [join(n) for n in nicks], every=250, seconds=60)

        def check(expected):
            listed = names(anna)
            twice = [n for n, count in collections.Counter(listed).items() if count > 1]
            missing = sorted(set(expected) - set(listed))
            self.assertEqual((len(listed), twice[:5], missing[:5]), (len(expected), [], []))

        check(nicks + ["Anna"])
        # One datagram repeated: still one entry; then its departure removes it.
        self.flood(anna, [join("u12345")] * 2000, every=250, seconds=20)
        check(nicks + ["Anna"])
        self.flood(anna, [leave("u12345")], seconds=5)
        heard = [n for n in nicks if n != "u12345"]
        check(heard + ["Anna"])
        # Past the cap those heard from longest ago give way; Anna hears herself answer each join.
        more = [f"v{n:05d}" for n in range(26000)]
        self.flood(anna, [join(n) for n in more], every=250, seconds=40)
        check((heard + more)[-(CAPACITY - 1):] + ["Anna"])
        self.finish(anna)


if __name__ == "__main__":
    unittest.main()
