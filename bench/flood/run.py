#!/usr/bin/env python3
"""Flood: how many ChannelText datagrams `tessarine --headless` takes in, beside a bare loop.

    bench/flood/run.py [--seconds S] [--rate R] [--receiver bare|headless|both]
                       [--senders K] [--count N] [--json] [--port P] [--build DIR]

In a network namespace of its own (loopback only; needs root), a sender sends 23-byte
ChannelText datagrams to "#Main" on the chat port for S seconds (default 3), at full speed
(--rate 0, the default) or paced at R datagrams a second, at most N in all (default R*S
paced, 50,000,000 at full speed). --senders K runs K such senders at once, for more than one
sender's worth of load. The receivers take their turn, one after the other, each with a
flood of its own:

  bare      a recvfrom loop on a socket opened like the program's (shared port, broadcasts,
            the same 4 MiB receive queue), counting datagrams and doing nothing else;
  headless  `tessarine --headless`, standard output to a file; received counts the lines it
            wrote for the flood ("<fld00>: 000000123"): it has joined "#Main" at start.
            With --json it runs `tessarine --headless --json`, and the flood's line objects
            in the event stream are counted.

Each receiver goes on until it has been idle for a second after the flood (at most 30 s
more). For each it prints what was sent, what was received, the send rate and the receive
rate (received over the time from the first datagram sent to the last one taken in), and at
the end the ratio of the receive rates, headless over bare.

Targets: at full speed headless takes in at least 0.7 of the bare loop's rate; paced at
300,000 a second for 10 seconds (`--rate 300000 --seconds 10`; one sender may not reach that
pace here, `--senders 2` shares it), headless loses none.
"""

import argparse
import os
import select
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the scripts
import lab  # noqa: E402

FLOOD_LINE = r"^(\[#\S+\] )?<fld\d\d>: \d{9}$"  # a tab's line in the log names its channel
FLOOD_JSON = r'^\{"event":"line",.*"from":"fld\d\d","text":"\d{9}"'  # its object in --json
IDLE = 1.0  # a receiver is done when it has taken nothing in for this long after the flood
DRAIN = 30.0  # and is stopped this long after the flood whatever it is doing


def tab_channels(opts):
    """The channels of --tabs, each in a conversation tab of its own."""
    return [f"#t{k + 1:02d}" for k in range(opts.tabs)]


def start_senders(ctx, peer, opts):
    argv = [peer, "send", "--to", lab.FLOOD_TO, "--port", opts.port, "--seconds", opts.seconds,
            "--rate", opts.rate / opts.senders]
    if opts.count is not None:
        argv += ["--count", opts.count // opts.senders]
    # With tabs, sender k floods tab k (modulo the tabs): the load is spread over them all.
    channels = tab_channels(opts) or ["#Main"]
    return [ctx.start(argv + ["--nick", f"fld{k:02d}", "--channel", channels[k % len(channels)]],
                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            for k in range(opts.senders)]


def finish_senders(ctx, senders, opts):
    """{sent, start, end} of the senders together."""
    sent, starts, ends = 0, [], []
    for p in senders:
        try:
            out, err = p.communicate(timeout=opts.seconds + 10)
        except subprocess.TimeoutExpired:
            ctx.kill(p)
            lab.die("a sender did not stop by itself")
        f = lab.parse_fields(out.decode(), "sent")
        if p.returncode != 0 or f is None:
            lab.die(f"a sender failed: {err.decode().strip()}")
        if int(f["refused"]):
            print(f"  (a sender had {f['refused']} sends refused)", file=sys.stderr)
        sent += int(f["sent"])
        starts.append(float(f["start"]))
        ends.append(float(f["end"]))
    return {"sent": sent, "start": min(starts), "end": max(ends)}


def measure_bare(ctx, peer, opts):
    rx = ctx.start([peer, "bare", "--port", opts.port, "--seconds", opts.seconds + DRAIN,
                    "--idle", IDLE], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                   stderr=subprocess.PIPE)
    ready, _, _ = select.select([rx.stderr], [], [], 10)
    if not ready or rx.stderr.readline().strip() != b"ready":
        lab.die("the bare receiver did not start")
    flood = finish_senders(ctx, start_senders(ctx, peer, opts), opts)
    try:
        out, err = rx.communicate(timeout=opts.seconds + DRAIN + 10)
    except subprocess.TimeoutExpired:
        ctx.kill(rx)
        lab.die("the bare receiver did not stop by itself")
    f = lab.parse_fields(out.decode(), "received")
    if f is None:
        lab.die(f"the bare receiver failed: {err.decode().strip()}")
    return dict(flood, received=int(f["received"]), last=float(f["last"]), note="")


def measure_headless(ctx, program, peer, opts, qt=False):
    """The program headless (its standard output counted), or with qt its desktop window on
    Qt's offscreen platform (its chat log counted)."""
    settings = lab.program_settings(opts.port)
    if qt:
        settings["LOG"] = "1"
    if opts.tabs:
        settings.update({"CONVWIN": "1", "CHANNELS": ",".join(tab_channels(opts))})
    work = ctx.workdir("qt" if qt else "headless", settings)
    out_path = work / ("chatlog.txt" if qt else "stdout.txt")
    argv = [program, "--ui=qt"] if qt else [program, "--headless", *(["--json"] * opts.json)]
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen") if qt else None
    if qt:
        out_path.touch()
    with open(work / "stdout.txt", "wb") as out, open(work / "stderr.txt", "wb") as err:
        p = ctx.start([*opts.wrap.split(), *argv], cwd=work, env=env,
                      stdin=subprocess.PIPE, stdout=out, stderr=err)
    lab.await_program(ctx, peer, opts.port)
    output = lab.Growing(out_path)
    senders = start_senders(ctx, peer, opts)
    while any(s.poll() is None for s in senders) and p.poll() is None:
        output.poll()
        time.sleep(0.02)
    flood = finish_senders(ctx, senders, opts)
    note = ""
    while p.poll() is None:
        output.poll()
        now = time.monotonic()
        if now - output.changed >= IDLE:
            break
        if now - flood["end"] >= DRAIN:
            note = f"still writing {DRAIN:.0f} s after the flood; "
            break
        time.sleep(0.02)
    last = output.changed
    if p.poll() is not None:
        note += f"the program ended early (status {p.returncode}); "
    else:
        if qt:
            p.send_signal(signal.SIGTERM)  # the window closes in order
        p.stdin.close()  # end of input: the program says goodbye and exits
        try:
            p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            ctx.kill(p)
            note += "the program did not end at end of input; "
        if p.returncode != 0:
            note += f"exit status {p.returncode}; "
    problems = (work / "stderr.txt").read_text(errors="replace").strip().splitlines()
    if problems:
        note += f"standard error: {problems[0]!r}" + (
            f" and {len(problems) - 1} more lines" if len(problems) > 1 else "")
    received = lab.count_lines(out_path, FLOOD_JSON if opts.json and not qt else FLOOD_LINE)
    return dict(flood, received=received, last=last, note=note)


def report(name, r):
    sent_rate = r["sent"] / max(r["end"] - r["start"], 1e-9)
    took = r["last"] - r["start"]
    rate = r["received"] / took if r["received"] and took > 0 else 0.0
    r["rate"] = rate
    print(f"{name:9} {r['sent']:>11,} {r['received']:>11,} {r['sent'] - r['received']:>11,} "
          f"{sent_rate:>12,.0f} {rate:>12,.0f}", flush=True)
    if r["note"]:
        print(f"          ({r['note'].rstrip('; ')})")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--seconds", type=float, default=3.0, help="how long each flood lasts")
    ap.add_argument("--rate", type=float, default=0.0,
                    help="datagrams a second, all senders together (0: full speed)")
    ap.add_argument("--receiver", choices=("bare", "headless", "both", "qt"), default="both",
                    help="qt: the desktop window on Qt's offscreen platform, counted in its log")
    ap.add_argument("--senders", type=int, default=1, help="senders at once (1..32)")
    ap.add_argument("--tabs", type=int, default=0,
                    help="with --receiver qt: join this many channels (1..40), each in a "
                    "conversation tab of its own, and spread the senders over them")
    ap.add_argument("--json", action="store_true",
                    help="headless writes the JSON event stream (--headless --json), counted "
                    "in its line objects, instead of the transcript's lines")
    ap.add_argument("--count", type=int, help="at most this many datagrams in all")
    ap.add_argument("--port", type=int, default=8167)
    ap.add_argument("--wrap", default="", help="a command that runs the program, e.g. "
                    "\"perf record -g -o /tmp/flood.perf --\" to profile it")
    ap.add_argument("--build", help="the build folder (default: build/bench, build/default, "
                    "build, the first with both programs)")
    opts = ap.parse_args()
    if not 0 < opts.seconds <= 600:
        ap.error("--seconds must be more than 0 and at most 600")
    if opts.rate < 0 or not 1 <= opts.senders <= 32 or not 1 <= opts.port <= 65535:
        ap.error("--rate must be 0 or more, --senders 1..32, --port 1..65535")
    if opts.tabs and (opts.receiver != "qt" or not 1 <= opts.tabs <= 40 or
                      opts.senders < opts.tabs):
        ap.error("--tabs 1..40 goes with --receiver qt and at least as many --senders")
    if opts.count is not None and opts.count < opts.senders:
        ap.error("--count must be at least the number of senders")
    program, peer = lab.find_build(opts.build)
    lab.enter_private_network()

    pace = f"paced at {opts.rate:,.0f}/s" if opts.rate else "at full speed"
    where = f"{opts.tabs} channels, each in a tab of its own," if opts.tabs else "#Main"
    print(f"flood: {opts.seconds:g} s {pace}, {opts.senders} sender(s), ChannelText to "
          f"{where} on {lab.FLOOD_TO}:{opts.port}, in a private network namespace")
    print(f"program: {program}")
    print(f"{'receiver':9} {'sent':>11} {'received':>11} {'lost':>11} {'sent/s':>12} "
          f"{'received/s':>12}", flush=True)
    results = {}
    with lab.Lab() as ctx:
        if opts.receiver in ("bare", "both"):
            results["bare"] = measure_bare(ctx, peer, opts)
            report("bare", results["bare"])
        if opts.receiver in ("headless", "both"):
            results["headless"] = measure_headless(ctx, program, peer, opts)
            report("headless", results["headless"])
        if opts.receiver == "qt":
            r = measure_headless(ctx, program, peer, opts, qt=True)
            report("qt", r)
            if opts.rate:
                target = ("paced at 50,000/s spread over the tabs: none" if opts.tabs else
                          "paced at 100,000/s for 10 s: none")
                print(f"qt lost {r['sent'] - r['received']:,} of {r['sent']:,} (target {target})")
    if len(results) == 2 and results["bare"]["rate"] > 0:
        ratio = results["headless"]["rate"] / results["bare"]["rate"]
        print(f"headless/bare: {ratio:.3f} of the bare loop's receive rate"
              + (" (target at full speed: at least 0.7)" if not opts.rate else ""))
    if "headless" in results and opts.rate:
        r = results["headless"]
        lost = r["sent"] - r["received"]
        print(f"headless lost {lost:,} of {r['sent']:,} (target paced at 300,000/s for 10 s: "
              "none)")
        sent_rate = r["sent"] / max(r["end"] - r["start"], 1e-9)
        if sent_rate < 0.95 * opts.rate:
            print(f"  (the senders reached only {sent_rate:,.0f}/s of the {opts.rate:,.0f}/s "
                  "asked: more --senders share the pace)")


if __name__ == "__main__":
    main()
