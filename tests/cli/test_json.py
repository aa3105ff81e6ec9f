"""`tessarine --headless --json`: every event as a JSON object on its own line of standard
output, and commands as typed lines or as JSON objects on standard input.

The test process moves into a network namespace of its own (only loopback up) first; the
program broadcasts to 127.255.255.255 there, so it hears itself and nothing leaves.
"""

import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import private_network  # noqa: E402  (tests/support: shared with the benchmarks)

HERE = Path(__file__).resolve().parent
BINARY = Path(os.environ.get("TESSARINE_BIN") or HERE.parents[1] / "build" / "default" / "tessarine")
SCALE = float(os.environ.get("TESSARINE_TIMEOUT_SCALE", "1"))
TIME = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")

PRIVATE_NETWORK = False


def setUpModule():
    global PRIVATE_NETWORK
    PRIVATE_NETWORK = private_network.enter()


class JsonStreamTest(unittest.TestCase):
    def setUp(self):
        if not PRIVATE_NETWORK:
            self.skipTest("the JSON tests need root for a private network namespace")
        if not BINARY.exists():
            self.skipTest(f"the JSON tests need the program ({BINARY})")
        self.dir = Path(tempfile.mkdtemp(prefix="tessarine-json-"))
        self.addCleanup(shutil.rmtree, self.dir, True)
        (self.dir / "TS2.INI").write_text(
            "[TSOS2]\nNICKNAME=Me\nUSRMODE=0\nBCAST=127.255.255.255\nPORT=8177\n")

    def chat(self, steps):
        """Runs the program; each step is (line typed, text that its answer holds). Returns
        the events written, parsed, and standard error."""
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        p = subprocess.Popen([str(BINARY), "--headless", "--json"], cwd=self.dir, env=env,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        self.addCleanup(lambda: (p.poll() is None and p.kill(), p.wait()))
        out = b""
        for line, until in steps:
            p.stdin.write(line.encode() + b"\n")
            p.stdin.flush()
            deadline = time.monotonic() + 10 * SCALE
            while until.encode() not in out:
                self.assertLess(time.monotonic(), deadline, f"no {until!r} in {out!r}")
                if select.select([p.stdout], [], [], 0.1)[0]:
                    chunk = os.read(p.stdout.fileno(), 65536)
                    self.assertNotEqual(chunk, b"", f"output ended without {until!r}")
                    out += chunk
        rest, err = p.communicate(timeout=10 * SCALE)
        self.assertEqual(p.returncode, 0, err)
        events = [json.loads(line) for line in (out + rest).decode().splitlines()]
        return events, err.decode()

    def test_events_and_commands(self):
        events, err = self.chat([
            ("hello", '"text":"hello"'),
            ('{"say":"hi there","to":"#Main"}', '"text":"hi there"'),
            ('{"say":"waves","action":true}', '"text":"waves"'),
            ("/joinc tea", '"channel":"#tea"'),
            ('{"say":"/who is it","to":"#tea"}', '"text":"/who is it"'),
            ('{"say":"x","to":"#nope"}', '"kind":"not_open"'),
            ('{"message":"Привет","to":"Me"}', '"event":"receipt"'),
            ('{"message":"no one"}', ""),
            ("{not json", ""),
        ])
        for e in events:
            self.assertRegex(e.get("time", ""), TIME, e)
        lines = [(e["channel"], e["from"], e["text"], e["action"]) for e in events
                 if e["event"] == "line"]
        self.assertEqual(lines, [("#Main", "Me", "hello", False), ("#Main", "Me", "hi there", False),
                                 ("#Main", "Me", "waves", True), ("#tea", "Me", "/who is it", False)])
        self.assertIn({"nick": "Me", "channel": "#tea"},
                      [{k: e[k] for k in ("nick", "channel")} for e in events if e["event"] == "join"])
        messages = [e for e in events if e["event"] == "message"]
        self.assertEqual([(m["from"], m["text"]) for m in messages], [("Me", "Привет")])
        notice = next(e for e in events if e["event"] == "notice")
        self.assertEqual((notice["kind"], notice["conversation"]), ("not_open", "#nope"))
        self.assertEqual(err.count("a JSON command was not understood"), 2, err)
        self.assertNotIn("Message from", "".join(json.dumps(e) for e in events if e["event"] != "notice"),
                         "no transcript text beside the objects")


if __name__ == "__main__":
    unittest.main()
