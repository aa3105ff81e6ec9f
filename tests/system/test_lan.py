"""The test LAN itself and the harness: delivery, isolation, pipes and a clean teardown."""

import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest
from pathlib import Path

import harness
from harness import Lan

PORT = 8167
MARKER = b"\xffmarker"


def net_inode(path):
    return os.stat(path).st_ino


def holders_of(inodes):
    """Processes in, or holding a descriptor of, a network namespace with one of `inodes`."""
    links = {f"net:[{i}]" for i in inodes}
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            refs = [os.readlink(f"/proc/{pid}/ns/net")]
            fd_dir = f"/proc/{pid}/fd"
            refs += [os.readlink(f"{fd_dir}/{fd}") for fd in os.listdir(fd_dir)]
        except OSError:
            continue
        if links.intersection(refs):
            found.append(int(pid))
    return found


def root_network():
    """What the machine's own namespace shows: links, addresses, routes (read only)."""
    show = [["ip", "-o", "link"], ["ip", "-o", "addr"], ["ip", "route"], ["ip", "-6", "route"]]
    # Lifetimes of addresses and routes learnt from the network count down; leave them out.
    return [re.sub(r"(valid_lft|preferred_lft|expires) \S+", "",
                   subprocess.run(c, capture_output=True, text=True, check=True).stdout) for c in show]


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie child of ours counts as gone.
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


@harness.needs_root
class LanTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lan = Lan(3).__enter__()
        cls.addClassCleanup(cls.lan.close)

    def listeners(self, lan=None):
        lan = lan or self.lan
        ls = {k: lan.listen(k, PORT) for k in range(1, lan.hosts + 1)}
        for p in ls.values():
            self.addCleanup(p.kill)
        return ls

    def test_datagrams_reach_exactly_their_hosts(self):
        lan = self.lan
        every = {1, 2, 3}
        cases = [  # sender, destination, hosts that receive, payload
            (1, "255.255.255.255", every, bytes(range(256))),
            (3, "255.255.255.255", every, b"x"),
            (2, lan.bcast, every, b"subnet broadcast"),
            (1, lan.addr(3), {3}, b"\x00directed\x00"),
            (2, lan.addr(2), {2}, b"to itself"),
            (3, "255.255.255.255", every, b""),
        ]
        listeners = self.listeners()
        for sender, to, receivers, payload in cases:
            with self.subTest(sender=sender, to=to):
                lan.send(sender, PORT, payload, to=to)
                for k in sorted(receivers):
                    self.assertEqual(listeners[k].datagram(), (lan.addr(sender), payload), f"host {k}")
                # Everyone has what was meant for them; a marker to all now shows, at each
                # other host, that nothing came before it.
                lan.send(sender, PORT, MARKER)
                for k, p in listeners.items():
                    self.assertEqual(p.datagram(), (lan.addr(sender), MARKER), f"host {k}")

    def test_two_lans_do_not_meet(self):
        with Lan(2) as other:
            self.assertNotEqual(other.subnet, self.lan.subnet)
            mine, theirs = self.listeners(), self.listeners(other)
            self.lan.send(1, PORT, b"only here")
            for p in mine.values():
                self.assertEqual(p.datagram(), (self.lan.addr(1), b"only here"))
            other.send(2, PORT, MARKER)
            for p in theirs.values():
                self.assertEqual(p.datagram(), (other.addr(2), MARKER))

    def test_a_host_has_no_way_but_the_lan(self):
        for k in range(1, self.lan.hosts + 1):
            with self.subTest(host=k):
                links = self.lan.run(k, ["ip", "-o", "link"]).stdout.decode()
                self.assertEqual(re.findall(r"^\d+: ([^:@]+)", links, re.M), ["lo", "eth0"])
                addrs = self.lan.run(k, ["ip", "-o", "-4", "addr", "show", "eth0"]).stdout.decode()
                self.assertIn(f"inet {self.lan.addr(k)}/24 brd {self.lan.bcast} ", addrs)
                routes = self.lan.run(k, ["ip", "-4", "route"]).stdout.decode().splitlines()
                self.assertEqual(sorted(r.split(" proto")[0].strip() for r in routes),
                                 [f"{self.lan.subnet} dev eth0", "default dev eth0 scope link"])

    def test_each_host_runs_in_its_own_directory(self):
        self.lan.write_ini(1, {"NICKNAME": "Анна", "AWAYMSG": "out\tback at 5\\6"})
        self.lan.write_file(2, "TS2.INI", b"[TSOS2]\r\nPORT=9\r\n")
        expected = {
            1: "[TSOS2]\nNICKNAME=Анна\nAWAYMSG=out\\tback at 5\\\\6\n".encode(),
            2: b"[TSOS2]\r\nPORT=9\r\n",
        }
        for k, content in expected.items():
            with self.subTest(host=k):
                r = self.lan.run(k, ["sh", "-c", "pwd; cat TS2.INI"])
                self.assertEqual(r.stdout, f"{self.lan.workdir(k)}\n".encode() + content)
        self.assertEqual(self.lan.run(3, ["ls", "-A"]).stdout, b"")

    def test_process_pipes(self):
        echo = self.lan.start(2, [sys.executable, "-c",
                                  "import sys\nfor l in sys.stdin: print(l.strip().upper(), flush=True)\n"
                                  "print('bye', file=sys.stderr)"])
        echo.send_line("hello")
        self.assertEqual(echo.readline(), "HELLO")
        echo.send_line("Привет, мир")
        self.assertEqual(echo.expect(r"^(\S+), (\S+)$").groups(), ("ПРИВЕТ", "МИР"))
        with self.assertRaisesRegex(AssertionError, "no line matching"):
            echo.expect("never", timeout=0.3)
        echo.close_stdin()
        self.assertEqual(echo.wait(), 0)
        self.assertEqual(echo.stderr_text(), "bye")

        failing = self.lan.start(3, ["sh", "-c", "echo $TESSARINE_LAN_HOST $TESSARINE_LAN_ADDR; exit 3"])
        self.assertEqual(failing.readline(), f"3 {self.lan.addr(3)}")
        self.assertIsNone(failing.readline())
        self.assertEqual(failing.wait(), 3)

        stuck = self.lan.start(1, ["sleep", "30"])
        with self.assertRaisesRegex(AssertionError, "still running"):
            stuck.wait(timeout=0.3)
        stuck.kill()
        self.assertFalse(stuck.running())


@harness.needs_root
class TwoSubnetsTest(unittest.TestCase):
    """Host 1 on subnets A and B, host 2 on A only, host 3 on B only; no host routes."""

    @classmethod
    def setUpClass(cls):
        cls.lan = Lan(3, nets=[[1, 2], [1, 3]]).__enter__()
        cls.addClassCleanup(cls.lan.close)
        cls.a, cls.b = cls.lan.nets

    def test_each_host_has_an_interface_on_each_of_its_subnets(self):
        a, b = self.a, self.b
        expected = {  # host: its interfaces with (address/prefix, broadcast); its routes
            1: ({"eth0": (f"{a.addr(1)}/24", a.bcast), "eth1": (f"{b.addr(1)}/24", b.bcast)},
                [f"{a.subnet} dev eth0", f"{b.subnet} dev eth1"]),
            2: ({"eth0": (f"{a.addr(2)}/24", a.bcast)}, [f"{a.subnet} dev eth0"]),
            3: ({"eth0": (f"{b.addr(3)}/24", b.bcast)}, [f"{b.subnet} dev eth0"]),
        }
        self.assertNotEqual(a.subnet, b.subnet)
        self.assertEqual(self.lan.subnet, a.subnet)
        for k, (interfaces, subnet_routes) in expected.items():
            with self.subTest(host=k):
                self.assertEqual(self.lan.addrs(k), [ip.split("/")[0] for ip, _ in interfaces.values()])
                links = self.lan.run(k, ["ip", "-o", "link"]).stdout.decode()
                self.assertEqual(re.findall(r"^\d+: ([^:@]+)", links, re.M), ["lo", *interfaces])
                for name, (ip, brd) in interfaces.items():
                    addrs = self.lan.run(k, ["ip", "-o", "-4", "addr", "show", name]).stdout.decode()
                    self.assertIn(f"inet {ip} brd {brd} ", addrs)
                routes = self.lan.run(k, ["ip", "-4", "route"]).stdout.decode().splitlines()
                self.assertEqual(sorted(r.split(" proto")[0].strip() for r in routes),
                                 sorted(subnet_routes + ["default dev eth0 scope link"]))

    def test_datagrams_reach_exactly_the_hosts_of_their_subnet(self):
        a, b = self.a, self.b
        cases = [  # sender, destination, source address, hosts that receive
            (1, a.bcast, a.addr(1), {1, 2}),
            (1, b.bcast, b.addr(1), {1, 3}),
            (1, "255.255.255.255", a.addr(1), {1, 2}),  # out of eth0, the default route's
            (2, "255.255.255.255", a.addr(2), {1, 2}),
            (3, "255.255.255.255", b.addr(3), {1, 3}),
            (2, b.bcast, None, set()),        # not on B: host 1 forwards nothing
            (2, b.addr(3), None, set()),
        ]
        listeners = {k: self.lan.listen(k, PORT) for k in range(1, 4)}
        for p in listeners.values():
            self.addCleanup(p.kill)
        for sender, to, source, receivers in cases:
            with self.subTest(sender=sender, to=to):
                payload = f"{sender} to {to}".encode()
                self.lan.send(sender, PORT, payload, to=to)
                for k in sorted(receivers):
                    self.assertEqual(listeners[k].datagram(), (source, payload), f"host {k}")
                # A marker from host 1 to both subnets shows that nothing else came first.
                for net in (a, b):
                    self.lan.send(1, PORT, MARKER, to=net.bcast)
                expected = {1: [(a.addr(1), MARKER), (b.addr(1), MARKER)],
                            2: [(a.addr(1), MARKER)], 3: [(b.addr(1), MARKER)]}
                for k, p in listeners.items():
                    self.assertEqual([p.datagram() for _ in expected[k]], expected[k], f"host {k}")


@harness.needs_root
class TeardownTest(unittest.TestCase):
    """However a LAN ends, nothing of it remains, and the machine's own namespace never changed."""

    OWNER = """
import sys, time
sys.path.insert(0, {here!r})
from harness import Lan
lan = Lan(2).__enter__()
sleeper = lan.start(1, ["sleep", "300"])
lan.listen(2, {port})
print(lan.root, lan.name, sleeper.pid, *lan.namespaces(), flush=True)
time.sleep(300)
"""

    def assert_gone(self, name, namespaces, inodes, pids, within):
        deadline = time.monotonic() + within
        while True:
            left = {
                "namespaces": [n for n in namespaces if os.path.exists(f"/run/netns/{n}")],
                "holders": holders_of(inodes),
                "processes": [p for p in pids if alive(p)],
                "listed": [line for line in subprocess.run([str(harness.LAN_TOOL), "list"],
                           capture_output=True, text=True).stdout.splitlines()
                           if line.split("\t")[0] == name],
            }
            if not any(left.values()) or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        self.assertEqual(left, {"namespaces": [], "holders": [], "processes": [], "listed": []})

    def end_by_closing(self):
        lan = Lan(2).__enter__()
        sleeper = lan.start(1, ["sleep", "300"])
        lan.listen(2, PORT)
        namespaces = lan.namespaces()
        facts = lan.name, namespaces, [net_inode(f"/run/netns/{n}") for n in namespaces], [sleeper.pid]
        lan.close()
        return facts

    def end_by_killing_the_owner(self):
        with subprocess.Popen([sys.executable, "-c", self.OWNER.format(here=str(harness.HERE), port=PORT)],
                              stdout=subprocess.PIPE, text=True) as owner:
            try:
                workdirs, name, pid, *namespaces = owner.stdout.readline().split()
                inodes = [net_inode(f"/run/netns/{n}") for n in namespaces]
            finally:
                owner.kill()
        shutil.rmtree(workdirs)
        return name, namespaces, inodes, [int(pid)]

    def end_by_terminating_run(self):
        with subprocess.Popen([str(harness.LAN_TOOL), "run", "2", "sh", "-c",
                               'echo $TESSARINE_LAN; "$TESSARINE_LAN_TOOL" namespaces; exec sleep 300'],
                              stdout=subprocess.PIPE, text=True) as run:
            name, *namespaces = [run.stdout.readline().strip() for _ in range(4)]
            inodes = [net_inode(f"/run/netns/{n}") for n in namespaces]
            run.send_signal(signal.SIGTERM)
            self.assertEqual(run.wait(timeout=10), 143)
        return name, namespaces, inodes, []

    def test_nothing_remains(self):
        before = root_network()
        endings = [  # how the LAN ends, how long its removal may take
            (self.end_by_closing, 0),
            (self.end_by_terminating_run, 0),
            (self.end_by_killing_the_owner, 5),
        ]
        for end, within in endings:
            with self.subTest(end.__name__):
                name, namespaces, inodes, pids = end()
                self.assertEqual(len(namespaces), 3, namespaces)
                self.assert_gone(name, namespaces, inodes, pids, within)
        self.assertEqual(root_network(), before)

    def test_run_passes_the_status_on(self):
        r = subprocess.run([str(harness.LAN_TOOL), "run", "2", "sh", "-c",
                            '"$TESSARINE_LAN_TOOL" exec 2 sh -c \'echo $TESSARINE_LAN_ADDR\'; exit 7'],
                           capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 7, r.stderr)
        self.assertRegex(r.stdout, r"^10\.\d+\.\d+\.2\n$")


# A plain IRC client for a host: joins #tea as NICK on the server at ADDR, prints "joined"
# then each channel line it hears, and says each line of its input in the channel.
IRC_CLIENT = r"""
import select, socket, sys
addr, nick = sys.argv[1], sys.argv[2]
s = socket.create_connection((addr, 6667), timeout=10)
s.sendall(f"NICK {nick}\r\nUSER {nick} 0 * :{nick}\r\nJOIN #tea\r\n".encode())
buf = b""
while True:
    ready, _, _ = select.select([s, sys.stdin], [], [])
    if sys.stdin in ready:
        line = sys.stdin.readline()
        if not line:
            break
        s.sendall(f"PRIVMSG #tea :{line.strip()}\r\n".encode())
    if s in ready:
        data = s.recv(65536)
        if not data:
            break
        buf += data
        while b"\r\n" in buf:
            line, buf = buf.split(b"\r\n", 1)
            text = line.decode(errors="replace")
            if text.startswith("PING"):
                s.sendall(b"PONG" + line[4:] + b"\r\n")
            elif " 366 " in text:
                print("joined", flush=True)
            elif " PRIVMSG #tea :" in text:
                print(text.split(" PRIVMSG #tea :", 1)[1], flush=True)
"""


@harness.needs_root
@unittest.skipUnless(shutil.which("ngircd") or Path("/usr/sbin/ngircd").exists(),
                     "the two-site network needs ngircd")
class SitesTest(unittest.TestCase):
    def test_two_sites_share_one_irc_network_and_keep_their_datagrams(self):
        with harness.Sites(2) as sites:
            anna = sites.a.start(2, [sys.executable, "-c", IRC_CLIENT, sites.irc_a, "anna"])
            anna.expect(r"^joined$", timeout=10)
            boris = sites.b.start(2, [sys.executable, "-c", IRC_CLIENT, sites.irc_b, "boris"])
            boris.expect(r"^joined$", timeout=10)
            # The servers link within a second or two of starting; a line said before that
            # would stay on its own server, so say it until it is heard across.
            for _ in range(20):
                anna.send_line("hello from site a")
                try:
                    boris.expect(r"^hello from site a$", timeout=1)
                    break
                except AssertionError:
                    continue
            else:
                self.fail("no line crossed from site a to site b")
            boris.send_line("hello from site b")
            anna.expect(r"^hello from site b$", timeout=10)
            # A broadcast on one site reaches its own hosts and no host of the other.
            here, there = sites.a.listen(1, PORT), sites.b.listen(2, PORT)
            sites.a.send(2, PORT, MARKER)
            self.assertEqual(here.datagram()[1], MARKER)
            with self.assertRaises(AssertionError):
                there.datagram(timeout=1)


if __name__ == "__main__":
    unittest.main()
