#!/usr/bin/env python3
"""The release files of one commit are the same bytes however often and
wherever it is built, under whichever umask: the packages of this build are
made anew under the usual umask 022 and compared byte for byte with those of
a second build of the same sources, configured, built and packed in another
folder, later, in another time zone and under umask 077, which leaves the
group and the others no access to what it makes, and with the second
build's packages made again under umask 002, which lets the group write.
Every date in them must be the release's, the newest changelog entry's as
Python reads it."""
import argparse
import datetime
import io
import os
import re
import struct
import tarfile
import tempfile
import unittest
import zipfile

from support import changelog_release, options, run, run_suite



def release_moment():
    """The newest changelog entry's date, in seconds since 1970."""
    with open(options.changelog) as f:
        return int(changelog_release(f.read()).timestamp())


def files_of(folder):
    """The release files in `folder`: name to bytes."""
    found = {}
    for name in sorted(os.listdir(folder)):
        if re.search(r"\.(deb|tar\.gz|zip|exe)$", name):
            with open(os.path.join(folder, name), "rb") as f:
                found[name] = f.read()
    return found


def ar_members(data):
    """The (name, mtime, mode, bytes) of each member of an ar archive."""
    members, offset = [], 8
    while offset < len(data):
        header = data[offset:offset + 60]
        size = int(header[48:58])
        members.append((header[:16].strip().decode(), int(header[16:28]),
                        header[40:48].strip().decode(),
                        data[offset + 60:offset + 60 + size]))
        offset += 60 + size + size % 2
    return members


class ReproducibleTest(unittest.TestCase):
    maxDiff = None

    def make_second_build(self, folder):
        """Configures and builds the same sources in `folder` under umask
        077 and makes its packages there; returns the folder that holds
        them."""
        environment = dict(os.environ, TZ="Asia/Shanghai")
        configure = [options.cmake, "-S", options.source, "-B", folder, "-G",
                     "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                     "-DSPWM_BUILD_TESTS=OFF"]
        if options.toolchain:
            configure.append("-DCMAKE_TOOLCHAIN_FILE=" + options.toolchain)
        run(configure, env=environment, umask=0o077)
        run([options.cmake, "--build", folder, "--target", "package"],
            env=environment, umask=0o077)
        return folder

    def test_builds_under_any_umask_give_the_same_release_files(self):
        with tempfile.TemporaryDirectory(prefix="reproducible-") as scratch:
            first = os.path.join(scratch, "first")
            run([options.cpack, "--config", options.config, "-B", first],
                umask=0o022)
            first_files = files_of(first)
            second = self.make_second_build(os.path.join(scratch, "second"))
            second_files = files_of(second)
            third = os.path.join(scratch, "third")
            run([options.cpack, "--config",
                 os.path.join(second, "CPackConfig.cmake"), "-B", third],
                umask=0o002)
            third_files = files_of(third)
            packages = dict(first_files)
            for exe in options.exe:
                with open(exe, "rb") as f:
                    first_files[os.path.basename(exe)] = f.read()
            expected = {".zip", ".exe"} if options.exe else {".deb", ".tar.gz"}
            self.assertEqual(
                {re.search(r"\.(deb|tar\.gz|zip|exe)$", name).group(0)
                 for name in first_files}, expected)
            self.assertEqual(sorted(first_files), sorted(second_files))
            self.assertEqual(sorted(packages), sorted(third_files))
            for name, data in first_files.items():
                with self.subTest(name=name):
                    self.assertTrue(data == second_files[name],
                                    "%s differs between the builds under "
                                    "umask 022 and 077" % name)
                    if name in packages:
                        self.assertTrue(data == third_files[name],
                                        "%s differs between the packages "
                                        "made under umask 022 and 002" % name)
                    self.assert_dates(name, data)

    def assert_dates(self, name, data):
        """Every time stamp in the release file `name` is the release's."""
        moment = release_moment()
        if name.endswith(".deb"):
            members = ar_members(data)
            self.assertEqual([member[:3] for member in members],
                             [(member, moment, "100644") for member in
                              ("debian-binary", "control.tar.gz",
                               "data.tar.gz")])
            for member in members[1:]:
                self.assert_tar_dates(member[3], moment)
        elif name.endswith(".tar.gz"):
            self.assert_tar_dates(data, moment)
        elif name.endswith(".zip"):
            utc = datetime.datetime.fromtimestamp(moment, datetime.timezone.utc)
            with zipfile.ZipFile(io.BytesIO(data)) as archive:
                for info in archive.infolist():
                    self.assertEqual(info.date_time, utc.timetuple()[:6],
                                     info.filename)
                    # The Unix extra field, where there is one: owned by root.
                    owner = re.search(rb"ux\x0b\x00\x01\x04(.{4})\x04(.{4})",
                                      info.extra, re.S)
                    if owner:
                        self.assertEqual(owner.groups(), (b"\0" * 4, b"\0" * 4),
                                         info.filename)
        elif name.endswith(".exe"):
            header = struct.unpack_from("<I", data, 0x3C)[0]
            self.assertEqual(data[header:header + 4], b"PE\0\0")
            self.assertEqual(struct.unpack_from("<I", data, header + 8)[0],
                             moment)

    def assert_tar_dates(self, data, moment):
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            for member in archive.getmembers():
                self.assertEqual(member.mtime, moment, member.name)
                self.assertEqual((member.uid, member.gid), (0, 0), member.name)
                self.assertEqual(member.mode, 0o755 if member.isdir()
                                 or member.name.endswith(("bin/spwm_table",
                                                          "bin/spwm_header"))
                                 else 0o644, member.name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, help="the source folder")
    parser.add_argument("--config", required=True,
                        help="this build's CPackConfig.cmake")
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--changelog", required=True)
    parser.add_argument("--toolchain", help="the cross build's toolchain")
    parser.add_argument("--exe", action="append", default=[],
                        help="one of this build's Windows executables")

    run_suite(parser)


if __name__ == "__main__":
    main()
