#!/usr/bin/env python3
"""Growth: does what the program pays per user listed and per transcript line stay flat?

    bench/flood/growth.py [--measure users|lines|both] [--users N] [--user-batch B]
                          [--lines N] [--line-batch B] [--seconds S] [--port P] [--build DIR]
                          [--ui headless|qt] [--channel NAME] [--scrollback N]

In a network namespace of its own (loopback only; needs root), `tessarine --headless
--script` is fed, from outside, in batches:

  users  N WhoReplies addressed to its nickname (default 5,000, in batches of 100), each
         from a new user, in a fixed shuffled order: the UserList grows to N entries;
  lines  N ChannelTexts to "#Main" (default 100,000, in batches of 1,000): N transcript
         lines, each also written to standard output.

Each batch is sent at once and followed by a WhoRequest probe; the program answers it with a
WhoReply once it has handled the batch (datagrams are handled in arrival order). A batch's
cost per item is its time from the first datagram sent to the answer, less what a probe
alone takes, over the batch's size. It prints that at the start (median of the first five
batches) and at the end (median of the last five), their ratio, and the cost at ten points
along the way; beside it the program's own CPU time per item (all its threads, from its
process clock around each batch, less a probe's), which leaves out the sender's pace and
the waits for a CPU on a busy machine (in the desktop window the first batches also pay for
its first frames); afterwards it checks that the list holds N users or that N lines were
written. Each measurement stops after S seconds (default 120) however far it got.

--ui qt measures the desktop window instead (on Qt's offscreen platform unless
QT_QPA_PLATFORM names another, e.g. xcb under Xvfb): its UserList, and with --channel NAME
the lines of a channel it has joined at start in a conversation tab of its own (CONVWIN 1);
what it holds is not read back then. For lines it also prints the resident memory grown over
the run per line the view keeps (the transcript trims to half at 251 lines, a conversation
tab at 10,000: 9,999 lines, --lines 9999, fill a tab without a trim). #Main keeps too few
lines by itself to tell what a line costs: --scrollback N (the SCROLLBACK setting) makes every
view keep the last N lines instead, one by one, so that #Main and a tab hold the same count.
A run grows by more than its lines (the receive buffers touched, the first line laid out,
glyphs cached): the lines' own cost is what the run grows by beyond a run of one batch,
which it makes first and prints beside the whole run's figure.

Targets: flat costs, the end no dearer than the start; for the desktop window's UserList at
20,000 users (--ui qt --users 20000) the end at most 1.2 times the start; at most 0.2 kB of
memory per kept line, in a tab as in #Main.
"""

import argparse
import os
import re
import signal
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the scripts
import lab  # noqa: E402

FLOOD_NICK = "fld00"
FLOOD_LINE = r"^(\[#\S+\] )?<fld00>: \d{9}$"
EDGE = 5  # batches taken for "start" and for "end"
USERS_TARGET = 1.2  # end/start per insert, the desktop window's UserList at 20,000 users
KB_PER_LINE_TARGET = 0.2
TRIM_AT = {"#Main": 251, "tab": 10000}  # where a view drops its oldest half


def kept_lines(sent, trim_at, scrollback=0):
    """Lines a view keeps after `sent` lines, trimmed to half at trim_at as the program does,
    or with SCROLLBACK set, the last `scrollback` of them."""
    if scrollback:
        return min(sent, scrollback)
    count = 1  # the view's line count: the empty line after the last LF
    for _ in range(sent):
        if count >= trim_at:
            count -= count // 2
        count += 1
    return count - 1


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def settled_kib(pid, seconds=5.0):
    """The resident size once it has stopped changing for a second: a window answers before
    it has drawn itself the first time (its backing store alone is over a megabyte), and what
    start-up still takes is no line's cost."""
    deadline = time.monotonic() + seconds
    size, since = resident_kib(pid), time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.1)
        now = resident_kib(pid)
        if now != size:
            size, since = now, time.monotonic()
        elif time.monotonic() - since >= 1.0:
            break
    return size


def measure(ctx, program, peer, kind, count, batch, opts, label=None):
    qt = opts.ui == "qt"
    settings = lab.program_settings(opts.port)
    if opts.channel != "#Main":
        settings.update({"CONVWIN": "1", "CHANNELS": opts.channel})
    if opts.scrollback:
        settings["SCROLLBACK"] = str(opts.scrollback)
    work = ctx.workdir(label or kind, settings)
    out_path = work / "stdout.txt"
    argv = [program, "--ui=qt"] if qt else [program, "--headless", "--script"]
    env = dict(os.environ) if qt else None
    if qt:
        env.setdefault("QT_QPA_PLATFORM", "offscreen")
    with open(out_path, "wb") as out, open(work / "stderr.txt", "wb") as err:
        p = ctx.start(argv, cwd=work, env=env, stdin=subprocess.PIPE, stdout=out, stderr=err)
    lab.await_program(ctx, peer, opts.port)
    rss_before = settled_kib(p.pid)
    status, text, err_text = ctx.run(
        [peer, "grow", "--to", lab.FLOOD_TO, "--listen", lab.PROGRAM_SENDS_TO, "--port",
         opts.port, "--program", lab.PROGRAM_NICK, "--nick", FLOOD_NICK, "--kind", kind,
         "--count", count, "--batch", batch, "--seconds", opts.seconds,
         "--channel", opts.channel, "--pid", p.pid],
        timeout=opts.seconds + 60)
    rss_after = resident_kib(p.pid)
    probe = lab.parse_fields(text, "probe")
    if probe is None:
        lab.die(f"the prober failed: {err_text.strip()}")
    probe_cpu = float(probe.get("cpu", 0))
    probe = float(probe["probe"])
    batches = []  # (items before, items, total seconds, send seconds, program's CPU seconds)
    for line in text.splitlines():
        w = line.split()
        if w and w[0] == "batch":
            batches.append((int(w[1]), int(w[2]), float(w[4]), float(w[6]), float(w[8])))

    # What the program holds afterwards, read from the program itself.
    if kind == "users" and not qt:
        p.stdin.write(b"show 103\n")
    if not qt:
        p.stdin.write(b"echo end of run\n")
    else:
        p.send_signal(signal.SIGTERM)  # the window closes in order
    p.stdin.close()
    try:
        p.wait(timeout=30)
    except subprocess.TimeoutExpired:
        ctx.kill(p)
        print("  (the program did not end at end of input; killed)")
    written = out_path.read_text(errors="replace")
    if qt:
        held = "not read back from the desktop window"
    elif kind == "users":
        m = re.search(r"^\s*103 listbox UserList .*\bitems (\d+)", written, re.M)
        held = f"the UserList holds {m.group(1)} users" if m else "the UserList was not shown"
    else:
        held = f"{lab.count_lines(out_path, FLOOD_LINE):,} flood lines written"
    return {"probe": probe, "probe_cpu": probe_cpu, "batches": batches, "status": status, "problem": err_text.strip(),
            "held": held, "rss_grown_kib": rss_after - rss_before}


def per_item(b, probe):
    return (b[2] - probe) / b[1]


def report(kind, count, r, opts, base=None):
    batches, probe = r["batches"], r["probe"]
    unit = "insert" if kind == "users" else "line"
    done = sum(b[1] for b in batches)
    print(f"\n{kind}: {done:,} of {count:,} in {len(batches)} batches; a probe alone "
          f"{probe * 1e6:.0f} us; {r['held']}")
    if r["status"] != 0:
        print(f"  stopped early: {r['problem']}")
    if not batches:
        return
    costs = [per_item(b, probe) for b in batches]
    start = statistics.median(costs[:EDGE])
    end = statistics.median(costs[-EDGE:])
    sending = sum(b[3] for b in batches) / done
    target = "flat"
    if kind == "users" and opts.ui == "qt":
        target = f"at most {USERS_TARGET} at 20,000 users"
    print(f"  per {unit}: start {start * 1e6:9.2f} us   end {end * 1e6:9.2f} us   "
          f"end/start {end / start if start > 0 else float('inf'):.2f}   (target: {target})")
    # Other load on the machine only ever adds time: the cheapest batch is the least disturbed.
    best_start, best_end = min(costs[:EDGE]), min(costs[-EDGE:])
    print(f"  best of {EDGE}: start {best_start * 1e6:9.2f} us   end {best_end * 1e6:9.2f} us   "
          f"end/start {best_end / best_start if best_start > 0 else float('inf'):.2f}")
    print(f"  (sending alone took {sending * 1e6:.2f} us per {unit}; the batch waited in the "
          "socket queue meanwhile)")
    # The program's own CPU time per item (all its threads, less a probe's): neither the
    # sender's pace nor a wait for a CPU on a busy machine is in it.
    cpu = [(b[4] - r["probe_cpu"]) / b[1] for b in batches]
    cpu_start, cpu_end = statistics.median(cpu[:EDGE]), statistics.median(cpu[-EDGE:])
    print(f"  CPU per {unit}: start {cpu_start * 1e6:9.2f} us   end {cpu_end * 1e6:9.2f} us   "
          f"end/start {cpu_end / cpu_start if cpu_start > 0 else float('inf'):.2f}")
    if kind == "lines":
        view = "tab" if opts.channel != "#Main" else "#Main"
        kept = kept_lines(done, TRIM_AT[view], opts.scrollback)
        print(f"  memory: {r['rss_grown_kib']:,} KiB grown for the {kept:,} lines {view} keeps: "
              f"{r['rss_grown_kib'] * 1.024 / max(kept, 1):.3f} kB a kept line "
              f"(target: at most {KB_PER_LINE_TARGET} kB)")
        if base is not None:
            base_kept = kept_lines(sum(b[1] for b in base["batches"]), TRIM_AT[view],
                                   opts.scrollback)
            extra = r["rss_grown_kib"] - base["rss_grown_kib"]
            print(f"  beyond a run of {base_kept:,} lines ({base['rss_grown_kib']:,} KiB): "
                  f"{extra:,} KiB for {kept - base_kept:,} more: "
                  f"{extra * 1.024 / max(kept - base_kept, 1):.3f} kB a kept line "
                  f"(target: at most {KB_PER_LINE_TARGET} kB)")
        if kept < 1000:
            print("  (few lines kept: the figure is mostly what the run grows by anyway; a tab, "
                  "--channel NAME --lines 9999, or --scrollback N keeps enough to tell)")
    print(f"  {'after':>9}  {'us per ' + unit:>14}")
    step = max(1, len(batches) // 10)
    for i in list(range(0, len(batches), step)) + [len(batches) - 1]:
        b = batches[i]
        print(f"  {b[0] + b[1]:>9,}  {costs[i] * 1e6:14.2f}")
        if i == len(batches) - 1:
            break


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--measure", choices=("users", "lines", "both"), default="both")
    ap.add_argument("--users", type=int, default=5000)
    ap.add_argument("--user-batch", type=int, default=100)
    ap.add_argument("--lines", type=int, default=100000)
    ap.add_argument("--line-batch", type=int, default=1000)
    ap.add_argument("--seconds", type=float, default=120.0,
                    help="each measurement stops after this long")
    ap.add_argument("--port", type=int, default=8167)
    ap.add_argument("--ui", choices=("headless", "qt"), default="headless")
    ap.add_argument("--channel", default="#Main",
                    help="the channel of the lines; another than #Main gets a tab of its own")
    ap.add_argument("--scrollback", type=int, default=0,
                    help="every view keeps the last N lines (the SCROLLBACK setting)")
    ap.add_argument("--build", help="the build folder (default: build/bench, build/default, "
                    "build, the first with both programs)")
    opts = ap.parse_args()
    for name in ("users", "lines"):
        if not 1 <= getattr(opts, name) <= 1_000_000:
            ap.error(f"--{name} must be 1..1000000")
    for name in ("user_batch", "line_batch"):
        if not 1 <= getattr(opts, name) <= 5000:
            ap.error(f"--{name.replace('_', '-')} must be 1..5000")
    if not 0 <= opts.scrollback <= 1_000_000:
        ap.error("--scrollback must be 0 (each view's own bound) to 1000000")
    if not 0 < opts.seconds <= 1800:
        ap.error("--seconds must be more than 0 and at most 1800")
    program, peer = lab.find_build(opts.build)
    lab.enter_private_network()
    print(f"growth: the {opts.ui} program fed in batches, each timed by a probe, in a private "
          f"network namespace\nprogram: {program}", flush=True)
    plan = [("users", opts.users, opts.user_batch), ("lines", opts.lines, opts.line_batch)]
    with lab.Lab() as ctx:
        for kind, count, batch in plan:
            if opts.measure in (kind, "both"):
                base = None
                if kind == "lines" and count >= 4 * batch:
                    base = measure(ctx, program, peer, kind, batch, batch, opts, "lines-base")
                report(kind, count, measure(ctx, program, peer, kind, count, batch, opts), opts,
                       base)
                sys.stdout.flush()


if __name__ == "__main__":
    main()
