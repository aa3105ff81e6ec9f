"""A later commit's packages upgrade an earlier one's: the packages of this build tree are
installed with dpkg into a scratch root, then those made (as the README says) from a clone
of the sources with one more commit are installed over them, and both packages, the
program and its window modules are then the later build's."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import packages

SCALE = float(os.environ.get("TESSARINE_TIMEOUT_SCALE", "1"))


def git(*args, **kwargs):
    return subprocess.run(["git", *args], capture_output=True, text=True, check=True,
                          **kwargs).stdout.strip()


def module_build(path):
    """The build a window module's file is stamped with."""
    out = subprocess.run(["readelf", "-p", ".tessarine.build", str(path)],
                         capture_output=True, text=True, check=True).stdout
    return re.search(r"\]\s+(tessarine \S+)", out).group(1)


class UpgradeTest(unittest.TestCase):
    def setUp(self):
        if not (packages.SOURCE / ".git").exists():
            self.skipTest("the sources are no git checkout: every build is the same version")
        self.dir = Path(tempfile.mkdtemp(prefix="tessarine-package-upgrade-"))
        self.addCleanup(shutil.rmtree, self.dir, True)

    def later_build(self):
        """The packages of a clone of the sources with one more commit, a minute after HEAD."""
        source = self.dir / "source"
        git("clone", "--quiet", "--shared", str(packages.SOURCE), str(source))
        git("-C", str(source), "checkout", "--quiet", "--detach",
            git("-C", str(packages.SOURCE), "rev-parse", "HEAD"))
        head_time = int(git("-C", str(source), "log", "-1", "--format=%ct"))
        env = dict(os.environ, GIT_COMMITTER_DATE=f"@{head_time + 60} +0000",
                   GIT_AUTHOR_DATE=f"@{head_time + 60} +0000")
        git("-C", str(source), "-c", "user.name=Tessarine tests",
            "-c", "user.email=tests@tessarine.example.org", "commit", "--quiet",
            "--allow-empty", "-m", "A later commit", env=env)
        log = self.dir / "build.log"
        with open(log, "w") as out:
            r = subprocess.run(["cmake", "--workflow", "--preset", "package"], cwd=source,
                               stdout=out, stderr=subprocess.STDOUT, timeout=1200 * SCALE)
        self.assertEqual(r.returncode, 0, log.read_text()[-4000:])
        debs = sorted((source / "build" / "package").glob("*.deb"))
        self.assertEqual(sorted(d.name.split("_")[0] for d in debs), sorted(packages.NAMES))
        return debs

    def dpkg_root(self):
        """A scratch root whose dpkg knows this machine's packages (the libraries the
        packages depend on), with no file of them."""
        root = self.dir / "root"
        state = root / "var" / "lib" / "dpkg"
        for folder in ("info", "updates", "triggers"):
            (state / folder).mkdir(parents=True)
        shutil.copy("/var/lib/dpkg/status", state / "status")
        (state / "available").touch()
        return root

    def install(self, root, debs):
        r = subprocess.run(["dpkg", f"--root={root}", "--log=/dev/null", "--force-not-root", "-i",
                            *map(str, debs)],
                           capture_output=True, text=True, stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def installed(self, root):
        out = subprocess.run(["dpkg-query", f"--root={root}", "-W",
                              "-f=${Package} ${Version} ${db:Status-Abbrev}\n",
                              *packages.NAMES],
                             capture_output=True, text=True, check=True).stdout
        return sorted(tuple(line.split()) for line in out.splitlines())

    def test_a_later_commits_packages_upgrade_both_packages(self):
        root = self.dpkg_root()
        self.install(root, [packages.deb(name) for name in packages.NAMES])
        self.assertEqual(self.installed(root),
                         [(name, packages.VERSION, "ii") for name in sorted(packages.NAMES)])

        later = self.later_build()
        version = later[0].name.split("_")[1]
        self.assertEqual(subprocess.run(["dpkg", "--compare-versions", version, "gt",
                                         packages.VERSION]).returncode, 0,
                         f"{version} does not sort above {packages.VERSION}")
        self.install(root, later)
        self.assertEqual(self.installed(root),
                         [(name, version, "ii") for name in sorted(packages.NAMES)])

        program = subprocess.run([str(root / "usr" / "bin" / "tessarine"), "--version"],
                                 capture_output=True, text=True, stdin=subprocess.DEVNULL)
        self.assertEqual(program.stdout, f"tessarine {version}\n")
        modules = sorted((root / packages.module_dir()).iterdir())
        self.assertEqual([m.name for m in modules],
                         ["tessarine-qt.so", "tessarine-tty.so"][not packages.WITH_QT:])
        for module in modules:
            self.assertEqual(module_build(module), f"tessarine {version}", module.name)


if __name__ == "__main__":
    unittest.main()
