#!/usr/bin/env python3
"""Package tests: make the packages with CPack, unpack each one, check that
the files a user expects are there and no others, and run the programs
from it (the zip's exes under the emulator) on a small input: the table
writer, and the header maker on its output, each output compared byte for
byte.  The Linux packages' CMake package must load from where they were
unpacked, find the programs there and make a header with them.  The
packages are made under umask 077, which leaves the group and the others no
access to what the build makes; still every folder in them must have mode
755, every program 755 and every other file 644, as lintian wants them."""
import argparse
import gzip
import io
import os
import re
import shutil
import stat
import subprocess
import tarfile
import tempfile
import unittest
import zipfile

from support import PROMPT, changelog_release, firmware_header, options
from support import run_suite, table


# What the Linux packages install, under their prefix, and nothing else.
INSTALLED = {"bin/spwm_table", "bin/spwm_header",
             "share/man/man1/spwm_table.1.gz",
             "share/man/man1/spwm_header.1.gz",
             "share/doc/spwm-table/copyright",
             "share/doc/spwm-table/changelog.gz",
             "share/doc/spwm-table/README",
             "lib/cmake/spwm_table/spwm_tableConfig.cmake",
             "lib/cmake/spwm_table/spwm_tableConfigVersion.cmake",
             "lib/cmake/spwm_table/spwm_table_header.cmake"}
# The programs among them, mode 755; every other file is 644, every folder
# 755.
PROGRAMS = {"bin/spwm_table", "bin/spwm_header"}
# The programs of the Windows zip.
WINDOWS_PROGRAMS = {"spwm_table.exe", "spwm_header.exe"}
# The gzipped files among them.
GZIPPED = ("share/man/man1/spwm_table.1.gz", "share/man/man1/spwm_header.1.gz",
           "share/doc/spwm-table/changelog.gz")

# A cmake -P script that loads the CMake package for VERSION, names its
# programs and makes the header of 256 values in OUTPUT with them.
PACKAGE_SCRIPT = """\
cmake_minimum_required(VERSION 3.25)
find_package(spwm_table "${VERSION}" REQUIRED)
message(STATUS "program ${SPWM_TABLE_EXECUTABLE}")
message(STATUS "program ${SPWM_HEADER_EXECUTABLE}")
spwm_table_make_header(NAME spwm_256 SAMPLES 256 OUTPUT "${OUTPUT}")
"""


def expected_output():
    """What the program writes for the input "8\\n"."""
    text = PROMPT + table(8) + PROMPT
    return text.replace(b"\n", b"\r\n") if options.crlf else text


def linked_packages(program):
    """The Debian packages that hold the shared libraries `program` links,
    as the dynamic loader finds them here."""
    packages = set()
    found = subprocess.run(["ldd", program], check=True, text=True,
                           stdout=subprocess.PIPE).stdout
    for path in re.findall(r"=> (/\S+)", found):
        for candidate in (path, os.path.realpath(path)):
            owner = subprocess.run(["dpkg", "-S", candidate], text=True,
                                   stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
            if owner.returncode == 0:
                packages.add(owner.stdout.split(":")[0])
                break
        else:
            raise AssertionError("no package holds " + path)
    return packages


class PackageTest(unittest.TestCase):
    maxDiff = 2000

    @classmethod
    def setUpClass(cls):
        shutil.rmtree(options.out, ignore_errors=True)
        subprocess.run([options.cpack, "--config", options.config, "-B",
                        options.out], check=True, stdout=subprocess.DEVNULL,
                       umask=0o077)
        cls.unpacked = tempfile.mkdtemp(prefix="unpacked-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.unpacked, ignore_errors=True)

    def package(self, suffix):
        """The path of the one package named spwm_table-VERSION...suffix."""
        names = [name for name in os.listdir(options.out)
                 if name.endswith(suffix) and os.path.isfile(
                     os.path.join(options.out, name))]
        self.assertEqual(len(names), 1, os.listdir(options.out))
        return os.path.join(options.out, names[0])

    def assert_runs(self, program, header_maker):
        """Runs the unpacked program on "8\\n", and the unpacked header maker
        on its output; both outputs must be exact."""
        proc = subprocess.run(options.emulator + [program], input=b"8\n",
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=120)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        self.assertEqual(proc.stdout, expected_output())
        header = subprocess.run(options.emulator + [header_maker, "spwm_8"],
                                input=proc.stdout, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=120)
        self.assertEqual((header.returncode, header.stderr), (0, b""))
        expected = firmware_header("spwm_8", 8)
        self.assertEqual(header.stdout, expected.replace(b"\n", b"\r\n")
                         if options.crlf else expected)

    def test_windows_zip(self):
        if not options.windows:
            self.skipTest("a Windows build")
        path = self.package("-win32.zip")
        self.assertEqual(os.path.basename(path),
                         "spwm_table-%s-win32.zip" % options.version)
        with zipfile.ZipFile(path) as archive:
            names = {name.split("/", 1)[1] for name in archive.namelist()
                     if not name.endswith("/")}
            self.assertEqual(names, {"spwm_table.exe", "spwm_header.exe",
                                     "README.txt", "LICENSE.txt"})
            archive.extractall(self.unpacked)
        top = os.path.join(self.unpacked,
                           "spwm_table-%s-win32" % options.version)
        texts = {}
        for name in ("README.txt", "LICENSE.txt"):
            with open(os.path.join(top, name), "rb") as f:
                data = f.read()
            # What old Notepad shows as lines, in any code page: CR LF only,
            # printable ASCII only.
            self.assertTrue(data.endswith(b"\r\n"), name)
            lines = data[:-2].split(b"\r\n")
            for number, line in enumerate(lines, 1):
                self.assertRegex(line, rb"^[\x20-\x7e]*$",
                                 "%s line %d" % (name, number))
            texts[name] = b"\n".join(lines).decode("ascii") + "\n"
        with open(options.license, encoding="utf-8") as f:
            self.assertEqual(texts["LICENSE.txt"], f.read())
        # A short text on running the exe, and true where it shows output.
        readme = texts["README.txt"]
        for needed in ("chcp 936", "spwm_table.exe", "Ctrl-Z, then Enter",
                       "echo 256 | spwm_table.exe > table.txt",
                       "echo 256 | spwm_table.exe | spwm_header.exe spwm_256 "
                       "-o spwm_256.h", "#define SPWM_256_EXTERN",
                       "PROGMEM", "LICENSE.txt",
                       "version %s" % options.version):
            self.assertIn(needed, readme)
        self.assertIn("\n       %s\n" % table(8).splitlines()[-1].decode("ascii"),
                      readme)
        self.assertNotIn("cmake", readme.lower())
        self.assert_runs(os.path.join(top, "spwm_table.exe"),
                         os.path.join(top, "spwm_header.exe"))

    def test_linux_tarball(self):
        if options.windows:
            self.skipTest("a Linux build")
        path = self.package(".tar.gz")
        self.assertEqual(os.path.basename(path),
                         "spwm_table-%s-Linux.tar.gz" % options.version)
        with tarfile.open(path) as archive:
            # Extraction filters came with Python 3.11.4; Debian 12 has 3.11.2.
            if hasattr(tarfile, "data_filter"):
                archive.extractall(self.unpacked, filter="data")
            else:
                archive.extractall(self.unpacked)
        top = os.path.join(self.unpacked, os.path.basename(path)[:-len(".tar.gz")])
        self.assert_installed(top)
        self.assert_runs(os.path.join(top, "bin/spwm_table"),
                         os.path.join(top, "bin/spwm_header"))
        self.assert_user_readme(top)
        self.assert_cmake_package(top)

    def test_debian_package(self):
        if options.windows:
            self.skipTest("a Linux build")
        path = self.package(".deb")

        def field(name):
            return subprocess.run(["dpkg-deb", "-f", path, name], check=True,
                                  stdout=subprocess.PIPE,
                                  text=True).stdout.strip()

        # Debian package names take no underscore.
        self.assertEqual(field("Package"), "spwm-table")
        self.assertEqual(field("Version"), options.version)
        # Computed from the binaries: a versioned dependency on the package
        # of every shared library one of the two programs links.
        root = os.path.join(self.unpacked, "deb")
        subprocess.run(["dpkg-deb", "-x", path, root], check=True)
        depends = {part.split()[0]: part
                   for part in field("Depends").split(", ")}
        owners = linked_packages(os.path.join(root, "usr/bin/spwm_table")) \
            | linked_packages(os.path.join(root, "usr/bin/spwm_header"))
        self.assertIn("libc6", owners)
        self.assertEqual(set(depends), owners)
        for package, part in depends.items():
            self.assertRegex(part, r"^%s \(>= [0-9]" % re.escape(package))
        self.assertRegex(field("Maintainer"), r"^.+ <[^ ]+@[^ ]+>$")
        self.assertIn("SPWM", field("Description"))
        self.assertEqual(field("Suggests"), "luit")
        self.assert_installed(os.path.join(root, "usr"))
        self.assertEqual(os.listdir(root), ["usr"])
        self.assert_runs(os.path.join(root, "usr/bin/spwm_table"),
                         os.path.join(root, "usr/bin/spwm_header"))
        self.assert_cmake_package(os.path.join(root, "usr"))

    def test_entry_modes(self):
        """Every entry of the packages made under umask 077, in the .deb's
        data and control archives, the .tar.gz and the zip, has the mode
        that assert_modes asks for."""
        if options.windows:
            path = self.package("-win32.zip")
            top = "spwm_table-%s-win32/" % options.version
            with zipfile.ZipFile(path) as archive:
                entries = archive.infolist()
            # Made on Unix (3), so that the upper half of each entry's
            # external attributes is its mode.
            self.assertEqual({entry.create_system for entry in entries}, {3})
            self.assert_modes({entry.filename.rstrip("/"):
                               entry.external_attr >> 16 for entry in entries},
                              {top + name for name in WINDOWS_PROGRAMS})
            return
        tarball = self.package(".tar.gz")
        with open(tarball, "rb") as f:
            data = f.read()
        top = os.path.basename(tarball)[:-len(".tar.gz")] + "/"
        with self.subTest(package="tar.gz"):
            self.assert_tar_modes(data, {top + name for name in PROGRAMS})
        deb = self.package(".deb")
        for part, programs in (("--fsys-tarfile",
                                {"usr/" + name for name in PROGRAMS}),
                               ("--ctrl-tarfile", set())):
            with self.subTest(package="deb", part=part):
                self.assert_tar_modes(
                    subprocess.run(["dpkg-deb", part, deb], check=True,
                                   stdout=subprocess.PIPE).stdout, programs)

    def assert_tar_modes(self, data, programs):
        """The entries of the tar archive `data` have the modes of
        assert_modes."""
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            self.assert_modes({member.name: member.mode | (
                stat.S_IFDIR if member.isdir() else
                stat.S_IFREG if member.isfile() else 0)
                for member in archive.getmembers()}, programs)

    def assert_modes(self, modes, programs):
        """`modes` (an entry's name to its file type and permission bits)
        holds only folders and plain files, `programs` among them; the
        folders and the programs have 755, the other files 644."""
        modes = {os.path.normpath(name): mode for name, mode in modes.items()}
        self.assertLessEqual(programs, set(modes))
        self.assertEqual(
            {name: oct(mode) for name, mode in modes.items()},
            {name: oct(stat.S_IFDIR | 0o755 if stat.S_ISDIR(mode) else
                       stat.S_IFREG | (0o755 if name in programs else 0o644))
             for name, mode in modes.items()})

    def test_debian_package_passes_lintian(self):
        if options.windows:
            self.skipTest("a Linux build")
        # Every tag down to the informational ones, pedantic ones aside.
        proc = subprocess.run([options.lintian, "--fail-on",
                               "error,warning,info", "--display-info",
                               self.package(".deb")],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True)
        self.assertEqual((proc.returncode, proc.stdout), (0, ""), proc.stderr)

    def assert_user_readme(self, top):
        """The README installed beside the programs is for their users: it
        names this version and no build folder, and its two pipelines,
        run with the installed programs, give the table and the header."""
        with open(os.path.join(top, "share/doc/spwm-table/README"),
                  encoding="ascii") as f:
            readme = f.read()
        self.assertTrue(readme.startswith("spwm_table %s\n" % options.version),
                        readme[:80])
        self.assertNotIn("build/", readme)
        self.assertNotRegex(readme, r"@[A-Z_]+@")
        pipelines = re.findall(r"^    (echo .*)$", readme, re.M)
        self.assertEqual(pipelines, [
            "echo 16 | spwm_table | iconv -f GBK -t UTF-8",
            "echo 256 | spwm_table | spwm_header spwm_256 -o spwm_256.h"])
        env = dict(os.environ, PATH=os.path.join(top, "bin") + os.pathsep
                   + os.environ["PATH"])
        folder = os.path.join(self.unpacked, "readme")
        os.makedirs(folder, exist_ok=True)
        shown = subprocess.run(["bash", "-o", "pipefail", "-c", pipelines[0]],
                               cwd=folder, env=env, check=True,
                               stdout=subprocess.PIPE).stdout
        self.assertEqual(shown, (PROMPT + table(16) + PROMPT).decode("gbk")
                         .encode("utf-8"))
        subprocess.run(["bash", "-o", "pipefail", "-c", pipelines[1]],
                       cwd=folder, env=env, check=True)
        with open(os.path.join(folder, "spwm_256.h"), "rb") as f:
            self.assertEqual(f.read(), firmware_header("spwm_256", 256))

    def assert_cmake_package(self, top):
        """The CMake package under `top`, loaded by a cmake -P script for
        this version and for its major version, takes the programs beside
        it and makes with them the header that the pipeline of the two
        makes; a later major version does not load it."""
        script = os.path.join(self.unpacked, "package.cmake")
        with open(script, "w") as f:
            f.write(PACKAGE_SCRIPT)
        output = os.path.join(self.unpacked, "spwm_256.h")
        table = subprocess.run([os.path.join(top, "bin/spwm_table")],
                               input=b"256\n", check=True,
                               stdout=subprocess.PIPE).stdout
        header = subprocess.run([os.path.join(top, "bin/spwm_header"),
                                 "spwm_256"], input=table, check=True,
                                stdout=subprocess.PIPE).stdout
        major = options.version.split(".")[0]
        for version in (options.version, major, str(int(major) + 1)):
            with self.subTest(version=version):
                if os.path.exists(output):
                    os.remove(output)
                proc = subprocess.run(
                    [options.cmake, "-DCMAKE_PREFIX_PATH=" + top,
                     "-DVERSION=" + version, "-DOUTPUT=" + output, "-P",
                     script], stdout=subprocess.PIPE,
                    stderr=subprocess.STDOUT, text=True)
                if version != major and version != options.version:
                    self.assertNotEqual(proc.returncode, 0, proc.stdout)
                    self.assertIn('compatible with requested version "%s"'
                                  % version, proc.stdout)
                    self.assertFalse(os.path.exists(output))
                    continue
                self.assertEqual(proc.returncode, 0, proc.stdout)
                programs = re.findall(r"^-- program (.*)$", proc.stdout, re.M)
                self.assertEqual([os.path.realpath(p) for p in programs],
                                 [os.path.realpath(os.path.join(top, "bin", p))
                                  for p in ("spwm_table", "spwm_header")])
                with open(output, "rb") as f:
                    self.assertEqual(f.read(), header)

    def assert_installed(self, top):
        """The files a Linux package installs are under `top`, and no others;
        the manual pages and changelog are gzipped without a name or time
        stamp; the copyright file is machine-readable and holds the
        licence's notice and its text as LICENSE has them."""
        found = {os.path.relpath(os.path.join(folder, name), top)
                 for folder, _, names in os.walk(top) for name in names}
        self.assertEqual(found, INSTALLED)
        for name in GZIPPED:
            with open(os.path.join(top, name), "rb") as f:
                header = f.read(10)
            # Magic, deflate, no flags (so no name), zero time, best (2).
            self.assertEqual(header[:4], b"\x1f\x8b\x08\x00", name)
            self.assertEqual(header[4:9], b"\0\0\0\0\x02", name)
        with gzip.open(os.path.join(top, "share/doc/spwm-table/changelog.gz"),
                       "rt") as f:
            changelog = f.read()
        self.assertEqual(changelog.split()[:2],
                         ["spwm-table", "(%s)" % options.version])
        # The manual pages' date is the newest entry's.
        released = changelog_release(changelog)
        for page in ("spwm_table", "spwm_header"):
            with gzip.open(os.path.join(top, "share/man/man1/%s.1.gz" % page),
                           "rt") as f:
                self.assertRegex(f.readline(),
                                 r'^\.TH %s 1 %s "spwm_table %s"'
                                 % (page.upper(),
                                    released.strftime("%Y-%m-%d"),
                                    re.escape(options.version)))

        with open(options.license) as f:
            license = f.read()
        notice, text = re.match(r"MIT License\n\nCopyright \(c\) ([^\n]+)\n\n(.*)",
                                license, re.S).groups()
        with open(os.path.join(top, "share/doc/spwm-table/copyright")) as f:
            copyright = f.read()
        header, files = copyright.split("\n\n", 1)
        self.assertTrue(header.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/"
            "copyright-format/1.0/\n"), header)
        fields, body = files.split("\nLicense: Expat\n", 1)
        self.assertEqual(fields, "Files: *\nCopyright: " + notice)
        # An empty line of the text is a lone dot: a blank one would end
        # the paragraph for some parsers.
        for line in body.splitlines():
            self.assertRegex(line, r"^ (\.|\S.*)$")
        self.assertEqual("".join(line[1:] + "\n" if line != " ." else "\n"
                                 for line in body.splitlines()), text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--config", required=True, help="CPackConfig.cmake")
    parser.add_argument("--out", required=True, help="folder for packages")
    parser.add_argument("--version", required=True)
    parser.add_argument("--emulator", action="append", default=[])
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--crlf", action="store_true")
    parser.add_argument("--license", required=True, help="the LICENSE file")
    parser.add_argument("--lintian", default="lintian")
    parser.add_argument("--cmake", default="cmake")

    run_suite(parser)


if __name__ == "__main__":
    main()
