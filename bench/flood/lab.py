"""What run.py and growth.py share: a private network namespace for the whole run, the
programs' paths, and children that cannot outlive the script.

The script moves itself into a new network namespace (tests/support/private_network.py, as the
tests do) before it starts anything, with loopback as its only interface, and checks that it is
there. Every process it
starts inherits that namespace, so nothing sent in a run can leave the machine, and the
namespace vanishes with the last of them: there is nothing to remove afterwards. Each child
runs in a process group of its own, is killed with its group when the script ends however it
ends (normal end, an error, Ctrl-C, SIGTERM, SIGHUP), and gets SIGKILL from the kernel should
the script itself be killed outright.
"""

import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
sys.path.insert(0, str(REPO / "tests" / "support"))
import private_network  # noqa: E402  (the tests' own, so both run the program alike)

PR_SET_PDEATHSIG = 1

# Where the program sends (its BCAST): an address of loopback other than 127.0.0.1, on which
# only the prober listens. The floods go to 127.0.0.1, where only the receiver under test is
# bound, so neither socket takes the other's datagrams.
PROGRAM_SENDS_TO = "127.0.0.2"
FLOOD_TO = "127.0.0.1"
PROGRAM_NICK = "bench"

_libc = ctypes.CDLL(None, use_errno=True)


def die(message):
    print(f"{Path(sys.argv[0]).name}: {message}", file=sys.stderr)
    sys.exit(1)


def enter_private_network():
    """Moves this process into a new network namespace with only loopback, up."""
    if not private_network.enter():
        die(private_network.last_error)


def find_build(build):
    """(tessarine, bench_flood_peer) of the build folder given, else of the first of
    build/bench, build/default and build that holds both."""
    candidates = [Path(build)] if build else [REPO / "build" / "bench",
                                              REPO / "build" / "default", REPO / "build"]
    for d in candidates:
        program, peer = d / "tessarine", d / "bench" / "flood" / "bench_flood_peer"
        if program.is_file() and peer.is_file():
            return program.resolve(), peer.resolve()
    die("no build with tessarine and bench/flood/bench_flood_peer in "
        + ", ".join(map(str, candidates))
        + " (configure with -DTESSARINE_BENCH=ON, e.g. `cmake --preset bench`, and build)")


def _child_setup():
    # Runs in the child before exec: die with the script, whatever kills it.
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def _remove_stale_folders():
    # A run killed outright leaves its scratch folder (named with its pid) behind.
    for d in Path(tempfile.gettempdir()).glob("tessarine-flood-*-*"):
        pid = d.name.split("-")[2]
        if pid.isdigit() and not Path(f"/proc/{pid}").exists():
            shutil.rmtree(d, ignore_errors=True)


class _Closing(Exception):
    pass


def _on_close_signal(signum, _frame):
    raise _Closing(signal.Signals(signum).name)


class Lab:
    """The run's children and its scratch folder; a context manager that ends both."""

    def __init__(self):
        self.children = []
        self.root = None

    def __enter__(self):
        for s in (signal.SIGTERM, signal.SIGHUP):
            signal.signal(s, _on_close_signal)
        _remove_stale_folders()
        self.root = Path(tempfile.mkdtemp(prefix=f"tessarine-flood-{os.getpid()}-"))
        return self

    def __exit__(self, kind, value, _tb):
        self.close()
        if kind in (KeyboardInterrupt, _Closing):
            print(f"\n{Path(sys.argv[0]).name}: interrupted; every process it started has ended",
                  file=sys.stderr)
            sys.exit(130)
        return False

    def close(self):
        for p in self.children:
            self.kill(p)
        self.children.clear()
        if self.root:
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None

    def start(self, argv, **kw):
        p = subprocess.Popen([str(a) for a in argv], start_new_session=True,
                             preexec_fn=_child_setup, **kw)
        self.children.append(p)
        return p

    def run(self, argv, timeout, **kw):
        """Runs argv to its end, at most `timeout` seconds: (status, stdout, stderr) as text."""
        p = self.start(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, **kw)
        try:
            out, err = p.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill(p)
            die(f"{Path(str(argv[0])).name} {argv[1]} did not end within {timeout:.0f} s")
        return p.returncode, out.decode(errors="replace"), err.decode(errors="replace")

    @staticmethod
    def kill(p):
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        p.wait()

    def workdir(self, name, settings):
        """A fresh working folder holding a TS2.INI with `settings`."""
        d = self.root / name
        d.mkdir()
        return private_network.write_settings(d, settings)


def program_settings(port):
    """The program under test: visible (it answers WhoRequests: the probes), no flood filter,
    no time stamps or log, sending to the prober's address only."""
    return {"NICKNAME": PROGRAM_NICK, "USHOW": "0", "FPROT": "0", "TDISP": "0", "LOG": "0",
            "PORT": str(port), "BCAST": PROGRAM_SENDS_TO}


def parse_fields(text, first):
    """The line of `text` starting with word `first`, as {word: value} of its pairs."""
    for line in text.splitlines():
        words = line.split()
        if words and words[0] == first:
            return {words[i]: words[i + 1] for i in range(0, len(words) - 1, 2)}
    return None


def await_program(lab, peer, port, seconds=20):
    """Returns once the program answers a probe: it has set up and reads the socket."""
    status, out, err = lab.run([peer, "await", "--to", FLOOD_TO, "--listen", PROGRAM_SENDS_TO,
                                "--port", port, "--program", PROGRAM_NICK, "--seconds", seconds],
                               timeout=seconds + 5)
    if status != 0:
        die(f"the program did not come up: {err.strip()}")


def count_lines(path, pattern):
    rx = re.compile(pattern)
    with open(path, "rb") as f:
        return sum(1 for line in f if rx.match(line.decode("utf-8", "replace")))


class Growing:
    """A file another process appends to, watched for growth."""

    def __init__(self, path):
        self.path = path
        self.size = 0
        self.changed = time.monotonic()

    def poll(self):
        size = os.stat(self.path).st_size
        if size != self.size:
            self.size = size
            self.changed = time.monotonic()
        return self.size
