#!/usr/bin/env python3
"""Raw peers for the LAN burst: answer every WhoRequest at once, or log the wire.

Run inside a host of a tools/lan LAN, never in the machine's own namespace:

    responder.py serve --netns-dir D --prefix tsl-NAME-h --hosts A-B [--port P]
    responder.py listen [--port P]

`serve` opens one chat socket in each host A..B of the LAN (it enters each host's
network namespace just to make the socket; a socket stays in the namespace it was made
in), so one process stands in for many machines. Host K is the user "hostKKK": to a
WhoRequest it answers with a WhoReply addressed to the requester, mode '0', active '0',
broadcast as a peer's program sends it. Other traffic is read and dropped. It says
"ready" on standard error once every socket is bound, and at the end (end of standard
input or SIGTERM) prints "answered N" with the number of WhoReplies it sent.

`listen` prints every datagram on the port as "<monotonic ns> <source-ip> <hex>", flushed
at once, until end of standard input or SIGTERM. CLOCK_MONOTONIC is shared by every
namespace, so its times compare with those of the process that drives the benchmark.
"""

import argparse
import ctypes
import os
import select
import signal
import socket
import sys
import time

CLONE_NEWNET = 0x40000000
WHO_REQUEST = 0x30  # '0'
WHO_REPLY = b"1"


def chat_socket(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.bind(("0.0.0.0", port))
    s.setblocking(False)
    return s


def enter_netns(path):
    libc = ctypes.CDLL(None, use_errno=True)
    fd = os.open(path, os.O_RDONLY)
    try:
        if libc.setns(fd, CLONE_NEWNET) != 0:
            err = ctypes.get_errno()
            raise OSError(err, f"setns {path}: {os.strerror(err)}")
    finally:
        os.close(fd)


def requester(data):
    """The From of a well-formed WhoRequest ('0', a text, its NUL, nothing after), or None."""
    if len(data) < 2 or data[0] != WHO_REQUEST or data[-1] != 0:
        return None
    name = data[1:-1]
    if b"\0" in name or len(name) > 51:
        return None
    return name


def host_range(text):
    a, _, b = text.partition("-")
    first, last = int(a), int(b or a)
    if not 1 <= first <= last <= 250:
        raise argparse.ArgumentTypeError(f"bad host range {text!r}")
    return range(first, last + 1)


def serve(args):
    sockets = {}
    for k in args.hosts:
        enter_netns(os.path.join(args.netns_dir, f"{args.prefix}{k}"))
        s = chat_socket(args.port)
        sockets[s.fileno()] = (s, b"host%03d" % k)
    # The last namespace entered is as good as any other for the rest: nothing more is
    # made here.
    poller = select.epoll()
    for fd in sockets:
        poller.register(fd, select.EPOLLIN)
    poller.register(sys.stdin.fileno(), select.EPOLLIN | select.EPOLLHUP)
    print("ready", file=sys.stderr, flush=True)
    answered = 0
    running = True
    while running:
        for fd, _ in poller.poll():
            if fd == sys.stdin.fileno():
                if not os.read(fd, 4096):
                    running = False
                continue
            s, nick = sockets[fd]
            while True:
                try:
                    data = s.recv(8192)
                except BlockingIOError:
                    break
                to = requester(data)
                if to is None:
                    continue
                # WhoReply: To, From, Mode, Active. Texts pass as the wire carries them.
                s.sendto(WHO_REPLY + to + b"\0" + nick + b"\0" + b"00",
                         ("255.255.255.255", args.port))
                answered += 1
    print(f"answered {answered}", flush=True)
    return 0


def listen(args):
    s = chat_socket(args.port)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 * 1024 * 1024)
    print("ready", file=sys.stderr, flush=True)
    out = sys.stdout
    while True:
        ready, _, _ = select.select([s, sys.stdin], [], [])
        if sys.stdin in ready and not os.read(sys.stdin.fileno(), 4096):
            return 0
        if s in ready:
            while True:
                try:
                    data, (source, _) = s.recvfrom(8192)
                except BlockingIOError:
                    break
                out.write(f"{time.monotonic_ns()} {source} {data.hex()}\n")
            out.flush()


def stop(*_):
    raise KeyboardInterrupt


def main():
    signal.signal(signal.SIGTERM, stop)
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = p.add_subparsers(dest="command", required=True)
    ps = sub.add_parser("serve", help="answer WhoRequests as hosts A..B")
    ps.add_argument("--netns-dir", default="/run/netns")
    ps.add_argument("--prefix", required=True, help="namespace name before the host number")
    ps.add_argument("--hosts", type=host_range, required=True, help="A-B")
    ps.add_argument("--port", type=int, default=8167)
    ps.set_defaults(run=serve)
    pl = sub.add_parser("listen", help="log every datagram with its arrival time")
    pl.add_argument("--port", type=int, default=8167)
    pl.set_defaults(run=listen)
    args = p.parse_args()
    try:
        return args.run(args)
    except (KeyboardInterrupt, BrokenPipeError):
        return 0


if __name__ == "__main__":
    sys.exit(main())
