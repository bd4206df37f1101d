#!/usr/bin/env python3
"""The release's moment and date, as spwm_release_date
(cmake/release_date.cmake) makes them of a changelog trailer under cmake -P,
against what Python's email.utils and datetime make of the same date text;
and the trailers without a date, which must stop the configure.  Then the
release's facts as cmake/release.cmake takes them from the changelog of a
project of its own: a changelog whose version is not the project's stops
the configure, and an edit of the changelog configures the build again,
with the new date or the stop."""
import argparse
import email.utils
import os
import shutil
import subprocess
import tempfile
import unittest

from support import options, run_suite


# Dates as a trailer writes them: every month, days with and without their
# leading zero below 10 and above it, the leap days of 2024 and 2000, the
# end of February and the start of March in 2100 (no leap year), the start
# of 1970, zones east and west with their minutes, and local times near
# midnight whose UTC moment falls on another day (and year).
DATES = (
    "Thu, 01 Jan 1970 00:00:00 +0000",
    "Thu, 15 Jan 2026 12:00:00 +0000",
    "Mon, 1 Feb 2027 06:00:00 -0930",
    "Sun, 28 Feb 2100 23:59:59 +0000",
    "Mon, 1 Mar 2100 00:00:00 +0000",
    "Thu, 29 Feb 2024 08:09:07 +0530",
    "Tue, 29 Feb 2000 10:00:00 -0930",
    "Wed, 01 Mar 2000 00:00:00 +0000",
    "Fri, 9 Apr 2027 18:45:00 +0545",
    "Sun, 31 May 2026 13:00:00 +1400",
    "Tue, 30 Jun 2026 11:00:00 -1200",
    "Sat, 4 Jul 2026 07:30:00 -0100",
    "Mon, 10 Aug 2026 09:05:00 +0545",
    "Wed, 09 Sep 2026 21:00:00 +1400",
    "Sat, 31 Oct 2026 23:30:00 -0100",
    "Sun, 01 Nov 2026 00:15:00 +0530",
    "Tue, 1 Dec 2026 12:00:00 -1200",
    "Tue, 22 Dec 2026 12:00:00 +0000",
    "Thu, 31 Dec 2026 23:30:00 -0930",
    "Fri, 01 Jan 2027 00:15:00 +0530",
)

NO_DATE = "changelog: no date in the newest entry's trailer"
# Trailers that must stop the configure, each with its message: none at
# all, a two-digit year, no seconds, a named zone, one blank after the
# mail, text after the zone (a word, a named zone, a fifth digit), a month
# not in English, text before the trailer's " -- " (a word, a blank), no
# name or no mail.  (A blank at the end is in ReleaseFactsTest: cmake -D
# drops it from the value.)
BAD_TRAILERS = (
    ("", NO_DATE),
    ("x -- A <a@b.invalid>  Tue, 22 Dec 2026 12:00:00 +0000", NO_DATE),
    ("  -- A <a@b.invalid>  Tue, 22 Dec 2026 12:00:00 +0000", NO_DATE),
    (" -- <a@b.invalid>  Tue, 22 Dec 2026 12:00:00 +0000", NO_DATE),
    (" -- A  Tue, 22 Dec 2026 12:00:00 +0000", NO_DATE),
    (" -- A <a@b.invalid>  Tue, 22 Dec 26 12:00:00 +0000", NO_DATE),
    (" -- A <a@b.invalid>  Tue, 22 Dec 2026 12:00 +0000", NO_DATE),
    (" -- A <a@b.invalid>  Tue, 22 Dec 2026 12:00:00 UTC", NO_DATE),
    (" -- A <a@b.invalid> Tue, 22 Dec 2026 12:00:00 +0000", NO_DATE),
    (" -- A <a@b.invalid>  Tue, 22 Dec 2026 12:00:00 +0000 later", NO_DATE),
    (" -- A <a@b.invalid>  Tue, 22 Dec 2026 12:00:00 +0000 (UTC)", NO_DATE),
    (" -- A <a@b.invalid>  Tue, 22 Dec 2026 12:00:00 +00000", NO_DATE),
    (" -- A <a@b.invalid>  Tue, 22 Dez 2026 12:00:00 +0000",
     "changelog: unknown month Dez"),
)


# Dates that are no moment, which Python refuses too, each with the
# configure's message: the 29th of February in a year that is no leap year
# (a century's too), the 31st of a month of 30 days, the day 0 and the
# 32nd, the hour 24, the second 60.
NO_MOMENTS = (
    ("Thu, 29 Feb 2026 12:00:00 +0000",
     "changelog: no such day in the newest entry's trailer: 29 Feb 2026"),
    ("Mon, 29 Feb 2100 12:00:00 +0000",
     "changelog: no such day in the newest entry's trailer: 29 Feb 2100"),
    ("Thu, 31 Apr 2026 12:00:00 +0000",
     "changelog: no such day in the newest entry's trailer: 31 Apr 2026"),
    ("Sun, 00 Nov 2026 12:00:00 +0000",
     "changelog: no such day in the newest entry's trailer: 00 Nov 2026"),
    ("Mon, 32 Jan 2026 12:00:00 +0000",
     "changelog: no such day in the newest entry's trailer: 32 Jan 2026"),
    ("Tue, 22 Dec 2026 24:00:00 +0000", NO_DATE),
    ("Tue, 22 Dec 2026 23:59:60 +0000", NO_DATE),
)

# A changelog's newest entry whose change has " -- " in it, at the start
# of a line and in the middle of one, before its trailer; then an older
# entry.  Only a line that starts with " -- " is the trailer.
DASHED_CHANGELOG = """\
spwm-table (2.3.4) unstable; urgency=medium

  * A change -- A <a@b.invalid>  Mon, 01 Jan 2024 00:00:00 +0000
  -- A <a@b.invalid>  Tue, 02 Jan 2024 00:00:00 +0000

 -- A <a@b.invalid>  %s

spwm-table (0.9.0) unstable; urgency=medium

  * An earlier change.

 -- A <a@b.invalid>  Thu, 01 Jan 2026 12:00:00 +0000
"""


def release_date(trailer):
    """Runs spwm_release_date on `trailer` under cmake -P; returns its exit
    status, standard output and standard error."""
    proc = subprocess.run([options.cmake, "-DTRAILER=" + trailer, "-P",
                           options.script], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=120)
    return proc.returncode, proc.stdout, proc.stderr


class ReleaseDateTest(unittest.TestCase):

    def test_moment_and_date_as_python_reads_them(self):
        for date in DATES:
            with self.subTest(date=date):
                moment = email.utils.parsedate_to_datetime(date)
                expected = "-- %d %s\n" % (moment.timestamp(),
                                           moment.date().isoformat())
                self.assertEqual(
                    release_date(" -- A <a@b.invalid>  " + date),
                    (0, expected, ""))

    def test_trailers_without_a_date_stop(self):
        for trailer, message in BAD_TRAILERS:
            with self.subTest(trailer=trailer):
                status, out, err = release_date(trailer)
                self.assertNotEqual(status, 0)
                self.assertEqual(out, "")
                self.assertIn("CMake Error at", err)
                self.assertIn(message, " ".join(err.split()))

    def test_dates_that_are_no_moment_stop(self):
        for date, message in NO_MOMENTS:
            with self.subTest(date=date):
                with self.assertRaises(ValueError):
                    email.utils.parsedate_to_datetime(date)
                status, out, err = release_date(" -- A <a@b.invalid>  " + date)
                self.assertNotEqual(status, 0)
                self.assertEqual(out, "")
                self.assertIn("CMake Error at", err)
                self.assertIn(message, " ".join(err.split()))


# The project of ReleaseFactsTest, of version 2.3.4, around
# cmake/release.cmake (%s): it writes the facts that it read into
# release.txt in its build folder.
RELEASE_PROJECT = """\
cmake_minimum_required(VERSION 3.25)
project(spwm_table VERSION 2.3.4 LANGUAGES NONE)
include([==[%s]==])
file(WRITE "${PROJECT_BINARY_DIR}/release.txt"
     "${SPWM_SOURCE_DATE_EPOCH} ${SPWM_RELEASE_DATE}\\n")
"""

# A changelog's newest entry, of the version and the date given, and an
# older one.
CHANGELOG = """\
spwm-table (%s) unstable; urgency=medium

  * A change.

 -- A <a@b.invalid>  %s

spwm-table (0.9.0) unstable; urgency=medium

  * An earlier change.

 -- A <a@b.invalid>  Thu, 01 Jan 2026 12:00:00 +0000
"""

# The project's licence: its notice with a year, then its text, as
# release.cmake reads them.
LICENSE = "MIT License\n\nCopyright (c) 2026 A\n\nThe text.\n"

# The newest entry's date, until a test edits it.
DATE = "Tue, 22 Dec 2026 12:00:00 +0000"

# First lines of the changelog whose version is not the project's 2.3.4,
# each with the configure's message: another version, the same one
# without its patch number or with a Debian revision, none at all, and the
# right one in a line that is no entry's heading (indented as a change's
# line is, or after a package name with a capital and an underscore).
WRONG_VERSIONS = (
    ("spwm-table (2.3.5) unstable; urgency=medium",
     "changelog: newest entry is 2.3.5, the project is 2.3.4"),
    ("spwm-table (2.3) unstable; urgency=medium",
     "changelog: newest entry is 2.3, the project is 2.3.4"),
    ("spwm-table (2.3.4-1) unstable; urgency=medium",
     "changelog: newest entry is 2.3.4-1, the project is 2.3.4"),
    ("spwm-table unstable; urgency=medium",
     "changelog: no version in its first line"),
    ("  spwm-table (2.3.4) unstable; urgency=medium",
     "changelog: no version in its first line"),
    ("Spwm_table (2.3.4) unstable; urgency=medium",
     "changelog: no version in its first line"),
)


class ReleaseFactsTest(unittest.TestCase):

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="release-facts-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.source = os.path.join(self.folder, "source")
        self.build = os.path.join(self.folder, "build")
        os.makedirs(os.path.join(self.source, "packaging", "debian"))
        with open(os.path.join(self.source, "CMakeLists.txt"), "w") as f:
            f.write(RELEASE_PROJECT % options.release)
        with open(os.path.join(self.source, "LICENSE"), "w") as f:
            f.write(LICENSE)

    def write_changelog(self, text):
        """Makes `text` the project's changelog, newer than every file of
        the build: a file system whose clock ticks coarsely could give it
        the time of the last configure's files."""
        changelog = os.path.join(self.source, "packaging", "debian",
                                 "changelog")
        with open(changelog, "w") as f:
            f.write(text)
        built = [os.stat(os.path.join(folder, name)).st_mtime_ns
                 for folder, _, names in os.walk(self.build)
                 for name in names]
        if built and os.stat(changelog).st_mtime_ns <= max(built):
            os.utime(changelog, ns=(max(built) + 1, max(built) + 1))

    def configure(self):
        """Configures the project; returns the finished process."""
        return subprocess.run(
            [options.cmake, "-S", self.source, "-B", self.build,
             "-G", options.generator,
             "-DCMAKE_MAKE_PROGRAM=" + options.make_program],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
            timeout=300)

    def build_project(self):
        """Builds the project, which configures it again where it must;
        returns the finished process."""
        return subprocess.run([options.cmake, "--build", self.build],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, timeout=300)

    def assert_facts(self, date):
        """The project read the moment and the day of `date`, as Python
        reads them."""
        moment = email.utils.parsedate_to_datetime(date)
        with open(os.path.join(self.build, "release.txt")) as f:
            self.assertEqual(f.read(), "%d %s\n" % (
                moment.timestamp(), moment.date().isoformat()))

    def assert_stopped(self, proc, message):
        """`proc` failed with `message`."""
        self.assertNotEqual(proc.returncode, 0, proc.stdout)
        self.assertIn(message, " ".join(proc.stdout.split()))

    def test_version_must_be_the_projects(self):
        for heading, message in WRONG_VERSIONS:
            with self.subTest(heading=heading):
                text = CHANGELOG % ("2.3.4", DATE)
                self.write_changelog(heading + text[text.index("\n"):])
                self.assert_stopped(self.configure(), message)
        self.write_changelog(CHANGELOG % ("2.3.4", DATE))
        proc = self.configure()
        self.assertEqual(proc.returncode, 0, proc.stdout)
        self.assert_facts(DATE)

    def test_trailer_is_the_line_that_starts_with_it(self):
        # The change's lines with " -- " in them, dates and all, are not
        # the trailer.
        self.write_changelog(DASHED_CHANGELOG % DATE)
        proc = self.configure()
        self.assertEqual(proc.returncode, 0, proc.stdout)
        self.assert_facts(DATE)

    def test_changelog_edit_configures_again(self):
        # A build after an edit of the changelog configures again: a new
        # date is the new moment; a wrong version, or text after the
        # date's zone (a blank too), stops the build.
        self.write_changelog(CHANGELOG % ("2.3.4", DATE))
        proc = self.configure()
        self.assertEqual(proc.returncode, 0, proc.stdout)
        self.assert_facts(DATE)
        later = "Wed, 23 Dec 2026 08:30:00 +0530"
        self.write_changelog(CHANGELOG % ("2.3.4", later))
        proc = self.build_project()
        self.assertEqual(proc.returncode, 0, proc.stdout)
        self.assert_facts(later)
        for version, date, message in (
                ("2.4.0", later,
                 "changelog: newest entry is 2.4.0, the project is 2.3.4"),
                ("2.3.4", later + " +0100", NO_DATE),
                ("2.3.4", later + " ", NO_DATE)):
            with self.subTest(version=version, date=date):
                self.write_changelog(CHANGELOG % (version, date))
                self.assert_stopped(self.build_project(), message)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--script", required=True,
                        help="release_date.cmake of this folder")
    parser.add_argument("--release", required=True,
                        help="cmake/release.cmake")
    parser.add_argument("--generator", required=True,
                        help="the generator of the project's own build")
    parser.add_argument("--make-program", required=True,
                        help="its build tool")

    run_suite(parser)


if __name__ == "__main__":
    main()
