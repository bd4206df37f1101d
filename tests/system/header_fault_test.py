#!/usr/bin/env python3
"""spwm_header's failing standard output, through the real executable,
natively and under Wine: a full disk (/dev/full), and a file-size limit
under which the OS takes part of a write and refuses the rest.  Each must
end with status 1 and the whole expected line on standard error, which
starts "spwm_header: " and says why; under the limit the file must hold
exactly the start of the header that the OS took, never a whole header.
And the file of -o: a failed write leaves it and its folder as they were,
a run killed in its write blocks no later one, a new file gets the modes
of >, a read-only file is refused to a user that > refuses, and links
lead to the file they name.
The input is the model's table (support.py), not the program's output.
"""
import argparse
import os
import resource
import shutil
import signal
import stat
import subprocess
import tempfile
import unittest

from support import PROMPT, add_program_options, firmware_header, options
from support import program_command, program_line_end, run_suite, table
from support import with_program_line_ends


# The cause of each failure, as the C runtime words it: glibc natively,
# Wine's runtime under Wine, which has no errno of its own for a file past
# the size limit.
ERROR_CAUSES = {
    True: {"full": b"No space left on device",
           "file size": b"File too large"},
    False: {"full": b"No space left on device",
            "file size": b"Invalid argument"},
}

# The counts the headers are made for: the smallest, one whose header fits
# in the C runtime's buffer, and the largest, whose header does not.
COUNTS = (1, 256, 65535)


def session(n):
    """What spwm_header reads: a session of the program for the count n."""
    return PROMPT + table(n) + PROMPT


def header(n):
    """The header of the table for n under its default name, with the line
    ends the program under test writes."""
    return with_program_line_ends(firmware_header("spwm_table_%d" % n, n))


def error_line(cause):
    """The whole line on standard error for a write that failed for
    `cause` (a key of ERROR_CAUSES)."""
    return (b"spwm_header: write error: "
            + ERROR_CAUSES[not options.emulator][cause] + program_line_end())


def limit_file_size(size, killed=False):
    """A preexec_fn that limits the files the child writes to `size` bytes,
    with SIGXFSZ ignored, so that a write past the limit fails with EFBIG
    and the program must say so itself; or, when `killed`, with SIGXFSZ's
    own action, which kills the program in that write."""
    def apply():
        signal.signal(signal.SIGXFSZ,
                      signal.SIG_DFL if killed else signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return apply


def folder_state(folder):
    """Each name in `folder` with its bytes and its mode; for a link its
    text, for a folder what it holds."""
    state = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.islink(path):
            state[name] = ("link", os.readlink(path))
        elif os.path.isdir(path):
            state[name] = ("folder", folder_state(path))
        else:
            with open(path, "rb") as file:
                state[name] = (file.read(), stat.S_IMODE(os.stat(path).st_mode))
    return state


class HeaderOutputFaultTest(unittest.TestCase):
    maxDiff = 2000

    def test_headers_of_the_model(self):
        # The ground the cases below stand on: each header is written whole
        # to a pipe, with status 0 and nothing on standard error.
        for n in COUNTS:
            with self.subTest(n=n):
                proc = subprocess.run(program_command(), input=session(n),
                                      stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, timeout=120)
                self.assertEqual((proc.returncode, proc.stderr), (0, b""))
                self.assertEqual(proc.stdout, header(n))

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_full_disk(self):
        # Small headers fail in the flush, the largest in the write itself.
        for n in COUNTS:
            with self.subTest(n=n):
                with open("/dev/full", "wb") as full:
                    proc = subprocess.run(program_command(), input=session(n),
                                          stdout=full, stderr=subprocess.PIPE,
                                          timeout=120)
                self.assertEqual((proc.returncode, proc.stderr),
                                 (1, error_line("full")))

    def test_file_size_limit_cuts_the_header_short(self):
        # The file holds what the OS took, the start of the header and no
        # more.  Cases: in the flush of a header the C runtime holds whole,
        # and within and past the first 64 KiB of the largest header.
        # Under Wine the limit applies to the program's process alone: the
        # wineserver was started before, by the tests' set-up.
        for n, limit in ((1, 1000), (256, 1000), (65535, 4196),
                         (65535, 100000)):
            with self.subTest(n=n, limit=limit):
                expected = header(n)
                self.assertLess(limit, len(expected))
                with tempfile.TemporaryFile() as out:
                    proc = subprocess.run(
                        program_command(), input=session(n), stdout=out,
                        stderr=subprocess.PIPE, timeout=120,
                        preexec_fn=limit_file_size(limit))
                    out.seek(0)
                    written = out.read()
                self.assertEqual((proc.returncode, proc.stderr),
                                 (1, error_line("file size")))
                self.assertEqual(len(written), limit)
                self.assertEqual(written, expected[:limit])



class HeaderFileTest(unittest.TestCase):
    """The file of -o, natively and under Wine."""
    maxDiff = 2000

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def path(self, name):
        """The path of `name` in the test's folder."""
        return os.path.join(self.folder, name)

    def make(self, name, data=b"old header\n", mode=0o640):
        """Writes `data` to the file `name` in the folder, with `mode`."""
        with open(self.path(name), "wb") as file:
            file.write(data)
        os.chmod(self.path(name), mode)

    def run_o(self, name, n=256, **kwargs):
        """spwm_header -o `name` in the folder on the session for n."""
        return subprocess.run(program_command() + ["t", "-o", name],
                              input=session(n), cwd=self.folder,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=120, **kwargs)

    def cannot_write(self, name, cause):
        """The line of a run that cannot write `name` for `cause`."""
        return (b"spwm_header: cannot write " + name.encode() + b": " + cause
                + program_line_end())

    def test_failed_write_leaves_the_folder_as_it_was(self):
        # Under a file-size limit the write of the header fails, within the
        # C runtime's buffer or past it: the file stays as it was, or is not
        # made, and nothing else is left in the folder.
        for existing in (True, False):
            for n, limit in ((256, 1000), (65535, 100000)):
                with self.subTest(existing=existing, n=n):
                    if existing:
                        self.make("t.h")
                    before = folder_state(self.folder)
                    proc = self.run_o("t.h", n,
                                      preexec_fn=limit_file_size(limit))
                    cause = ERROR_CAUSES[not options.emulator]["file size"]
                    self.assertEqual((proc.returncode, proc.stdout,
                                      proc.stderr),
                                     (1, b"", self.cannot_write("t.h", cause)))
                    self.assertEqual(folder_state(self.folder), before)
                    if existing:
                        os.remove(self.path("t.h"))

    def test_run_killed_in_its_write_blocks_no_later_run(self):
        # SIGXFSZ kills the first run in its write: it leaves its partial
        # file.  The next run writes the header and leaves that file alone.
        self.make("t.h")
        killed = self.run_o("t.h", 256,
                            preexec_fn=limit_file_size(1000, killed=True))
        self.assertEqual(killed.returncode, -signal.SIGXFSZ)
        left = folder_state(self.folder)
        partials = [name for name in left if name.endswith(".partial")]
        self.assertEqual(len(partials), 1, left)
        self.assertEqual(sorted(left), sorted(["t.h"] + partials))
        proc = self.run_o("t.h", 256)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        after = folder_state(self.folder)
        self.assertEqual(after[partials[0]], left[partials[0]])
        self.assertEqual(after["t.h"][0], with_program_line_ends(
            firmware_header("t", 256)))
        self.assertEqual(sorted(after), sorted(left))

    def test_modes_of_the_file(self):
        # Natively a new file gets 0666 less the umask, as > makes it, and a
        # file replaced keeps its modes.  Under Wine the files are not
        # read-only: Wine shows the read-only attribute as no write bits,
        # and makes its files with the modes of its server's umask.
        for mask in (0o022, 0o077, 0o002):
            with self.subTest(mask=oct(mask)):
                proc = self.run_o("new.h", 1,
                                  preexec_fn=lambda mask=mask: os.umask(mask))
                self.assertEqual((proc.returncode, proc.stderr), (0, b""))
                mode = folder_state(self.folder)["new.h"][1]
                if options.emulator:
                    self.assertEqual(mode & 0o200, 0o200, oct(mode))
                else:
                    self.assertEqual(mode, 0o666 & ~mask)
                os.remove(self.path("new.h"))
        for mode in (0o600, 0o640, 0o664, 0o755):
            with self.subTest(mode=oct(mode)):
                self.make("t.h", mode=mode)
                proc = self.run_o("t.h", 1)
                self.assertEqual((proc.returncode, proc.stderr), (0, b""))
                header, got = folder_state(self.folder)["t.h"]
                self.assertEqual(header, with_program_line_ends(
                    firmware_header("t", 1)))
                if options.emulator:
                    self.assertEqual(got & 0o200, 0o200, oct(got))
                else:
                    self.assertEqual(got, mode)
                self.assertEqual(sorted(os.listdir(self.folder)), ["t.h"])

    def test_read_only_file_refused_as_by_the_shell(self):
        # A read-only file that > could not write is refused and left as it
        # was: natively for a user other than root, whose > writes it (root
        # runs the program as nobody for this); under Wine for any user, by
        # its read-only attribute, as cmd.exe's > refuses it.
        self.make("t.h", mode=0o444)
        command = program_command()
        if not options.emulator and os.geteuid() == 0:
            setpriv = shutil.which("setpriv")
            if setpriv is None:
                self.skipTest("root needs setpriv to run as nobody")
            os.chmod(self.folder, 0o777)
            command = [setpriv, "--reuid=nobody", "--regid=nogroup",
                       "--clear-groups"] + command
        before = folder_state(self.folder)
        proc = subprocess.run(command + ["t", "-o", "t.h"], input=session(1),
                              cwd=self.folder, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120)
        self.assertEqual((proc.returncode, proc.stderr),
                         (1, self.cannot_write("t.h", b"Permission denied")))
        self.assertEqual(folder_state(self.folder), before)

    def test_links_lead_to_the_file_they_name(self):
        # A chain of links to a file: the file gets the header, beside it
        # and with its modes; the links stay.  A link to no file makes that
        # file natively; Wine shows such a link as no file, and its move
        # replaces the link itself with the header.
        os.mkdir(self.path("sub"))
        self.make("sub/t.h", mode=0o600)
        os.symlink("sub/l1", self.path("l2"))
        os.symlink("t.h", self.path("sub/l1"))
        os.symlink("sub/new.h", self.path("dangling"))
        header = with_program_line_ends(firmware_header("t", 1))
        for given in ("l2", "dangling"):
            proc = self.run_o(given, 1)
            self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        state = folder_state(self.folder)
        self.assertEqual(state["l2"], ("link", "sub/l1"))
        sub = state["sub"][1]
        self.assertEqual(sub["l1"], ("link", "t.h"))
        self.assertEqual(sub["t.h"][0], header)
        if not options.emulator:
            self.assertEqual(sub["t.h"][1], 0o600)
        if options.emulator:
            self.assertEqual(state["dangling"][0], header)
            self.assertEqual(sorted(sub), ["l1", "t.h"])
        else:
            self.assertEqual(state["dangling"], ("link", "sub/new.h"))
            self.assertEqual(sub["new.h"][0], header)
            self.assertEqual(sorted(sub), ["l1", "new.h", "t.h"])
        self.assertEqual(sorted(state), ["dangling", "l2", "sub"])


def main():
    parser = argparse.ArgumentParser()
    add_program_options(parser)
    run_suite(parser)


if __name__ == "__main__":
    main()
