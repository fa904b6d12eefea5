#!/usr/bin/env python3
"""The resource check must notice a wrong resource: each case breaks one fact in a copy of a good
executable and expects the check to fail naming it.

    check_resources_test.py GOOD_EXE
"""

import contextlib
import io
import os
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_resources  # noqa: E402

GOOD_EXE = None


def utf16(text):
    return text.encode("utf-16-le")


def only(data, pattern):
    at = data.find(pattern)
    if at < 0 or data.find(pattern, at + 1) >= 0:
        raise AssertionError(f"{pattern!r} is not in the executable exactly once")
    return at


def make_hidden_button_visible(data):
    # A control's style lies 20 bytes before its text (style, x, y, cx, cy, id, class ordinal).
    at = only(data, utf16("Setup Wizard\0")) - 20
    style = struct.unpack_from("<I", data, at)[0]
    struct.pack_into("<I", data, at, style | check_resources.WS_VISIBLE)


def replace(old, new):
    def mutate(data):
        assert len(old) == len(new)
        at = only(data, old)
        data[at : at + len(old)] = new

    return mutate


# The key of the version block's Translation entry, up to its value.
TRANSLATION = utf16("Translation\0") + b"\0\0"
# What follows the About box's caption: 9 points, weight 0, not italic, character set 1, "arial".
ABOUT_FONT = struct.pack("<HHBB", 9, 0, 0, 1) + utf16("arial")


def make_background_32_bit(data):
    at = only(data, struct.pack("<Iii", 40, 780, 600))
    struct.pack_into("<H", data, at + 14, 32)


def cut_in_half(data):
    del data[len(data) // 2 :]


class CheckNoticesFaults(unittest.TestCase):
    CASES = [
        ("hidden button shown", make_hidden_button_visible,
         "dialog 102 control #23 (1007, 'Setup Wizard') style"),
        ("socket failure text", replace(utf16("Socket init failed"), utf16("Socket init faiLed")),
         "string table"),
        ("About box caption", replace(utf16("About\0") + ABOUT_FONT, utf16("Abort\0") + ABOUT_FONT),
         "dialog 100 caption"),
        ("translation", replace(TRANSLATION + struct.pack("<HH", 0x0804, 1200),
                                TRANSLATION + struct.pack("<HH", 0x0409, 1200)), "Translation"),
        ("elevation", replace(b'level="asInvoker"', b'level="asInvokes"'), "manifest execution level"),
        ("background depth", make_background_32_bit, "bitmap 145 format"),
        ("truncated file", cut_in_half, "unreadable"),
    ]  # fmt: skip

    def test_each_fault_is_reported(self):
        with open(GOOD_EXE, "rb") as f:
            good = f.read()
        with tempfile.TemporaryDirectory() as work:
            for name, mutate, expected in self.CASES:
                with self.subTest(name):
                    data = bytearray(good)
                    mutate(data)
                    path = os.path.join(work, "broken.exe")
                    with open(path, "wb") as f:
                        f.write(data)
                    report = io.StringIO()
                    with contextlib.redirect_stdout(report):
                        passed = check_resources.check(path)
                    self.assertFalse(passed, report.getvalue())
                    self.assertIn(expected, report.getvalue())


if __name__ == "__main__":
    GOOD_EXE = sys.argv.pop(1)
    unittest.main()
