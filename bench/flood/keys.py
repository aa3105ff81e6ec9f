#!/usr/bin/env python3
"""Keys under a flood: from the key event to the datagram on the wire, in the desktop window.

    bench/flood/keys.py [--rate R] [--senders K] [--keys N] [--port P] [--build DIR]

In a network namespace of its own (loopback only; needs root), the desktop window runs on a
virtual X display (Xvfb) under a window manager (openbox), as on a desktop, while ChannelText
floods "#Main" at R datagrams a second (default 50,000; 0: full speed). N times (default 20,
one every 0.3 s), a line is typed into its input line and Return is pressed by the X test
extension; the time from pressing Return to the line's ChannelText arriving where the
program broadcasts (127.0.0.2, where this script listens) is that key's delay. It prints the
median and the worst beside the target, and what the window lost of the flood (its chat log
counted). Every process it starts lives in the namespace and ends with it.

Target: at 50,000 and at 100,000 a second, a key's delay at most 50 ms, the worst of them;
the window loses none of the flood.
"""

import argparse
import ctypes
import os
import signal
import socket
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ beside the scripts
import lab  # noqa: E402
import run  # noqa: E402

KEY_TARGET_MS = 50
TYPED = "k{:05d}"


class XTest:
    """Key presses through the X test extension, timed just before they are flushed."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.d = self.x11.XOpenDisplay(display.encode())
        if not self.d:
            lab.die(f"cannot open the display {display}")

    def press(self, name):
        """Presses and releases the key; the monotonic time the press was flushed."""
        code = self.x11.XKeysymToKeycode(self.d, self.x11.XStringToKeysym(name.encode()))
        self.xtst.XTestFakeKeyEvent(self.d, code, 1, 0)
        at = time.monotonic()
        self.x11.XFlush(self.d)
        self.xtst.XTestFakeKeyEvent(self.d, code, 0, 0)
        self.x11.XFlush(self.d)
        return at

    def type(self, text):
        for ch in text:
            self.press(ch)


def start_display(ctx):
    """Xvfb on a display number it chooses, and openbox on it: (the server, the display)."""
    read, write = os.pipe()
    server = ctx.start(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                        "-nolisten", "tcp"], pass_fds=(write,), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as told:
        number = told.readline().strip()
    if not number.isdigit():
        lab.die("Xvfb did not start")
    display = f":{number}"
    ctx.start(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=display),
              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return server, display


def stop_display(server):
    """Ended in order, so that it takes its socket along."""
    server.terminate()
    try:
        server.wait(timeout=5)
    except subprocess.TimeoutExpired:
        pass


def listen(port):
    """Where the program broadcasts: its lines arrive here."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((lab.PROGRAM_SENDS_TO, port))
    return s


def await_line(s, typed, until):
    """The monotonic time the ChannelText holding `typed` arrived, or None."""
    want = typed.encode()
    while True:
        left = until - time.monotonic()
        if left <= 0:
            return None
        s.settimeout(left)
        try:
            data = s.recv(8192)
        except socket.timeout:
            return None
        if want in data:
            return time.monotonic()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--rate", type=float, default=50000.0,
                    help="flood datagrams a second, all senders together (0: full speed)")
    ap.add_argument("--senders", type=int, default=2, help="senders at once (1..32)")
    ap.add_argument("--keys", type=int, default=20, help="lines typed (1..200)")
    ap.add_argument("--port", type=int, default=8167)
    ap.add_argument("--build", help="the build folder (default: build/bench, build/default, "
                    "build, the first with both programs)")
    opts = ap.parse_args()
    if opts.rate < 0 or not 1 <= opts.senders <= 32 or not 1 <= opts.keys <= 200:
        ap.error("--rate must be 0 or more, --senders 1..32, --keys 1..200")
    # The flood lasts while the keys are typed, and a little before and after.
    opts.seconds = 2.0 + 0.3 * opts.keys
    opts.count, opts.tabs = None, 0
    program, peer = lab.find_build(opts.build)
    lab.enter_private_network()

    pace = f"at {opts.rate:,.0f}/s" if opts.rate else "at full speed"
    print(f"keys: {opts.keys} lines typed in the desktop window on Xvfb with openbox, while "
          f"#Main is flooded {pace} by {opts.senders} sender(s), in a private network namespace")
    print(f"program: {program}", flush=True)
    with lab.Lab() as ctx:
        server, display = start_display(ctx)
        settings = lab.program_settings(opts.port)
        settings["LOG"] = "1"
        work = ctx.workdir("keys", settings)
        (work / "chatlog.txt").touch()
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
        with open(work / "stdout.txt", "wb") as out, open(work / "stderr.txt", "wb") as err:
            p = ctx.start([program, "--ui=qt"], cwd=work, env=env, stdin=subprocess.PIPE,
                          stdout=out, stderr=err)
        lab.await_program(ctx, peer, opts.port)
        wire = listen(opts.port)
        keys = XTest(display)
        # A first line, until one arrives: the window is mapped, focused and sending.
        for attempt in range(20):
            keys.type(f"warm{attempt}")
            if await_line(wire, f"warm{attempt}", keys.press("Return") + 0.5) is not None:
                break
        else:
            lab.die("no typed line came from the window")
        senders = run.start_senders(ctx, peer, opts)
        time.sleep(1.0)  # the flood under way
        delays, missing = [], 0
        for k in range(opts.keys):
            typed = TYPED.format(k)
            keys.type(typed)
            time.sleep(0.1)
            pressed = keys.press("Return")
            arrived = await_line(wire, typed, pressed + 2.0)
            if arrived is None:
                missing += 1
            else:
                delays.append((arrived - pressed) * 1000)
            time.sleep(max(0.0, pressed + 0.3 - time.monotonic()))
        flood = run.finish_senders(ctx, senders, opts)
        time.sleep(run.IDLE)
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            ctx.kill(p)
        received = lab.count_lines(work / "chatlog.txt", run.FLOOD_LINE)
        stop_display(server)

    print(f"flood: sent {flood['sent']:,}, the window logged {received:,}, lost "
          f"{flood['sent'] - received:,} (target: none)")
    if delays:
        print(f"key to wire: median {statistics.median(delays):.1f} ms, worst "
              f"{max(delays):.1f} ms of {len(delays)} (target: worst at most {KEY_TARGET_MS} ms)")
    if missing:
        print(f"  ({missing} typed lines never arrived within 2 s)")


if __name__ == "__main__":
    main()
