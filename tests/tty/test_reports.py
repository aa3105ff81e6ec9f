"""The transport's failure reports as the program shows them: in the terminal window a
transcript line as well as a line on standard error, headless on standard error only (its
standard output is the transcript), and the same report not again within ten seconds.

Each program runs in a network namespace of its own with only its loopback and no route, so
every broadcast to 255.255.255.255 fails and nothing leaves the machine.
"""

import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from test_tty import BINARY, SCALE, Terminal, needs_terminal

REPORT = "SEND error: Network is unreachable"
NO_ROUTE = {"BCAST": "255.255.255.255"}


@needs_terminal
class ReportTest(unittest.TestCase):
    def test_terminal_window_shows_a_report_once_and_writes_it_to_standard_error(self):
        term = Terminal(self, settings=NO_ROUTE, before='exec 2>"$1/stderr"')
        term.wait_for(r"│" + REPORT + r"\s+│")
        # Every typed line fails the same way within the ten seconds.
        for n in range(5):
            term.text(f"/me tries {n}")
            term.keys("Enter")
        term.wait_for(r"^ ►_+ +\[Update!\]")  # the input line has taken all of them
        time.sleep(0.5 * SCALE)
        lines = term.screen()
        self.assertEqual(sum(REPORT in line for line in lines), 1, "\n".join(lines))
        term.keys("C-q")
        self.assertEqual(term.after_exit()[0], 0)
        self.assertEqual((term.dir / "stderr").read_text(), REPORT + "\n")

    def test_headless_reports_on_standard_error_only(self):
        folder = Path(tempfile.mkdtemp(prefix="tessarine-reports-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(folder)])
        (folder / "TS2.INI").write_text(
            "[TSOS2]\nNICKNAME=Anna\nUSHOW=0\nBCAST=255.255.255.255\nPORT=23456\n")
        run = subprocess.run(
            ["unshare", "-n", "sh", "-c", 'ip link set lo up && cd "$1" && exec "$2" --headless',
             "sh", str(folder), BINARY],
            input="hello\n/me waves\n/who\n", capture_output=True, text=True,
            timeout=20 * SCALE)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertNotIn("SEND error", run.stdout)
        self.assertEqual(run.stderr, REPORT + "\n")


if __name__ == "__main__":
    unittest.main()
