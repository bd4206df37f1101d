#!/usr/bin/env python3
"""scripts/install-deps on machines made of stand-ins: a folder of fake
commands (apt-get, apt-cache, dpkg, dpkg-query, id, sudo and the tools the
script probes for) is the whole of PATH, so the script sees a machine that
has nothing, or the tools a case gives it, and the package lists of
Debian 12 (with and without its backports) or Debian 13 through the fake
apt-cache.  Every command the script runs that would change the system is
recorded instead of run.  The packages each group must bring are the
literal lists below, each name a package of Debian 12 and of Debian 13 but
for QEMU's RISC-V one, which is each release's own."""
import argparse
import os
import shutil
import subprocess
import tempfile
import unittest

from support import options, run_suite


# What each group asks for on a machine that has nothing, in the order the
# script queues them; RISCV stands for the release's package of
# qemu-system-riscv32.
PROGRAM = ["cmake", "ninja-build", "make", "g++", "luit"]
WINDOWS = ["g++-mingw-w64-i686-posix", "wine", "wine32:i386", "python3",
           "googletest", "strace", "groff-base"]
FIRMWARE = ["gcc-avr", "avr-libc", "simavr", "libsimavr-dev", "gnuplot-nox",
            "ngspice", "python3", "sdcc", "sdcc-ucsim", "clang", "llvm",
            "lld", "qemu-system-arm", "gcc-riscv64-unknown-elf",
            "picolibc-riscv64-unknown-elf", "RISCV"]
ARDUINO = ["arduino-builder", "arduino-core-avr"]
PACKAGES = ["dpkg-dev", "file"]
# With no option: the other tests', the fuzzer's and the benchmarks' too.
REST = ["libclang-rt-dev", "lintian", "clang-format", "clang-tidy",
        "valgrind", "libbenchmark-dev"]

# The candidates apt-cache policy shows for QEMU's packages, and the
# package that then holds qemu-system-riscv32.  Debian 12's own lists have
# no qemu-system-riscv; its backports have one, of a newer QEMU.
RELEASES = {
    "debian12": ({"qemu-system-arm": "1:7.2+dfsg-7+deb12u18+b3",
                  "qemu-system-misc": "1:7.2+dfsg-7+deb12u18+b3"},
                 "qemu-system-misc"),
    "debian12-backports": ({"qemu-system-arm": "1:7.2+dfsg-7+deb12u18+b3",
                            "qemu-system-misc": "1:7.2+dfsg-7+deb12u18+b3",
                            "qemu-system-riscv": "1:10.0.6+ds-0+deb13u2~bpo12+1"},
                           "qemu-system-misc"),
    "debian13": ({"qemu-system-arm": "1:10.0.7+ds-0+deb13u1",
                  "qemu-system-misc": "1:10.0.7+ds-0+deb13u1",
                  "qemu-system-riscv": "1:10.0.7+ds-0+deb13u1"},
                 "qemu-system-riscv"),
}

# The options of each run and the groups it must install.
GROUP_CASES = (
    ([], [PROGRAM, WINDOWS, FIRMWARE, ARDUINO, PACKAGES, REST]),
    (["--program-only"], [PROGRAM]),
    (["--windows"], [PROGRAM, WINDOWS]),
    (["--firmware"], [PROGRAM, FIRMWARE]),
    (["--packages"], [PROGRAM, PACKAGES]),
    (["--firmware", "--windows"], [PROGRAM, WINDOWS, FIRMWARE]),
    (["--windows", "--windows"], [PROGRAM, WINDOWS]),
    (["--program-only", "--packages"], [PROGRAM, PACKAGES]),
    (["--packages", "--firmware", "--windows"],
     [PROGRAM, WINDOWS, FIRMWARE, PACKAGES]),
    (["--arduino"], [PROGRAM, ARDUINO]),
    (["--packages", "--arduino", "--firmware"],
     [PROGRAM, FIRMWARE, ARDUINO, PACKAGES]),
)

# A machine with every tool: each probed command, succeeding, and the
# packages dpkg must report.  luit converts GBK for the terminal.
GOOD_LUIT = 'exec iconv -f GBK -t UTF-8'
ALL_TOOLS = dict.fromkeys(
    "cmake ninja make g++ i686-w64-mingw32-g++-posix wine python3 strace "
    "groff avr-gcc simavr gcc gnuplot ngspice sdcc s51 sstm8 clang++ "
    "llvm-objcopy llvm-readelf ld.lld qemu-system-arm riscv64-unknown-elf-gcc "
    "qemu-system-riscv32 dpkg-shlibdeps file lintian clang-format clang-tidy "
    "valgrind arduino-builder".split(), "exit 0")
ALL_TOOLS["luit"] = GOOD_LUIT
ALL_INSTALLED = {"wine32:i386", "googletest", "arduino-core-avr"}

# Machines that lack one thing or have it by another name: what they
# change in ALL_TOOLS (None removes a tool), the packages dpkg has, and
# what all the groups then install.
PARTIAL_CASES = (
    ("everything", {}, ALL_INSTALLED, []),
    ("Debian 13's names of ucsim's simulators",
     {"s51": None, "sstm8": None, "ucsim_51": "exit 0",
      "ucsim_stm8": "exit 0"}, ALL_INSTALLED, []),
    ("no STM8 simulator", {"sstm8": None}, ALL_INSTALLED, ["sdcc-ucsim"]),
    ("a luit that dies on GBK", {"luit": "exit 139"}, ALL_INSTALLED,
     ["xfonts-encodings"]),
    ("no wine32", {}, {"googletest", "arduino-core-avr"}, ["wine32:i386"]),
    ("arduino-builder without its AVR core", {}, {"wine32:i386", "googletest"},
     ["arduino-core-avr"]),
    ("no arduino-builder", {"arduino-builder": None}, ALL_INSTALLED,
     ["arduino-builder"]),
    ("no llvm-readelf", {"llvm-readelf": None}, ALL_INSTALLED, ["llvm"]),
    ("no ngspice", {"ngspice": None}, ALL_INSTALLED, ["ngspice"]),
    ("avr-gcc without avr-libc", {"avr-gcc": "exit 1"}, ALL_INSTALLED,
     ["avr-libc"]),
    ("riscv64-unknown-elf-gcc without picolibc",
     {"riscv64-unknown-elf-gcc": 'case "$*" in *picolibc.specs*) exit 1;; '
      'esac'}, ALL_INSTALLED, ["picolibc-riscv64-unknown-elf"]),
    ("gnuplot without its cairo terminal",
     {"gnuplot": 'case "$*" in *pngcairo*) exit 1;; esac'}, ALL_INSTALLED,
     ["gnuplot-nox"]),
)

# The fakes that stand in for the system.  Each one that changes the
# system writes its command line, and whether it came through sudo, to
# the log instead.
RECORDED = '''#!/bin/sh
echo "${FAKE_VIA:-root} DEBIAN_FRONTEND=${DEBIAN_FRONTEND-} %s $*" >>"$FAKE_LOG"
'''
FAKES = {
    "apt-get": RECORDED % "apt-get",
    "dpkg": RECORDED % "dpkg",
    "id": '#!/bin/sh\n[ "$1" = -u ] || exit 2\necho "$FAKE_UID"\n',
    "dpkg-query": '''#!/bin/sh
for package in $FAKE_INSTALLED; do
  [ "$package" != "$3" ] || { echo installed; exit 0; }
done
echo "dpkg-query: no packages found matching $3" >&2
exit 1
''',
    # apt-cache policy NAME: its candidate from FAKE_CANDIDATES, lines of
    # NAME=VERSION; nothing for a name the lists lack.
    "apt-cache": '''#!/bin/sh
[ "$1" = policy ] || exit 2
printf '%s\\n' "$FAKE_CANDIDATES" | while IFS== read -r name version; do
  if [ "$name" = "$2" ]; then
    printf '%s:\\n  Installed: (none)\\n  Candidate: %s\\n' "$name" "$version"
  fi
done
''',
}
# sudo resets the environment as sudo does, keeping what the fakes need.
SUDO = '''#!/bin/sh
exec env -i PATH="$PATH" FAKE_LOG="$FAKE_LOG" FAKE_VIA=sudo "$@"
'''
# The system's commands the script itself runs (for its probes' scratch
# folders, its shell probes and sed) and that the fakes use.
SYSTEM = ("sh", "sed", "mktemp", "rm", "env", "iconv")


def install_list(groups, release):
    """The packages of `groups` in order, each once, with the release's
    package of qemu-system-riscv32."""
    names = []
    for group in groups:
        for name in group:
            name = RELEASES[release][1] if name == "RISCV" else name
            if name not in names:
                names.append(name)
    return names


class InstallDepsTest(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def machine(self, tools, sudo):
        """A folder of fakes, the system's few commands and `tools` (a
        name: shell text), as the PATH of a run."""
        bin_folder = tempfile.mkdtemp(dir=self.folder)
        for name in SYSTEM:
            os.symlink(shutil.which(name), os.path.join(bin_folder, name))
        fakes = dict(FAKES)
        if sudo:
            fakes["sudo"] = SUDO
        for name, text in tools.items():
            fakes[name] = "#!/bin/sh\n" + text + "\n"
        for name, text in fakes.items():
            path = os.path.join(bin_folder, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        return bin_folder

    def run_script(self, args, release="debian13", tools=None,
                   installed=(), uid=0, sudo=False):
        """Runs install-deps with `args` on a machine of `tools` with
        `installed` packages, as user `uid`; returns the exit status, its
        standard output and error, and the recorded commands."""
        log = os.path.join(self.folder, "commands.log")
        if os.path.exists(log):
            os.remove(log)
        candidates = RELEASES[release][0]
        env = {
            "PATH": self.machine(tools or {}, sudo),
            "TMPDIR": self.folder,
            "FAKE_LOG": log,
            "FAKE_UID": str(uid),
            "FAKE_INSTALLED": " ".join(sorted(installed)),
            "FAKE_CANDIDATES": "\n".join(f"{name}={version}" for name, version
                                         in candidates.items()),
        }
        proc = subprocess.run([options.bash, options.script, *args], env=env,
                              cwd=self.folder, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=120)
        commands = []
        if os.path.exists(log):
            with open(log) as f:
                commands = f.read().splitlines()
        return proc.returncode, proc.stdout, proc.stderr, commands

    def expected_commands(self, names, via="root"):
        """The commands that install `names`, run as root or through sudo:
        i386 added for wine32, the lists updated, then the one install."""
        commands = []
        prefix = f"{via} DEBIAN_FRONTEND=noninteractive"
        if any(name.endswith(":i386") for name in names):
            commands.append(f"{prefix} dpkg --add-architecture i386")
        commands.append(f"{prefix} apt-get update -q")
        commands.append(f"{prefix} apt-get install -y -q "
                        f"--no-install-recommends {' '.join(names)}")
        return commands

    def test_groups_on_a_machine_with_nothing(self):
        for release in RELEASES:
            for args, groups in GROUP_CASES:
                with self.subTest(release=release, args=args):
                    names = install_list(groups, release)
                    status, out, err, commands = self.run_script(args, release)
                    self.assertEqual((status, err), (0, ""))
                    self.assertEqual(commands, self.expected_commands(names))
                    self.assertEqual(out, "install-deps: installing "
                                     + " ".join(names) + "\n")

    def test_through_sudo(self):
        for release in RELEASES:
            with self.subTest(release=release):
                names = install_list([PROGRAM, WINDOWS, FIRMWARE, ARDUINO,
                                      PACKAGES, REST], release)
                status, out, err, commands = self.run_script(
                    [], release, uid=1000, sudo=True)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(commands,
                                 self.expected_commands(names, via="sudo"))
                self.assertEqual(out, "install-deps: installing through sudo\n"
                                 "install-deps: installing "
                                 + " ".join(names) + "\n")

    def test_without_root_or_sudo(self):
        # Nothing runs; the word names the release's packages, each a real
        # one, and how to run the script as root.
        for release in RELEASES:
            for args, groups in GROUP_CASES:
                with self.subTest(release=release, args=args):
                    names = install_list(groups, release)
                    status, out, err, commands = self.run_script(
                        args, release, uid=1000)
                    self.assertEqual((status, out, commands), (1, "", []))
                    self.assertEqual(
                        err, f"install-deps: missing {' '.join(names)}; "
                        "installing them needs root: run this as root (su -c "
                        f"'{options.script}{''.join(' ' + a for a in args)}'),"
                        " or install sudo and run it again\n")

    def test_what_is_there_already(self):
        for name, changes, installed, wanted in PARTIAL_CASES:
            with self.subTest(name):
                tools = dict(ALL_TOOLS)
                for tool, text in changes.items():
                    if text is None:
                        del tools[tool]
                    else:
                        tools[tool] = text
                status, out, err, commands = self.run_script(
                    [], tools=tools, installed=installed)
                self.assertEqual((status, err), (0, ""))
                if wanted:
                    self.assertEqual(commands, self.expected_commands(wanted))
                    self.assertEqual(out, "install-deps: installing "
                                     + " ".join(wanted) + "\n")
                else:
                    self.assertEqual(commands, [])
                    self.assertEqual(out, "install-deps: everything is "
                                     "installed\n")

    def test_unknown_option(self):
        status, out, err, commands = self.run_script(["--all"])
        self.assertEqual((status, out, commands), (2, "", []))
        self.assertEqual(err, "usage: install-deps [--program-only | "
                         "--windows | --firmware | --arduino | --packages]..."
                         "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True,
                        help="scripts/install-deps")
    parser.add_argument("--bash", required=True, help="the bash to run it")
    run_suite(parser)


if __name__ == "__main__":
    main()
