#!/usr/bin/env python3
"""The release's moment and date, as spwm_release_date
(cmake/release_date.cmake) makes them of a changelog trailer under cmake -P,
against what Python's email.utils and datetime make of the same date text;
and the trailers without a date, which must stop the configure."""
import argparse
import email.utils
import subprocess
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
# mail, a month not in English.
BAD_TRAILERS = (
    ("", NO_DATE),
    (" -- A <a@b.invalid>  Tue, 22 Dec 26 12:00:00 +0000", NO_DATE),
    (" -- A <a@b.invalid>  Tue, 22 Dec 2026 12:00 +0000", NO_DATE),
    (" -- A <a@b.invalid>  Tue, 22 Dec 2026 12:00:00 UTC", NO_DATE),
    (" -- A <a@b.invalid> Tue, 22 Dec 2026 12:00:00 +0000", NO_DATE),
    (" -- A <a@b.invalid>  Tue, 22 Dez 2026 12:00:00 +0000",
     "changelog: unknown month Dez"),
)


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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--script", required=True,
                        help="release_date.cmake of this folder")

    run_suite(parser)


if __name__ == "__main__":
    main()
