"""The command lines of tessarine and tessarine-wire as a user meets them: --help and
--version on standard output with status 0; a wrong argument named in one line on standard
error, then where help is, with status 2.

Every run starts in a folder of its own whose TS2.INI broadcasts to 127.255.255.255 only,
and none of them gets as far as opening the chat."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import private_network  # noqa: E402  (tests/support: shared with the benchmarks)

REPO = Path(__file__).resolve().parents[2]
PROGRAM = os.environ.get("TESSARINE_BIN") or str(REPO / "build" / "default" / "tessarine")
WIRE = os.environ.get("TESSARINE_WIRE") or str(
    REPO / "build" / "default" / "tools" / "wire" / "tessarine-wire")
VERSION = re.escape(os.environ.get("TESSARINE_VERSION", "")) or r"\S+"


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        for binary in (PROGRAM, WIRE):
            if not Path(binary).exists():
                self.skipTest(f"the test needs {binary}")
        self.dir = Path(tempfile.mkdtemp(prefix="tessarine-command-line-"))
        self.addCleanup(shutil.rmtree, self.dir, True)
        (self.dir / "TS2.INI").write_text("[TSOS2]\nNICKNAME=Cli\nBCAST=127.255.255.255\n")

    def run_tool(self, binary, *args):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        return subprocess.run([binary, *args], capture_output=True, text=True, cwd=self.dir,
                              stdin=subprocess.DEVNULL, env=env, timeout=10)

    def test_help_and_version_go_to_standard_output_with_status_0(self):
        for binary, name in ((PROGRAM, "tessarine"), (WIRE, "tessarine-wire")):
            for args in [["--help"], ["-h"]] + ([["listen", "--help"]] if binary == WIRE else []):
                with self.subTest(name=name, args=args):
                    r = self.run_tool(binary, *args)
                    self.assertEqual((r.returncode, r.stderr), (0, ""))
                    self.assertTrue(r.stdout.startswith(f"Usage: {name} "), r.stdout)
            with self.subTest(name=name, args="--version"):
                r = self.run_tool(binary, "--version")
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertRegex(r.stdout, rf"^{name} {VERSION}\n$")

    def test_a_wrong_argument_is_one_line_and_where_help_is(self):
        cases = [
            (PROGRAM, ["--bogus"], "tessarine: unknown option '--bogus'"),
            (PROGRAM, ["hello"],
             "tessarine: unexpected operand 'hello' (the program takes options only)"),
            (PROGRAM, ["--ui", "gtk"], "tessarine: --ui needs headless, qt or tty, not 'gtk'"),
            (PROGRAM, ["--port", "99999"],
             "tessarine: --port needs a port number from 1 to 65535, not '99999'"),
            (WIRE, [], "tessarine-wire: no command given (decode, encode, listen, send or probe)"),
            (WIRE, ["decrypt"], "tessarine-wire: unknown command 'decrypt' "
                                "(decode, encode, listen, send or probe)"),
            (WIRE, ["listen", "--port", "99999"],
             "tessarine-wire: --port needs a port number from 0 to 65535, not '99999'"),
            (WIRE, ["send", "--port", "0"],
             "tessarine-wire: --port needs a port number from 1 to 65535, not '0'"),
            (WIRE, ["send", "--to", "10.0.0"],
             "tessarine-wire: --to needs an IPv4 address, not '10.0.0'"),
            (WIRE, ["decode", "--port", "1"], "tessarine-wire: unknown option '--port' for decode"),
            (WIRE, ["encode", "file.json"],
             "tessarine-wire: unexpected operand 'file.json' (encode reads standard input)"),
            (WIRE, ["probe", "--seconds", "61"], "tessarine-wire: probe: not a number of "
                                                 "seconds above 0 and at most 60: 61"),
        ]
        for binary, args, line in cases:
            name = Path(binary).name
            with self.subTest(name=name, args=args):
                r = self.run_tool(binary, *args)
                self.assertEqual((r.returncode, r.stdout), (2, ""))
                self.assertEqual(r.stderr.splitlines(),
                                 [line, f"Try '{name} --help' for more information."])


class ListenTest(unittest.TestCase):
    def test_listen_on_port_0_names_the_port_the_system_picked(self):
        if not Path(WIRE).exists():
            self.skipTest(f"the test needs {WIRE}")
        if not private_network.enter():
            self.skipTest("listening needs root for a private network namespace")
        p = subprocess.Popen([WIRE, "listen", "--port", "0"], stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.addCleanup(p.wait)
        self.addCleanup(p.kill)
        line = p.stderr.readline()
        p.stderr.close()
        m = re.fullmatch(r"tessarine-wire: listening on port (\d+)\n", line)
        self.assertIsNotNone(m, line)
        self.assertNotEqual(int(m.group(1)), 0)
        # The port named is the one the tool holds.
        sockets = subprocess.run(["ss", "-Hlunp", f"sport = :{m.group(1)}"],
                                 capture_output=True, text=True).stdout
        self.assertIn(f"pid={p.pid},", sockets)


if __name__ == "__main__":
    unittest.main()
