#!/usr/bin/env python3
"""Start-up, memory and idle cost of the frontends.

For the desktop window (under Xvfb) and for --headless, each in a network namespace of its
own with only loopback up (the program broadcasts as soon as it starts):
  - start-up: from exec to the main window shown (Qt: the window is mapped on the X
    display; headless: the first script line runs, which happens once the main window's
    set-up is done and the loop is idle);
  - resident memory (VmRSS) two seconds after that;
  - CPU time (user + system, all threads) over IDLE seconds of idling after that.

usage: bench/frontend/measure.py [--build DIR] [--idle SECONDS] [--runs N]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def in_private_network():
    return os.environ.get("TESSARINE_BENCH_NETNS") == "1"


def enter_private_network():
    # Re-run inside a new network namespace, loopback up, nothing else.
    os.environ["TESSARINE_BENCH_NETNS"] = "1"
    cmd = ["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$0" "$@"',
           sys.executable, os.path.abspath(__file__)] + sys.argv[1:]
    os.execvp("unshare", cmd)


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


def settings(directory, nick):
    with open(os.path.join(directory, "TS2.INI"), "w") as f:
        f.write(f"[TSOS2]\nNICKNAME={nick}\nBCAST=127.255.255.255\n")


def window_shown(display):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tessarine"],
                       env=dict(os.environ, DISPLAY=display), capture_output=True)
    return r.returncode == 0 and r.stdout.strip() != b""


def measure(kind, binary, display, idle):
    work = tempfile.mkdtemp(prefix="tessarine-bench-")
    settings(work, "Bench")
    env = dict(os.environ)
    env.pop("WAYLAND_DISPLAY", None)
    if kind == "qt":
        env["DISPLAY"] = display
        args, stdin = [binary, "--ui=qt"], subprocess.DEVNULL
    else:
        env.pop("DISPLAY", None)
        args, stdin = [binary, "--headless", "--script"], subprocess.PIPE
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
            if p.stdout.readline().strip() != b"shown":
                raise RuntimeError("the headless program did not answer")
        shown_ms = (time.monotonic() - start) * 1000
        time.sleep(2)
        rss = rss_kb(p.pid)
        before = cpu_ms(p.pid)
        time.sleep(idle)
        idle_ms = cpu_ms(p.pid) - before
    finally:
        if p.stdin:
            p.stdin.close()  # end of the script closes the headless program
        if kind == "qt":
            p.terminate()  # SIGTERM closes the window: the program says goodbye
        try:
            p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()
        shutil.rmtree(work, ignore_errors=True)
    return shown_ms, rss / 1024, idle_ms, p.returncode


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "default"))
    ap.add_argument("--idle", type=float, default=60)
    ap.add_argument("--runs", type=int, default=3)
    opts = ap.parse_args()
    if not in_private_network():
        enter_private_network()
    binary = os.path.join(os.path.abspath(opts.build), "tessarine")
    display = ":%d" % (150 + os.getpid() % 100)
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        sock = "/tmp/.X11-unix/X" + display[1:]
        for _ in range(100):
            if os.path.exists(sock):
                break
            time.sleep(0.1)
        print(f"{'frontend':10} {'run':>3} {'shown ms':>9} {'RSS MB':>7} "
              f"{'idle CPU ms/' + str(int(opts.idle)) + 's':>18} {'exit':>5}")
        for kind in ("qt", "headless"):
            # A first start warms the caches (fonts, libraries); it is not counted.
            measure(kind, binary, display, 0.1)
            for run in range(1, opts.runs + 1):
                shown, rss, idle_ms, rc = measure(kind, binary, display, opts.idle)
                print(f"{kind:10} {run:>3} {shown:9.0f} {rss:7.1f} {idle_ms:18.1f} {rc:>5}",
                      flush=True)
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
