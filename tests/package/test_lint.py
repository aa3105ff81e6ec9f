"""The packages through the validators a distribution runs: lintian on the package files,
desktop-file-validate on the desktop entry and appstreamcli on the AppStream entry, as
installed."""

import shutil
import subprocess
import unittest

import packages

class ValidatorsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = packages.unpack(packages.NAMES)
        cls.addClassCleanup(shutil.rmtree, cls.root, True)

    def run_tool(self, *args):
        tool = shutil.which(args[0])
        self.assertIsNotNone(tool, f"{args[0]} is missing: tools/setup installs it")
        return subprocess.run([tool, *map(str, args[1:])], capture_output=True, text=True,
                              stdin=subprocess.DEVNULL)

    def test_lintian_pedantic_finds_no_error_and_no_warning(self):
        r = self.run_tool("lintian", "--pedantic", "--display-info", "--fail-on",
                          "error,warning", *map(packages.deb, packages.NAMES))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual([line for line in r.stdout.splitlines() if line[:2] in ("E:", "W:")],
                         [])

    def test_binaries_pass_hardening_check(self):
        # Control-flow protection is not asked for: the C library's start files of this
        # release carry no such mark, so no program linked here can (the system's own
        # programs neither). The desktop window's module calls no libc function whose
        # fortified form could check a size known when compiling (its only candidates,
        # memcpy, memmove and strlen, come from the C++ library's code with sizes known at
        # run time), so fortify has nothing to show in it.
        binaries = [("usr/bin/tessarine", []), ("usr/bin/tessarine-wire", []),
                    (packages.module_dir() / "tessarine-tty.so", [])]
        if packages.WITH_QT:
            binaries.append((packages.module_dir() / "tessarine-qt.so", ["--nofortify"]))
        for path, excused in binaries:
            with self.subTest(binary=str(path)):
                r = self.run_tool("hardening-check", "--nocfprotection", *excused,
                                  self.root / path)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_desktop_entry_is_valid(self):
        if not packages.WITH_QT:
            self.skipTest("built without the desktop window")
        (entry,) = (self.root / "usr" / "share" / "applications").glob("*.desktop")
        r = self.run_tool("desktop-file-validate", entry)
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))

    def test_appstream_entry_is_valid(self):
        if not packages.WITH_QT:
            self.skipTest("built without the desktop window")
        (entry,) = (self.root / "usr" / "share" / "metainfo").glob("*.metainfo.xml")
        r = self.run_tool("appstreamcli", "validate", "--no-net", "--strict", "--pedantic",
                          entry)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotRegex(r.stdout, r"(?m)^[EWIP]: ", r.stdout)


if __name__ == "__main__":
    unittest.main()
