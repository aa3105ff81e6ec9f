"""The build's version (cmake/version.cmake) for checkouts in each state: the release's tag
gives the project's version, any other commit a version naming its UTC time and hash that
sorts by that time."""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import packages

SCRIPT = packages.SOURCE / "cmake" / "version.cmake"


def version_of(source, project="0.1.0"):
    r = subprocess.run(["cmake", f"-DVERSION={project}", f"-DSOURCE_DIR={source}", "-P",
                        str(SCRIPT)], capture_output=True, text=True, check=True)
    return r.stdout.strip()


def sorts_above(a, b):
    return subprocess.run(["dpkg", "--compare-versions", a, "gt", b]).returncode == 0


class VersionTest(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="tessarine-version-"))
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.repo = self.dir / "repo"
        self.repo.mkdir()
        self.git("init", "--quiet")

    def git(self, *args, date=None):
        env = dict(os.environ, GIT_CONFIG_GLOBAL="/dev/null", GIT_CONFIG_NOSYSTEM="1")
        if date:
            env.update(GIT_COMMITTER_DATE=date, GIT_AUTHOR_DATE=date)
        return subprocess.run(["git", "-C", str(self.repo), "-c", "user.name=t",
                               "-c", "user.email=t@tessarine.example.org", *args],
                              capture_output=True, text=True, check=True,
                              env=env).stdout.strip()

    def commit(self, date):
        self.git("commit", "--quiet", "--allow-empty", "-m", date, date=date)
        return self.git("rev-parse", "--short=7", "HEAD")

    def test_each_state_of_the_sources_and_its_version(self):
        self.assertEqual(version_of(self.dir / "unpacked"), "0.1.0", "no git at all")
        (self.repo / "inner").mkdir()
        self.commit("2026-12-25T14:32:05+00:00")
        self.assertEqual(version_of(self.repo / "inner"), "0.1.0",
                         "a folder inside another checkout")
        cases = [
            # (committer date, tags at HEAD, version; None: with the commit)
            ("2026-12-25T14:32:05+00:00", [], "0.1.0+git20261225.143205.{commit}"),
            ("2026-12-25T23:30:00+05:00", [], "0.1.0+git20261225.183000.{commit}"),
            ("2026-12-26T09:00:00+00:00", ["v0.1.0"], "0.1.0"),
            ("2026-12-26T10:00:00+00:00", ["0.1.0"], "0.1.0"),
            ("2026-12-26T11:00:00+00:00", ["v0.0.9", "nightly"], "0.1.0+git20261226.110000.{commit}"),
        ]
        for date, tags, expected in cases:
            with self.subTest(date=date, tags=tags):
                commit = self.commit(date)
                for tag in tags:
                    self.git("tag", tag)
                self.assertEqual(version_of(self.repo), expected.format(commit=commit))

    def test_a_later_commit_sorts_above_an_earlier_one_and_the_release(self):
        versions = []
        # The second commit is written in a zone east of UTC: read as local time it would
        # sort above the third, which is a second later. Hashes decide nothing.
        for date in ("2026-12-25T14:32:05+00:00", "2026-12-25T19:32:06+05:00",
                     "2026-12-25T14:32:07+00:00", "2027-01-02T00:00:00+00:00"):
            self.commit(date)
            versions.append(version_of(self.repo))
        self.assertTrue(sorts_above(versions[0], "0.1.0"), versions[0])
        for earlier, later in zip(versions, versions[1:]):
            self.assertTrue(sorts_above(later, earlier), (later, earlier))


if __name__ == "__main__":
    unittest.main()
