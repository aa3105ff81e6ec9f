"""System-test harness: a throwaway LAN (tools/lan) and processes running in its hosts.

    with Lan(2) as lan:
        lan.write_ini(1, {"NICKNAME": "Anna"})
        wire = lan.listen(2, 8167)                     # raw socket in host 2
        chat = lan.start(1, [tessarine_binary(), "--headless"])
        source, data = wire.datagram(timeout=5)
        chat.send_line("hello")
        chat.expect(r"hello$")
        chat.close_stdin()
        assert chat.wait(timeout=2) == 0

Every process runs inside a host of the LAN, in that host's own working directory (so
each program has its own TS2.INI). Leaving the `with` block kills what is still running and
removes the LAN; if the test process dies without that, tools/lan removes the LAN itself
once it notices (the LAN is made with --owner <this pid>).
"""

import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from private_network import ini_text  # noqa: E402  (shared with the benchmarks)

HERE = Path(__file__).resolve().parent
REPO = Path(os.environ.get("TESSARINE_ROOT") or HERE.parents[1]).resolve()
LAN_TOOL = REPO / "tools" / "lan"
PEER = HERE / "peer.py"

# Slow builds (sanitizers, a loaded CI machine) stretch every timeout by this factor.
TIMEOUT_SCALE = float(os.environ.get("TESSARINE_TIMEOUT_SCALE", "1"))

needs_root = unittest.skipUnless(
    os.geteuid() == 0, "system tests make network namespaces, which needs root")


def tessarine_binary():
    """The program under test: $TESSARINE_BIN (set by ctest), else the default build."""
    return os.environ.get("TESSARINE_BIN") or str(REPO / "build" / "default" / "tessarine")


def _lan_tool(*args, timeout=60):
    r = subprocess.run([str(LAN_TOOL), *args], stdin=subprocess.DEVNULL, capture_output=True,
                       text=True, timeout=timeout * TIMEOUT_SCALE)
    if r.returncode != 0:
        raise RuntimeError(f"tools/lan {' '.join(args)} failed ({r.returncode}): {r.stderr.strip()}")
    return r.stdout


class _Stream:
    """Lines of one output pipe, collected by a thread so that reads can time out."""

    def __init__(self, pipe):
        self.lines = []  # every line read so far, without its LF
        self._queue = queue.Queue()
        self._eof = False
        self._thread = threading.Thread(target=self._pump, args=(pipe,), daemon=True)
        self._thread.start()

    def _pump(self, pipe):
        for raw in iter(pipe.readline, b""):
            line = raw[:-1] if raw.endswith(b"\n") else raw
            self._queue.put(line.decode("utf-8", "backslashreplace"))
        pipe.close()
        self._queue.put(None)

    def readline(self, timeout):
        """The next line, or None at end of output; TimeoutError if none came in time."""
        if self._eof:
            return None
        try:
            line = self._queue.get(timeout=max(0.0, timeout))
        except queue.Empty:
            raise TimeoutError from None
        if line is None:
            self._eof = True
        else:
            self.lines.append(line)
        return line

    def join(self, timeout):
        self._thread.join(timeout)


class Process:
    """A process in a host: stdin writable, stdout and stderr read line by line."""

    def __init__(self, argv, *, cwd, env, label):
        self.label = label
        self.popen = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      start_new_session=True)
        self.pid = self.popen.pid
        self.stdout = _Stream(self.popen.stdout)
        self.stderr = _Stream(self.popen.stderr)

    def write(self, data):
        if isinstance(data, str):
            data = data.encode("utf-8")
        self.popen.stdin.write(data)
        self.popen.stdin.flush()

    def send_line(self, text):
        self.write(text + "\n")

    def close_stdin(self):
        """End of input."""
        if not self.popen.stdin.closed:
            self.popen.stdin.close()

    def readline(self, timeout=5.0, stream="stdout"):
        """The next line of stdout (or stderr), None at its end; TimeoutError after `timeout`."""
        return getattr(self, stream).readline(timeout * TIMEOUT_SCALE)

    def expect(self, pattern, timeout=5.0, stream="stdout"):
        """Reads lines until one matches `pattern` (re.search) and returns the match.

        Lines before it are consumed. Fails the test with what was seen if the stream ends
        or `timeout` passes first.
        """
        rx = re.compile(pattern)
        s = getattr(self, stream)
        seen_before = len(s.lines)
        deadline = time.monotonic() + timeout * TIMEOUT_SCALE
        while True:
            try:
                line = s.readline(deadline - time.monotonic())
            except TimeoutError:
                why = f"no line matching {pattern!r} within {timeout}s"
                break
            if line is None:
                why = f"{stream} ended without a line matching {pattern!r}"
                break
            m = rx.search(line)
            if m:
                return m
        seen = "\n".join(s.lines[seen_before:]) or "(nothing)"
        raise AssertionError(f"{self.label}: {why}; {stream} read meanwhile:\n{seen}"
                             f"\nstderr so far:\n{self.stderr_text()}")

    def stderr_text(self):
        """Standard error read so far (all of it once the process has ended and been waited for)."""
        return "\n".join(self.stderr.lines)

    def wait(self, timeout=5.0):
        """The exit status; fails the test if the process is still running after `timeout`."""
        try:
            rc = self.popen.wait(timeout * TIMEOUT_SCALE)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{self.label}: still running after {timeout}s") from None
        # Collect the rest of the output, so that stderr_text() is complete.
        for s in (self.stdout, self.stderr):
            s.join(2)
            while True:
                try:
                    if s.readline(0) is None:
                        break
                except TimeoutError:
                    break
        return rc

    def running(self):
        return self.popen.poll() is None

    def kill(self):
        """Ends the process and whatever it started, at once."""
        if self.popen.poll() is None:
            try:
                os.killpg(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.close_stdin()
        self.popen.wait()
        self.stdout.join(2)
        self.stderr.join(2)


class Listener(Process):
    """peer.py listen in a host: every datagram to a port, byte for byte."""

    def datagram(self, timeout=5.0):
        """The next datagram as (source address, bytes); fails the test if none comes."""
        try:
            line = self.readline(timeout)
        except TimeoutError:
            raise AssertionError(f"{self.label}: no datagram within {timeout}s") from None
        if line is None:
            raise AssertionError(f"{self.label}: ended: {self.stderr_text()}")
        source, _, hexdata = line.partition(" ")
        return source, bytes.fromhex(hexdata)


class Tessarine(Process):
    """`tessarine --headless --script` in a host: acts through the driver's script form and
    reads the windows back with its `json` query. Transcript lines come on stdout as well."""

    def act(self, *script_lines):
        """Writes script lines (`type 105 hi`, `key enter`, `menu 1045`, ...); returns at once."""
        self.write("".join(f"{line}\n" for line in script_lines))

    def say(self, text):
        """Types a line into the InputLine and presses Enter."""
        self.act(f"type 105 {text}", "key enter")

    def windows(self, timeout=5.0):
        """The state of every window with its controls, as the driver's `json` query gives it
        ({"focus": .., "active": .., "windows": [..]}), once the program has handled what was
        written before."""
        self.act("json")
        deadline = time.monotonic() + timeout * TIMEOUT_SCALE
        while True:
            try:
                line = self.stdout.readline(deadline - time.monotonic())
            except TimeoutError:
                raise AssertionError(f"{self.label}: no answer to json within {timeout}s") from None
            if line is None:
                raise AssertionError(f"{self.label}: ended: {self.stderr_text()}")
            if line.startswith('{"'):
                try:
                    state = json.loads(line)
                except ValueError:
                    continue  # a transcript line that merely looks like it
                if isinstance(state, dict) and "windows" in state:
                    self.stdout.lines.pop()  # stdout.lines keeps the transcript and other output
                    return state

    def handled(self):
        """Returns once the program has handled every script line written so far."""
        self.windows()

    def dialogs(self, dialog_id, state=None):
        """The open windows made from dialog template `dialog_id`."""
        return [w for w in (state or self.windows())["windows"] if w.get("dialog") == dialog_id]

    def control(self, control_id, dialog_id=100, state=None):
        """Control `control_id` of the (newest) window of template `dialog_id`, or None."""
        for w in reversed(self.dialogs(dialog_id, state)):
            for c in w["controls"]:
                if c["id"] == control_id:
                    return c
        return None

    def transcript(self, state=None):
        """The Transcript's lines (control 102 of the main window)."""
        return self.control(102, state=state)["text"].splitlines()

    def wait_for(self, probe, what, timeout=5.0, interval=0.05):
        """Queries the windows until probe(state) gives something truthy, and returns that;
        fails the test with the last state if it does not come within `timeout`."""
        deadline = time.monotonic() + timeout * TIMEOUT_SCALE
        while True:
            state = self.windows(timeout)
            found = probe(state)
            if found:
                return found
            if time.monotonic() > deadline:
                raise AssertionError(f"{self.label}: {what} not within {timeout}s; windows:\n"
                                     + self.describe(state)
                                     + f"\nstderr so far:\n{self.stderr_text()}")
            time.sleep(interval)

    @staticmethod
    def describe(state):
        """A short account of the windows: each with the text and items of its controls."""
        out = []
        for w in state["windows"]:
            out.append(f"dialog {w.get('dialog')} {w.get('title')!r}")
            for c in w["controls"]:
                items = f" items {c['items']!r}" if "items" in c else ""
                out.append(f"  {c['id']} {c['text']!r}{items}")
        return "\n".join(out)

    def wait_for_line(self, line, since=0, timeout=5.0):
        """Waits until the Transcript holds `line` at index `since` or later; returns the
        Transcript's lines."""
        return self.wait_for(lambda s: line in self.transcript(s)[since:] and self.transcript(s),
                             f"transcript line {line!r}", timeout)


class Subnet:
    """One subnet of a LAN: its prefix, its broadcast address and the hosts on it."""

    def __init__(self, subnet, bcast, hosts):
        self.subnet = subnet
        self.bcast = bcast
        self.hosts = hosts
        self.net = bcast.rsplit(".", 1)[0]

    def addr(self, k):
        if k not in self.hosts:
            raise ValueError(f"host {k} is not on {self.subnet}")
        return f"{self.net}.{k}"


class Sites:
    """Two sites made with `tools/lan sites`: LANs `a` and `b` of `hosts` hosts each, host 1 of
    each running its site's IRC server on port 6667 (`irc_a`, `irc_b`: its address), the
    two servers linked as one IRC network."""

    def __init__(self, hosts):
        self.hosts = hosts
        self.name = f"s{os.getpid()}"[:19]

    def __enter__(self):
        out = _lan_tool("sites", str(self.hosts), "--name", self.name, "--owner", str(os.getpid()))
        servers = dict(re.findall(r"^(\S+): .* at (\S+):6667$", out, re.M))
        try:
            self.a = Lan(self.hosts)._attach(self.name + "a")
            self.b = Lan(self.hosts)._attach(self.name + "b")
            self.irc_a, self.irc_b = servers[self.name + "a"], servers[self.name + "b"]
        except BaseException:
            _lan_tool("sites-down", self.name)
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        for lan in (getattr(self, "a", None), getattr(self, "b", None)):
            if lan is not None:
                lan.close(remove=False)
        _lan_tool("sites-down", self.name)


class Lan:
    """A LAN of `hosts` hosts made with tools/lan, with a working directory per host.

    `nets` puts hosts on several subnets: a list of each subnet's hosts, e.g. [[1, 2], [1, 3]]
    for host 1 on both, host 2 on the first only and host 3 on the second only (see
    tools/lan --nets). Without it every host is on one subnet."""

    def __init__(self, hosts, nets=None):
        self.hosts = hosts
        self.name = None
        self._layout = None if nets is None else ":".join(",".join(map(str, n)) for n in nets)
        self._processes = []

    def __enter__(self):
        up = ["up", str(self.hosts), "--owner", str(os.getpid())]
        if self._layout is not None:
            up += ["--nets", self._layout]
        return self._attach(_lan_tool(*up).strip())

    def _attach(self, name):
        """Takes LAN `name`, made by tools/lan, as this one."""
        self.name = name
        try:
            info = dict(line.split("=", 1) for line in _lan_tool("info", "--lan", self.name).split())
            self.subnet = info["TESSARINE_LAN_SUBNET"]
            self.bcast = info["TESSARINE_LAN_BCAST"]
            self.nets = [Subnet(info[f"TESSARINE_LAN_SUBNET_{j}"], info[f"TESSARINE_LAN_BCAST_{j}"],
                                [int(k) for k in info[f"TESSARINE_LAN_NET_HOSTS_{j}"].split(",")])
                         for j in range(1, int(info["TESSARINE_LAN_NETS"]) + 1)]
            self.root = Path(tempfile.mkdtemp(prefix=f"tessarine-{self.name}-"))
            for k in range(1, self.hosts + 1):
                self.workdir(k).mkdir()
        except BaseException:
            _lan_tool("down", self.name)
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self, remove=True):
        """Kills every process started here and removes the working directories and (unless
        `remove` is false: its owner removes it) the LAN."""
        if self.name is None:
            return
        for p in self._processes:
            p.kill()
        self._processes.clear()
        if remove:
            _lan_tool("down", self.name)
        shutil.rmtree(self.root, ignore_errors=True)
        self.name = None

    def addr(self, k):
        """Host k's IPv4 address (on its first subnet: eth0's)."""
        return self.addrs(k)[0]

    def addrs(self, k):
        """Host k's IPv4 addresses, one on each of its subnets, eth0's first."""
        self._check(k)
        return [n.addr(k) for n in self.nets if k in n.hosts]

    def workdir(self, k):
        """Host k's working directory: where its programs run and find their TS2.INI."""
        self._check(k)
        return self.root / f"h{k}"

    def namespaces(self):
        """The network namespaces of the LAN (switch first)."""
        return _lan_tool("namespaces", "--lan", self.name).split()

    def write_ini(self, k, settings):
        """Writes host k's TS2.INI holding `settings` (key -> value, escaped as needed)."""
        self.write_file(k, "TS2.INI", ini_text(settings))

    def write_file(self, k, name, data):
        """Writes a file of host k's working directory, bytes as they are, text as UTF-8."""
        path = self.workdir(k) / name
        path.write_bytes(data if isinstance(data, bytes) else data.encode("utf-8"))
        return path

    def start(self, k, argv, *, cwd=None, env=None, cls=Process):
        """Starts argv in host k, in its working directory unless `cwd` says otherwise."""
        self._check(k)
        full_env = dict(os.environ, PYTHONUNBUFFERED="1", **(env or {}))
        p = cls([str(LAN_TOOL), "exec", "--lan", self.name, str(k), *map(str, argv)],
                cwd=cwd or self.workdir(k), env=full_env, label=f"host {k}: {Path(str(argv[0])).name}")
        self._processes.append(p)
        return p

    def tessarine(self, k, settings=None, *, script=True, args=()):
        """Writes host k's TS2.INI (if `settings` is given) and starts the program there,
        headless, in the script form unless `script` is false, with further `args`."""
        if settings is not None:
            self.write_ini(k, settings)
        argv = [tessarine_binary(), "--headless"] + (["--script"] if script else []) + list(args)
        p = self.start(k, argv, cls=Tessarine if script else Process)
        p.label = f"host {k}: tessarine"
        return p

    def run(self, k, argv, *, timeout=10.0, cwd=None, input=None):
        """Runs argv in host k to its end, `input` (bytes) on its standard input; a
        CompletedProcess with bytes stdout and stderr."""
        self._check(k)
        return subprocess.run([str(LAN_TOOL), "exec", "--lan", self.name, str(k), *map(str, argv)],
                              cwd=cwd or self.workdir(k), input=input,
                              stdin=subprocess.DEVNULL if input is None else None,
                              capture_output=True, timeout=timeout * TIMEOUT_SCALE)

    def listen(self, k, port, timeout=5.0):
        """A raw listener on `port` in host k, returned once its socket is bound."""
        p = self.start(k, [sys.executable, PEER, "listen", "--port", port], cls=Listener)
        p.label = f"host {k}: listener on port {port}"
        p.expect(r"^listening on port", timeout=timeout, stream="stderr")
        return p

    def send(self, k, port, *datagrams, to=None, from_port=None):
        """Sends each datagram (bytes) from host k to `to` (default 255.255.255.255), port `port`."""
        argv = [sys.executable, PEER, "send", "--port", port]
        if to is not None:
            argv += ["--to", to]
        if from_port is not None:
            argv += ["--from-port", from_port]
        r = self.run(k, [*argv, *(d.hex() for d in datagrams)])
        if r.returncode != 0:
            raise AssertionError(f"sending from host {k} failed: {r.stderr.decode(errors='replace')}")

    def flood(self, k, port, datagrams, *, probe, answer, answer_from, every=100, seconds=60.0,
              keep="", per_second=40):
        """Sends `datagrams` from host k's chat port in batches of `every`, at most `per_second`
        batches a second, each batch followed by `probe` and a wait for a datagram from
        `answer_from` starting with `answer` ("{n}" in both numbers the probes; see peer.py
        flood). Returns the datagrams from `answer_from` of the types in `keep`; fails the test
        if an answer does not come or the flood outlasts `seconds`."""
        seconds *= TIMEOUT_SCALE
        argv = [sys.executable, PEER, "flood", "--port", port, "--probe", probe.hex(),
                "--answer", answer.hex(), "--answer-from", answer_from, "--every", every,
                "--per-second", per_second, "--seconds", seconds, "--keep", keep]
        r = self.run(k, argv, input="".join(f"{d.hex()}\n" for d in datagrams).encode(),
                     timeout=seconds + 10)
        if r.returncode != 0:
            raise AssertionError(f"flood from host {k} failed: {r.stderr.decode(errors='replace')}")
        return [bytes.fromhex(line) for line in r.stdout.decode().split()]

    def _check(self, k):
        if not 1 <= k <= self.hosts:
            raise ValueError(f"no host {k} (the LAN has hosts 1..{self.hosts})")
