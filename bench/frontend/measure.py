#!/usr/bin/env python3
"""Start-up, memory and idle cost of the frontends.

For the desktop window (under Xvfb) and for --headless, each in a network namespace of its
own with only loopback up (the program broadcasts as soon as it starts):
  - start-up: from exec to the main window shown (Qt: the window is mapped on the X
    display; headless: the first script line runs, which happens once the main window's
    set-up is done and the loop is idle);
  - join: from exec to the program's ChannelJoin of #Main on the wire, as the kernel stamps
    its arrival at a peer socket on the chat port;
  - resident memory (VmRSS) two seconds after that;
  - CPU time (user + system, all threads) over IDLE seconds of idling after that.
The headless figures are then held against their targets: at most 5 MiB resident and at
most 10 ms to the ChannelJoin, the medians of the runs.

usage: bench/frontend/measure.py [--build DIR] [--idle SECONDS] [--runs N]
                                 [--frontends qt,headless]
"""
import argparse
import os
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

# Targets of the headless mode.
HEADLESS_RSS_MIB = 5.0
HEADLESS_JOIN_MS = 10.0

CHAT_PORT = 8167
CHANNEL_JOIN = 0x34  # the first byte of a ChannelJoin datagram ('4')
SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import private_network  # noqa: E402  (the tests' own, so both run the program alike)


def cpu_ms(pid):
    """CPU time of every thread of pid, in milliseconds (from schedstat, nanoseconds)."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
            total += int(f.read().split()[0])
    return total / 1e6


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def peer_socket():
    """A socket on the chat port as a peer opens it, with each datagram's arrival stamped."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
    s.bind(("0.0.0.0", CHAT_PORT))
    return s


def channel_join_ns(sock, deadline):
    """The arrival time (CLOCK_REALTIME, ns) of the first ChannelJoin of #Main, or None."""
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        sock.settimeout(left)
        try:
            data, ancillary, _, _ = sock.recvmsg(4096, socket.CMSG_SPACE(16))
        except socket.timeout:
            return None
        if not data or data[0] != CHANNEL_JOIN or b"#Main\0" not in data:
            continue
        for level, kind, value in ancillary:
            if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS:
                seconds, nanoseconds = struct.unpack("qq", value[:16])
                return seconds * 1_000_000_000 + nanoseconds
        return time.time_ns()


def window_shown(display):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Tessarine/2"],
                       env=dict(os.environ, DISPLAY=display), capture_output=True)
    return r.returncode == 0 and r.stdout.strip() != b""


def measure(kind, binary, display, idle):
    work = tempfile.mkdtemp(prefix="tessarine-bench-")
    private_network.write_settings(work, {"NICKNAME": "Bench", "BCAST": "127.255.255.255"})
    env = dict(os.environ)
    env.pop("WAYLAND_DISPLAY", None)
    if kind == "qt":
        env["DISPLAY"] = display
        args, stdin = [binary, "--ui=qt"], subprocess.DEVNULL
    else:
        env.pop("DISPLAY", None)
        args, stdin = [binary, "--headless", "--script"], subprocess.PIPE
    peer = peer_socket()
    exec_ns = time.time_ns()
    start = time.monotonic()
    p = subprocess.Popen(args, cwd=work, env=env, stdin=stdin, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    try:
        if kind == "qt":
            while not window_shown(display):
                if p.poll() is not None or time.monotonic() - start > 20:
                    raise RuntimeError("the window did not show")
                time.sleep(0.005)
        else:
            p.stdin.write(b"echo shown\n")
            p.stdin.flush()
            # Transcript lines (the own arrival, heard back) may come before the answer.
            while (line := p.stdout.readline()).strip() != b"shown":
                if not line:
                    raise RuntimeError("the headless program did not answer")
        shown_ms = (time.monotonic() - start) * 1000
        # The datagram waits in the socket with the kernel's arrival stamp, so reading it
        # after the window showed measures it all the same.
        joined_ns = channel_join_ns(peer, time.monotonic() + 20)
        if joined_ns is None:
            raise RuntimeError("no ChannelJoin came from the program")
        join_ms = (joined_ns - exec_ns) / 1e6
        time.sleep(2)
        rss = rss_kb(p.pid)
        before = cpu_ms(p.pid)
        time.sleep(idle)
        idle_ms = cpu_ms(p.pid) - before
    finally:
        peer.close()
        if p.stdin:
            p.stdin.close()  # end of the script closes the headless program
        if kind == "qt":
            p.terminate()  # SIGTERM closes the window: the program says goodbye
        try:
            p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()
        shutil.rmtree(work, ignore_errors=True)
    return shown_ms, join_ms, rss / 1024, idle_ms, p.returncode


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "default"))
    ap.add_argument("--idle", type=float, default=60)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--frontends", default="qt,headless",
                    help="which to measure, comma-separated: qt, headless")
    opts = ap.parse_args()
    kinds = [k for k in opts.frontends.split(",") if k]
    if not kinds or any(k not in ("qt", "headless") for k in kinds):
        ap.error("--frontends takes qt and/or headless")
    if not private_network.enter():
        sys.exit(f"measure.py: {private_network.last_error}")
    binary = os.path.join(os.path.abspath(opts.build), "tessarine")
    display = ":%d" % (150 + os.getpid() % 100)
    xvfb = None
    if "qt" in kinds:
        xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x900x24", "-nolisten",
                                 "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    figures = {}
    try:
        sock = "/tmp/.X11-unix/X" + display[1:]
        for _ in range(100 if xvfb else 0):
            if os.path.exists(sock):
                break
            time.sleep(0.1)
        print(f"{'frontend':10} {'run':>3} {'shown ms':>9} {'join ms':>8} {'RSS MiB':>8} "
              f"{'idle CPU ms/' + str(int(opts.idle)) + 's':>18} {'exit':>5}")
        for kind in kinds:
            # A first start warms the caches (fonts, libraries); it is not counted.
            measure(kind, binary, display, 0.1)
            for run in range(1, opts.runs + 1):
                shown, join, rss, idle_ms, rc = measure(kind, binary, display, opts.idle)
                figures.setdefault(kind, []).append((join, rss))
                print(f"{kind:10} {run:>3} {shown:9.0f} {join:8.1f} {rss:8.1f} "
                      f"{idle_ms:18.1f} {rc:>5}", flush=True)
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
    if "headless" in figures:
        join = statistics.median(j for j, _ in figures["headless"])
        rss = statistics.median(r for _, r in figures["headless"])
        print(f"headless medians: RSS {rss:.1f} MiB (target at most {HEADLESS_RSS_MIB:g}: "
              f"{'met' if rss <= HEADLESS_RSS_MIB else 'MISSED'}), exec to ChannelJoin "
              f"{join:.1f} ms (target at most {HEADLESS_JOIN_MS:g}: "
              f"{'met' if join <= HEADLESS_JOIN_MS else 'MISSED'})")

if __name__ == "__main__":
    main()
