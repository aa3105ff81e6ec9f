"""The bash completion of tessarine and tessarine-wire, run by bash itself: the file is
sourced, `complete -p` must name its functions for both commands, and each function is
called with the words bash makes of a command line."""

import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
COMPLETION = Path(os.environ.get("TESSARINE_COMPLETION")
                  or REPO / "data" / "completion" / "tessarine.bash")
# Where bash breaks words by default besides blanks: '=' and ':' make words of their own.
BREAKS = re.compile(r"([=:])")


def words(line):
    """The words bash gives a completion function for `line` (the cursor at its end)."""
    result = []
    for word in line.split(" "):
        result.extend(part for part in BREAKS.split(word) if part)
    if line.endswith(" ") or not result:
        result.append("")
    return result


class CompletionTest(unittest.TestCase):
    def setUp(self):
        if not shutil.which("bash"):
            self.skipTest("no bash")
        self.dir = Path(tempfile.mkdtemp(prefix="tessarine-completion-"))
        self.addCleanup(shutil.rmtree, self.dir, True)

    def bash(self, script):
        r = subprocess.run(["bash", "--norc", "--noprofile", "-c",
                            f"source {shlex.quote(str(COMPLETION))}\n{script}"],
                           capture_output=True, text=True, cwd=self.dir, timeout=10)
        self.assertEqual((r.returncode, r.stderr), (0, ""), script)
        return r.stdout

    def complete(self, line):
        """The replies to a Tab at the end of `line`."""
        command = line.split(" ")[0]
        function = self.bash(f"complete -p {command}").split()[2]
        w = words(line)
        out = self.bash(f"COMP_WORDS=({' '.join(shlex.quote(x) for x in w)})\n"
                        f"COMP_CWORD={len(w) - 1}\nCOMP_LINE={shlex.quote(line)}\n"
                        f"COMP_POINT={len(line)}\n{function} {command}\n"
                        "printf '%s\\n' \"${COMPREPLY[@]}\"")
        return sorted(filter(None, out.splitlines()))

    def test_both_commands_have_a_completion_function(self):
        for command in ("tessarine", "tessarine-wire"):
            self.assertRegex(self.bash(f"complete -p {command}"),
                             rf"^complete -F \S+ {re.escape(command)}\n$")

    def test_each_line_completes_to_its_words(self):
        (self.dir / "profiles").mkdir()
        (self.dir / "plain-file").write_text("")
        cases = [
            ("tessarine --", ["--headless", "--help", "--json", "--nick", "--port", "--profile",
                              "--script", "--ui=", "--version"]),
            ("tessarine --headless --j", ["--json"]),
            ("tessarine --he", ["--headless", "--help"]),
            ("tessarine --ui=", ["headless", "qt", "tty"]),
            ("tessarine --ui=t", ["tty"]),
            ("tessarine --ui ", ["headless", "qt", "tty"]),
            ("tessarine --ui q", ["qt"]),
            ("tessarine --headless --port ", []),
            ("tessarine --profile p", ["profiles"]),
            ("tessarine --profile --scr", ["--script"]),
            ("tessarine-wire ", ["--help", "--version", "decode", "encode", "listen", "probe",
                                 "send"]),
            ("tessarine-wire l", ["listen"]),
            ("tessarine-wire listen --", ["--port"]),
            ("tessarine-wire send --", ["--port", "--to"]),
            ("tessarine-wire probe --", ["--nick", "--port", "--seconds", "--to"]),
            ("tessarine-wire probe --to a", ["auto"]),
            ("tessarine-wire decode ", []),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(self.complete(line), expected)


if __name__ == "__main__":
    unittest.main()
