"""Two sites and an IRC client chat as one: each site's LAN has a bridge into one IRC network
of two linked servers (one per site), a LAN user speaking the wire, and the test's IRC client
sits on site b's server. Every line shows once on each LAN and once in the IRC client."""

import os
import re
import shutil
import time
import unittest
from pathlib import Path

import sites
from sites import TwoSites, said, z

needs_network = unittest.skipUnless(
    os.geteuid() == 0 and (shutil.which("ngircd") or os.path.exists("/usr/sbin/ngircd")),
    "the two-site tests need root (network namespaces) and ngircd")

BRIDGE = {"a": "SiteA", "b": "SiteB"}


# How a LAN user's line shows where it is carried to: on IRC it comes from the user's own
# nickname (their puppet's), and on the other site's LAN from the user's LAN nickname.
def irc_form(nick, text):
    return text


def lan_form(nick, text):
    return text


def joined(nick, channel="#Main"):
    return lambda p: p.type == b"4" and p.nick == nick and p.channel == channel


def left(nick, channel="#Main"):
    return lambda p: p.type == b"5" and p.nick == nick and p.channel == channel


def holding(text):
    """Matches a LAN packet or an IRC message whose text holds `text` in any form."""
    return lambda item: text in getattr(item, "text", "")


class TwoSiteCase(unittest.TestCase):
    def setUp(self):
        self.net = TwoSites().__enter__()
        self.addCleanup(self.net.__exit__, None, None, None)
        self.net.wait_linked()
        self.bridge = {site: self.net.bridge(site, nick) for site, nick in BRIDGE.items()}
        self.anna = self.net.peer("a", "Anna")
        self.boris = self.net.peer("b", "борис")
        self.carol = self.net.irc("b", "carol")
        self.observers = {"LAN a": self.anna, "LAN b": self.boris, "IRC": self.carol}
        # Everybody is present everywhere before anybody speaks: on IRC the LAN users'
        # puppets, on each LAN the IRC users (the other site's LAN users among them).
        self.carol.wait_names({"Anna", "boris"})
        for peer, others in ((self.anna, ("борис", "carol")), (self.boris, ("Anna", "carol"))):
            for nick in others:
                peer.wait(joined(nick), timeout=20)

    def settle(self):
        """Sends a marker along each way a line can take and waits until every observer has
        all of them: what was sent before has then arrived wherever it goes."""
        self.markers = getattr(self, "markers", 0) + 1
        texts = {f"marker {self.markers} {who}": who for who in ("a", "b", "irc")}
        for text, who in texts.items():
            {"a": self.anna, "b": self.boris, "irc": self.carol}[who].say(text)
        for text, who in texts.items():
            for name, observer in self.observers.items():
                if (who, name) != ("irc", "IRC"):
                    observer.wait(holding(text), timeout=20)


@needs_network
class LinesTest(TwoSiteCase):
    def test_lines_cross_both_ways_once_each_with_a_cyrillic_nickname(self):
        anna, boris, carol = self.anna, self.boris, self.carol
        # (who says it, the text, how it shows on LAN a, on LAN b and in the IRC client:
        # (nick, text) of a packet or message, None where it is not to show at all)
        cases = [
            (anna, "hello from site a", ("Anna", "hello from site a"),
             ("Anna", "hello from site a"), ("Anna", "hello from site a")),
            # On IRC "борис" is "boris", with "борис" in the real name that site a reads.
            (boris, "привет с площадки б", ("борис", "привет с площадки б"),
             ("борис", "привет с площадки б"), ("boris", "привет с площадки б")),
            (carol, "hello from IRC", ("carol", "hello from IRC"), ("carol", "hello from IRC"),
             None),
            (carol, "и по-русски", ("carol", "и по-русски"), ("carol", "и по-русски"), None),
        ]
        for who, text, *_ in cases:
            who.say(text)
        self.settle()
        for who, text, *shown in cases:
            for (name, observer), want in zip(self.observers.items(), shown):
                with self.subTest(text=text, where=name):
                    seen = [i for i in observer.items if holding(text)(i)]
                    self.assertEqual([(i.nick, i.text) for i in seen], [want] if want else [])
        # On the LANs the lines are ChannelTexts of #Main.
        for peer in (anna, boris):
            for packet in peer.items:
                if holding("hello")(packet):
                    self.assertEqual((packet.type, packet.channel), (b"2", "#Main"))
        for bridge in self.bridge.values():
            self.assertTrue(bridge.running(), bridge.stderr_text())


@needs_network
class ServerRestartTest(TwoSiteCase):
    def test_a_restarted_server_is_reconnected_and_lines_flow_again(self):
        bridge_a, server_a = self.bridge["a"], self.net.server["a"]
        self.net.server_irc("a", "stop")
        bridge_a.expect(rf"^IRC: connection to {server_a}:6667 lost \(", timeout=10)
        bridge_a.expect(r"^IRC: reconnecting in \d+ s$", timeout=5)
        mark = self.carol.mark()
        self.net.server_irc("a", "start")
        bridge_a.expect(rf"^IRC: connected to {server_a}:6667 as SiteA_br$", timeout=30)
        bridge_a.expect(r"^IRC: joined #tea$", timeout=10)
        self.net.wait_linked()
        # Site b's server has the bridge and Anna's puppet in the channel again.
        for nick in ("SiteA_br", "Anna"):
            self.carol.wait(lambda m, n=nick: m.verb == "JOIN" and m.nick == n, since=mark,
                            timeout=30)
        # Site b's bridge kept its connection all along (over TLS, pinned).
        self.assertFalse([line for line in said(self.bridge["b"]) if " lost (" in line])
        self.anna.say("back on IRC")
        self.carol.wait(lambda m: m.text == irc_form("Anna", "back on IRC"), timeout=20)
        self.carol.say("welcome back")
        self.anna.wait(lambda p: p.type == b"2" and p.text == "welcome back", timeout=20)
        self.settle()
        self.assertEqual(self.carol.count(holding("back on IRC")), 1)
        self.assertEqual(self.anna.count(holding("welcome back")), 1)


@needs_network
class PresenceTest(TwoSiteCase):
    def test_an_irc_users_presence_reaches_both_lans(self):
        anna, boris, carol = self.anna, self.boris, self.carol
        for peer in (anna, boris):
            peer.wait(joined("carol"), timeout=20)
        # (what the IRC client says, what each LAN is to see)
        steps = [
            ("NICK carla", lambda p: p.type == b"3" and (p.nick, p.new) == ("carol", "carla")),
            # Away comes with the bridges' next WHO of the channel (every 20 s), with its text
            # from carol's own server (site b's), once.
            ("AWAY :in a meeting",
             lambda p: p.type == b"D" and p.nick == "carla" and p.mode == "20in a meeting"),
            ("AWAY", lambda p: p.type == b"D" and p.nick == "carla" and p.mode.startswith("0")),
            ("PART #tea", left("carla")),
            ("JOIN #tea", joined("carla")),
        ]
        for line, shown in steps:
            with self.subTest(line=line):
                marks = {peer: peer.mark() for peer in (anna, boris)}
                carol.send(line)
                for peer, mark in marks.items():
                    peer.wait(shown, since=mark, timeout=40)
        self.settle()
        for peer in (anna, boris):
            self.assertEqual(peer.count(left("carla")), 1, peer.label)
            self.assertEqual([p.mode for p in peer.items if p.type == b"D" and p.nick == "carla"],
                             ["20in a meeting", "00 "], peer.label)


    def test_a_lan_users_presence_reaches_irc_and_the_other_site(self):
        carol, boris = self.carol, self.boris
        dora = self.net.peer("a", "Dora", join=False)
        # (what Dora's host sends, what the IRC client sees, what site b's LAN sees)
        steps = [
            (b"4" + z("Dora") + z("#Main") + b"00",
             lambda m: m.verb == "JOIN" and m.nick == "Dora", joined("Dora")),
            (b"3" + z("Dora") + z("Dorothy") + b"0",
             lambda m: m.verb == "NICK" and m.nick == "Dora" and m.text == "Dorothy",
             lambda p: p.type == b"3" and p.nick == "Dora" and p.new == "Dorothy"),
            (b"D" + z("Dorothy") + b"20" + z("out for lunch"), None,
             lambda p: p.type == b"D" and p.nick == "Dorothy" and p.mode == "20out for lunch"),
            (b"5" + z("Dorothy") + z("#Main") + b"0",
             lambda m: m.verb == "QUIT" and m.nick == "Dorothy", left("Dorothy")),
        ]
        for sent, on_irc, on_lan in steps:
            with self.subTest(packet=sent):
                mark_irc, mark_lan = carol.mark(), boris.mark()
                dora.send(sent)
                if on_irc:
                    carol.wait(on_irc, since=mark_irc, timeout=20)
                else:
                    self.wait_away(carol, "Dorothy", "out for lunch")
                # Away reaches the other site with its bridge's next WHO (every 20 s), its text
                # from Dora's puppet's server (site a's).
                boris.wait(on_lan, since=mark_lan, timeout=40)
        self.assertEqual([p.mode for p in boris.items if p.type == b"D" and p.nick == "Dorothy"],
                         ["20out for lunch"])

    @staticmethod
    def wait_away(client, nick, text):
        """Asks WHOIS until `nick` is away with `text`. The linked servers pass only that a
        user is away (the client's own server says "Away" for one on the other server), so
        it is asked of the user's own server ("WHOIS nick nick")."""
        deadline = time.monotonic() + 20 * sites.SCALE
        while time.monotonic() < deadline:
            mark = client.mark()
            client.send(f"WHOIS {nick} {nick}")
            client.wait(lambda m: m.verb == "318", since=mark)
            if [m.text for m in client.items[mark:] if m.verb == "301"] == [text]:
                return
            time.sleep(0.5)
        raise AssertionError(f"{nick} not away with {text!r} in WHOIS: "
                             f"{[m.line for m in client.items[mark:]]}")


@needs_network
class PrivateTest(TwoSiteCase):
    def test_private_talk_crosses_both_ways_between_lan_and_irc_and_between_sites(self):
        anna, boris, carol = self.anna, self.boris, self.carol

        def private(frm, to, text):
            return lambda p: p.type == b"J2" and (p.nick, p.to, p.text) == (frm, to, text)

        carol.send("PRIVMSG Anna :psst, Anna")
        anna.wait(private("carol", "Anna", "psst, Anna"), timeout=20)
        anna.send(b"J0" + z("Anna") + z("carol") + b"0")
        anna.send(b"J2" + z("Anna") + z("carol") + z("hi carol"))
        carol.wait(lambda m: (m.verb, m.nick, m.params) == ("PRIVMSG", "Anna", ["carol", "hi carol"]),
                   timeout=20)
        # Between the two sites, through both bridges' puppets.
        anna.send(b"J0" + z("Anna") + z("борис") + b"0")
        anna.send(b"J2" + z("Anna") + z("борис") + z("привет, борис"))
        boris.wait(private("Anna", "борис", "привет, борис"), timeout=20)
        boris.send(b"J2" + z("борис") + z("Anna") + z("привет, Anna"))
        anna.wait(private("борис", "Anna", "привет, Anna"), timeout=20)
        self.settle()
        # None of it went anywhere else: not into the channel, not twice.
        for text in ("psst, Anna", "hi carol", "привет, борис", "привет, Anna"):
            for name, observer in self.observers.items():
                with self.subTest(text=text, where=name):
                    self.assertLessEqual(observer.count(holding(text)), 1)
                    self.assertFalse([i for i in observer.items if holding(text)(i)
                                      and getattr(i, "type", b"") in (b"2", b"A")])


@needs_network
class TopicTest(TwoSiteCase):
    def test_the_topic_follows_both_ways_once(self):
        anna, boris, carol = self.anna, self.boris, self.carol

        def topic(text):
            return lambda p: p.type == b"B" and p.text == text

        anna.send(b"B" + z("tea at five (Anna)"))
        carol.wait(lambda m: m.verb == "TOPIC" and m.text == "tea at five (Anna)", timeout=20)
        boris.wait(topic("tea at five (Anna)"), timeout=20)
        carol.send("TOPIC #tea :cake at six")
        anna.wait(topic("cake at six"), timeout=20)
        boris.wait(topic("cake at six"), timeout=20)
        self.settle()
        for text in ("tea at five (Anna)", "cake at six"):
            with self.subTest(text=text):
                # The server tells the client its own TOPIC too.
                self.assertEqual(carol.count(lambda m, t=text: m.verb == "TOPIC" and m.text == t),
                                 1)
                for peer in (anna, boris):
                    self.assertEqual(peer.count(topic(text)), 1, peer.label)


@needs_network
class NetsplitTest(TwoSiteCase):
    def test_a_netsplit_takes_the_other_sites_irc_users_away_and_brings_them_back(self):
        anna, boris, carol = self.anna, self.boris, self.carol
        dave = self.net.irc("a", "dave")
        # Each LAN shows the IRC client on the other site's server.
        others = {anna: ("carol",), boris: ("dave",)}
        for peer, nicks in others.items():
            for nick in nicks:
                peer.wait(joined(nick), timeout=20)
        marks = {peer: peer.mark() for peer in others}
        self.net.wan("down")
        for peer, nicks in others.items():
            for nick in nicks:
                peer.wait(left(nick), since=marks[peer], timeout=20)
        marks = {peer: peer.mark() for peer in others}
        self.net.wan("up")
        self.net.wait_linked()
        for peer, nicks in others.items():
            for nick in nicks:
                peer.wait(joined(nick), since=marks[peer], timeout=30)
        for client in (carol, dave):
            client.say("after the split")
        for peer in others:
            for nick in ("carol", "dave"):
                peer.wait(lambda p, n=nick: p.type == b"2" and (p.nick, p.text) ==
                          (n, "after the split"), timeout=20)


@needs_network
class ByHandTest(unittest.TestCase):
    def test_sites_with_bridges_start_both_bridges_and_say_how_to_join(self):
        name = f"h{os.getpid()}"[:19]
        out = sites.harness._lan_tool("sites", "3", "--name", name, "--tls", "--bridges",
                                      "--owner", str(os.getpid()))
        self.addCleanup(sites.harness._lan_tool, "sites-down", name)
        logs = re.findall(r"^\S+: bridge Site[AB] on host 2 .* into (ircs://\S+), its log (\S+)$",
                          out, re.M)
        self.assertEqual(len(logs), 2, out)
        for url, log in logs:
            self.assertIn("?fingerprint=", url)
            deadline = time.monotonic() + 20 * sites.SCALE
            while "IRC: joined #tea" not in Path(log).read_text(errors="replace"):
                self.assertLess(time.monotonic(), deadline, Path(log).read_text(errors="replace"))
                time.sleep(0.2)
        for site in "ab":
            self.assertRegex(out, rf"exec --lan {name}{site} 3 \S*tessarine --ui=tty")


@needs_network
class KilledBridgeTest(TwoSiteCase):
    def test_a_killed_bridge_starts_again_and_rebuilds_from_the_channel(self):
        anna, boris, carol = self.anna, self.boris, self.carol
        mark_b, mark_c = boris.mark(), carol.mark()
        self.bridge["a"].kill()  # SIGKILL: no QUIT, no ChannelLeave
        for nick in ("SiteA_br", "Anna"):
            carol.wait(lambda m, n=nick: m.verb == "QUIT" and m.nick == n, since=mark_c,
                       timeout=20)
        boris.wait(left("Anna"), since=mark_b, timeout=20)
        mark_a, mark_b, mark_c = anna.mark(), boris.mark(), carol.mark()
        self.bridge["a"] = self.net.bridge("a", "SiteA")
        # The IRC users are on site a's LAN again, and Anna, whom the new bridge knows only
        # from her answer to its start, is in the IRC channel again before she says anything.
        for nick in ("борис", "carol"):
            anna.wait(joined(nick), since=mark_a, timeout=30)
        carol.wait(lambda m: m.verb == "JOIN" and m.nick == "Anna", since=mark_c, timeout=30)
        carol.wait_names({"Anna", "SiteA", "SiteA_br"})
        anna.say("after the restart")
        carol.wait(lambda m: m.nick == "Anna" and m.text == "after the restart", since=mark_c,
                   timeout=30)
        boris.wait(joined("Anna"), since=mark_b, timeout=30)
        boris.wait(lambda p: p.type == b"2" and p.nick == "Anna" and p.text == "after the restart",
                   since=mark_b, timeout=20)


@needs_network
class SecondBridgeTest(TwoSiteCase):
    def test_a_second_bridge_on_a_lan_stays_passive_and_every_line_still_shows_once(self):
        # Its server answers at once: it must still wait for its LAN before it decides, and
        # meanwhile no LAN user may come on IRC through it: it joins only as itself.
        mark = self.carol.mark()
        second = self.net.bridge("a", "SiteA2", host=3)
        # Said while it decides: it holds the line, and drops it once it knows it is passive.
        early = (self.anna, "while the second bridge decides")
        self.anna.say(early[1])
        second.expect(r"this one stays passive", timeout=30)
        texts = {self.anna: "site a with two bridges", self.boris: "site b to two bridges",
                 self.carol: "IRC to two bridges"}
        for who, text in texts.items():
            who.say(text)
        self.settle()
        for who, text in [*texts.items(), early]:
            for name, observer in self.observers.items():
                if (who, name) == (self.carol, "IRC"):
                    continue
                with self.subTest(text=text, where=name):
                    self.assertEqual(len([i for i in observer.items if holding(text)(i)]), 1)
        # Nobody is shown a second time on site a's LAN under another name.
        self.assertEqual([p.nick for p in self.anna.items if p.type == b"4" and
                          re.search(r"_\d+$", p.nick or "")], [])
        self.assertEqual(len([line for line in said(second) if "stays passive" in line]), 1)
        host = self.net.lan["a"].addr(3)
        self.assertEqual([m.line for m in self.carol.items[mark:]
                          if m.source.endswith("@" + host) and m.verb in ("JOIN", "NICK", "QUIT")],
                         [f":SiteA2_br!~tessarine@{host} JOIN :#tea"])
        self.assertTrue(second.running(), second.stderr_text())


@needs_network
class BurstTest(TwoSiteCase):
    LINES = 200

    def test_a_burst_of_200_lan_lines_reaches_irc_complete_in_order_and_paced(self):
        texts = [f"burst line {i:03d}" for i in range(self.LINES)]
        for text in texts:
            self.anna.say(text)
        got = self.carol.wait(holding("burst line "), count=self.LINES, timeout=200)
        self.assertEqual([m.text for m in got], [irc_form("Anna", t) for t in texts])
        there = self.boris.wait(holding("burst line "), count=self.LINES, timeout=30)
        self.assertEqual([p.text for p in there], [lan_form("Anna", t) for t in texts])
        # Measured where the IRC client reads them: the burst, then the paced rate.
        burst = got[4].at - got[0].at
        rate = (self.LINES - 6) / (got[-1].at - got[5].at)
        print(f"\nburst of {self.LINES}: lines 1-5 within {burst:.2f} s, then {rate:.2f} "
              f"lines/s, all in {got[-1].at - got[0].at:.1f} s", flush=True)
        # Nobody was disconnected for flooding, nothing was dropped.
        self.assertFalse([m for m in self.carol.items if m.verb == "QUIT"])
        for bridge in self.bridge.values():
            lines = said(bridge)
            self.assertFalse([line for line in lines if " lost (" in line or "not relayed" in line],
                             lines[-20:])


if __name__ == "__main__":
    unittest.main()
