#!/usr/bin/env python3
"""Checks the resources linked into a Windows executable: the fixed
version of its VERSIONINFO and its FileVersion and ProductVersion strings
must be the project's version, its InternalName and OriginalFilename the
program's, and its manifest must name the program, ask for no elevation
(asInvoker) and name the Windows versions it supports.

Reads the PE file's resource section directly: resource type 16 (version)
and 24 (manifest)."""
import argparse
import re
import struct
import unittest

from support import options, run_suite


RT_VERSION = 16
RT_MANIFEST = 24


def resources(image):
    """Maps each resource type id to the list of its data blobs."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    resource_rva = struct.unpack_from("<I", image, directories + 2 * 8)[0]
    table = optional + optional_size
    for i in range(sections):
        entry = table + 40 * i
        size, rva, _, raw = struct.unpack_from("<IIII", image, entry + 8)
        if rva <= resource_rva < rva + size:
            base = raw + resource_rva - rva
            delta = rva - raw  # data entries hold RVAs
            break
    else:
        raise ValueError("no resource section")

    def entries(offset):
        named, ids = struct.unpack_from("<HH", image, base + offset + 12)
        for k in range(named + ids):
            name, target = struct.unpack_from("<II", image,
                                              base + offset + 16 + 8 * k)
            yield name, target

    found = {}
    for type_id, names in entries(0):
        for _, languages in entries(names & 0x7FFFFFFF):
            for _, data in entries(languages & 0x7FFFFFFF):
                data_rva, data_size = struct.unpack_from("<II", image,
                                                         base + data)
                start = data_rva - delta
                found.setdefault(type_id, []).append(
                    image[start:start + data_size])
    return found


class VersionResourceTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        with open(options.exe, "rb") as f:
            cls.found = resources(f.read())

    def test_fixed_version(self):
        (blob,) = self.found[RT_VERSION]
        at = blob.index(struct.pack("<I", 0xFEEF04BD))
        file_ms, file_ls, product_ms, product_ls = struct.unpack_from(
            "<IIII", blob, at + 8)
        major, minor, patch = (int(p) for p in options.version.split("."))
        expected = ((major << 16) | minor, patch << 16)
        self.assertEqual((file_ms, file_ls), expected)
        self.assertEqual((product_ms, product_ls), expected)

    def string_value(self, key):
        """The value of the version information's string `key`."""
        (blob,) = self.found[RT_VERSION]
        wanted = (key + "\0").encode("utf-16-le")
        at = blob.index(wanted) + len(wanted)
        at += at % 4  # the value is aligned to 32 bits
        end = blob.index(b"\0\0", at)
        end += (end - at) % 2
        return blob[at:end].decode("utf-16-le")

    def test_version_strings(self):
        (blob,) = self.found[RT_VERSION]
        for key, expected in (("FileVersion", options.version),
                              ("ProductVersion", options.version),
                              ("InternalName", options.name),
                              ("OriginalFilename", options.name + ".exe"),
                              ("ProductName", "spwm_table")):
            with self.subTest(key=key):
                self.assertEqual(self.string_value(key), expected)
        # The notice as LICENSE words it, read here on its own.
        with open(options.license) as f:
            holder = re.search(r"^Copyright \(c\) (.+)$", f.read(), re.M).group(1)
        self.assertIn(("LegalCopyright\0").encode("utf-16-le"), blob)
        self.assertIn(("Copyright (c) %s. MIT License.\0" % holder)
                      .encode("utf-16-le"), blob)

    def test_manifest(self):
        (manifest,) = self.found[RT_MANIFEST]
        self.assertIn(b'<assemblyIdentity type="win32" name="%s"'
                      % options.name.encode(), manifest)
        self.assertIn(b'level="asInvoker"', manifest)
        # Windows 10 and 11, and Windows 7.
        self.assertIn(b"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", manifest)
        self.assertIn(b"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", manifest)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--name", required=True,
                        help="the program's name, without .exe")
    parser.add_argument("--version", required=True)
    parser.add_argument("--license", required=True, help="the LICENSE file")

    run_suite(parser)


if __name__ == "__main__":
    main()
