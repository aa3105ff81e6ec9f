#!/usr/bin/env python3
"""A raw UDP peer for the test LAN: sees and sends datagrams byte for byte.

Run it inside a host of the LAN, never in the machine's own namespace:

    tools/lan exec K python3 tests/system/peer.py listen --port P
    tools/lan exec K python3 tests/system/peer.py send --port P [--to ADDR] HEX...

`listen` prints each datagram as "<source-ip> <hex>" on a line of its own, flushed at
once, and says "listening on port P" on standard error when its socket is bound. It ends
at end of standard input, after --seconds, or on SIGTERM.

`send` sends each HEX argument as one datagram (broadcast allowed; default destination
255.255.255.255), from --from-port if given (bound with address reuse, as a chat program
shares its port).

`flood` sends the datagrams read from standard input (hex, one a line) from the chat port,
in batches of --every, at most --per-second batches a second; after each batch it sends
--probe and waits for a datagram from --answer-from that starts with --answer, so that the
program has handled the batch before the next one comes and no datagram is lost in a full
socket buffer. The program answers the network at a limited rate and drops what is over it,
so a probe unanswered after --retry seconds is sent again; "{n}" in the probe and the answer
(their hex holds the hex of that text) stands for the number of the probe, so that each
answer names the probe it answers. It prints every datagram from --answer-from whose type
byte is one of --keep, and fails when an answer does not come within --answer-timeout or the
whole flood takes longer than --seconds.

`fill` sends --count datagrams of --size junk bytes (no packet of the chat) to --to, as
fast as it can: enough to fill the receive queue of a program that does not read.

`relay` stands between two subnets as a lossy link: every datagram to the port that comes
in by one of this host's interfaces goes out again to the broadcast address of the other
(--bcasts A,B, in the order of the interfaces eth0, eth1), except a --loss share of them,
chosen at random (the same choices in every run), which is lost. Datagrams from this host's own addresses are not relayed again. It says
"relaying" on standard error once its socket is bound, and ends at end of standard input or
after --seconds.
"""

import argparse
import random
import select
import signal
import socket
import sys
import time


def udp_socket(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.bind(("0.0.0.0", port))
    return s


def listen(args):
    s = udp_socket(args.port)
    print(f"listening on port {s.getsockname()[1]}", file=sys.stderr, flush=True)
    deadline = None if args.seconds is None else time.monotonic() + args.seconds
    watched = [s]
    if not args.ignore_stdin:
        watched.append(sys.stdin)
    while True:
        timeout = None if deadline is None else max(0.0, deadline - time.monotonic())
        ready, _, _ = select.select(watched, [], [], timeout)
        if not ready:
            return 0
        if sys.stdin in ready:
            if not sys.stdin.buffer.read1(4096):
                return 0
        if s in ready:
            data, (source, _) = s.recvfrom(65536)
            sys.stdout.write(f"{source} {data.hex()}\n")
            sys.stdout.flush()


def send(args):
    try:
        datagrams = [bytes.fromhex(h) for h in args.hex]
    except ValueError as e:
        print(f"peer.py: not hex: {e}", file=sys.stderr)
        return 2
    s = udp_socket(args.from_port)
    for data in datagrams:
        s.sendto(data, (args.to, args.port))
    return 0


def flood(args):
    datagrams = [bytes.fromhex(line) for line in sys.stdin if line.strip()]
    keep = args.keep.encode()
    s = udp_socket(args.port)
    # The flood's own broadcasts come back to this socket too; room for a whole batch of them.
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)
    started = time.monotonic()
    deadline = started + args.seconds
    numbered = "{n}".encode().hex()
    probes = 0

    def next_probe():
        nonlocal probes
        probes += 1
        number = str(probes).encode().hex()
        s.sendto(bytes.fromhex(args.probe.replace(numbered, number)), (args.to, args.port))
        return bytes.fromhex(args.answer.replace(numbered, number))

    for batch, first in enumerate(range(0, max(len(datagrams), 1), args.every)):
        time.sleep(max(0.0, started + batch / args.per_second - time.monotonic()))
        for data in datagrams[first:first + args.every]:
            s.sendto(data, (args.to, args.port))
        answer = next_probe()
        wait_until = min(deadline, time.monotonic() + args.answer_timeout)
        retry_at = time.monotonic() + args.retry
        while True:
            now = time.monotonic()
            if now >= wait_until:
                print(f"peer.py: no answer to the probe after {first + args.every} of "
                      f"{len(datagrams)} datagrams, {now - started:.1f}s in",
                      file=sys.stderr)
                return 1
            if now >= retry_at:
                answer = next_probe()
                retry_at = now + args.retry
            ready, _, _ = select.select([s], [], [], max(0.0, min(wait_until, retry_at) - now))
            if not ready:
                continue
            data, (source, _) = s.recvfrom(65536)
            if source != args.answer_from:
                continue
            if data[:1] and data[:1] in keep:
                sys.stdout.write(data.hex() + "\n")
            if data.startswith(answer):
                break
    print(f"peer.py: {len(datagrams)} datagrams in {time.monotonic() - started:.1f}s",
          file=sys.stderr)
    return 0


def fill(args):
    s = udp_socket(0)
    junk = b"Z" * args.size
    for _ in range(args.count):
        s.sendto(junk, (args.to, args.port))
    return 0


IP_PKTINFO = 8


def relay(args):
    import struct
    bcasts = args.bcasts.split(",")
    own = set(args.own.split(","))
    s = udp_socket(args.port)
    s.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
    indexes = [socket.if_nametoindex(f"eth{i}") for i in range(len(bcasts))]
    print("relaying", file=sys.stderr, flush=True)
    deadline = time.monotonic() + args.seconds
    # The same losses in every run, as long as the same datagrams come in the same order.
    chance = random.Random(args.seed)
    seen = 0
    while time.monotonic() < deadline:
        ready, _, _ = select.select([s, sys.stdin], [], [], max(0.0, deadline - time.monotonic()))
        if sys.stdin in ready and not sys.stdin.buffer.read1(4096):
            return 0
        if s not in ready:
            continue
        data, ancillary, _, (source, _) = s.recvmsg(65536, socket.CMSG_SPACE(12))
        if source in own:
            continue
        came_by = None
        for level, kind, value in ancillary:
            if level == socket.IPPROTO_IP and kind == IP_PKTINFO:
                came_by = struct.unpack("i", value[:4])[0]
        if came_by not in indexes:
            continue
        seen += 1
        if chance.random() < args.loss:
            print(f"lost {data[:1].hex()} from {source}", flush=True)
            continue
        other = bcasts[1 - indexes.index(came_by)]
        s.sendto(data, (other, args.port))
    return 0


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = p.add_subparsers(dest="command", required=True)
    pl = sub.add_parser("listen", help="print every datagram to a port")
    pl.add_argument("--port", type=int, required=True)
    pl.add_argument("--seconds", type=float, help="stop after this long")
    pl.add_argument("--ignore-stdin", action="store_true", help="do not stop at end of input")
    pl.set_defaults(run=listen)
    ps = sub.add_parser("send", help="send datagrams given in hex")
    ps.add_argument("--port", type=int, required=True)
    ps.add_argument("--to", default="255.255.255.255")
    ps.add_argument("--from-port", type=int, default=0)
    ps.add_argument("hex", nargs="+")
    ps.set_defaults(run=send)
    pf = sub.add_parser("flood", help="send datagrams from standard input, paced by a probe")
    pf.add_argument("--port", type=int, required=True)
    pf.add_argument("--to", default="255.255.255.255")
    pf.add_argument("--probe", required=True, help="hex of the datagram sent after each batch")
    pf.add_argument("--answer", required=True, help="hex that the probe's answer starts with")
    pf.add_argument("--answer-from", required=True, help="the address the answer comes from")
    pf.add_argument("--every", type=int, default=100)
    pf.add_argument("--per-second", type=float, default=40.0,
                    help="most batches a second (the default keeps the probes' answers under "
                         "the program's limit)")
    pf.add_argument("--retry", type=float, default=0.25,
                    help="seconds before an unanswered probe is sent again")
    pf.add_argument("--answer-timeout", type=float, default=5.0)
    pf.add_argument("--seconds", type=float, default=60.0)
    pf.add_argument("--keep", default="", help="type bytes of the datagrams to print")
    pf.set_defaults(run=flood)
    pi = sub.add_parser("fill", help="send junk datagrams that fill a receive queue")
    pi.add_argument("--port", type=int, required=True)
    pi.add_argument("--to", required=True)
    pi.add_argument("--count", type=int, default=1000)
    pi.add_argument("--size", type=int, default=1400)
    pi.set_defaults(run=fill)
    pr = sub.add_parser("relay", help="relay between two subnets, losing some")
    pr.add_argument("--port", type=int, required=True)
    pr.add_argument("--bcasts", required=True, help="the broadcasts of eth0 and eth1")
    pr.add_argument("--own", required=True, help="this host's addresses")
    pr.add_argument("--loss", type=float, default=0.2, help="the share of datagrams lost")
    pr.add_argument("--seed", type=int, default=22)
    pr.add_argument("--seconds", type=float, default=120.0)
    pr.set_defaults(run=relay)
    args = p.parse_args()
    try:
        return args.run(args)
    except KeyboardInterrupt:
        return 0
    except BrokenPipeError:
        return 0


if __name__ == "__main__":
    sys.exit(main())
