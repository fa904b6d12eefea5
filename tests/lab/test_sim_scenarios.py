#!/usr/bin/env python3
"""torvik-sim's scenario reader: a bad file is refused with exit 2 and a message naming the file and the
field; a good one is read whole. Only --check runs here: nothing listens or sends."""
import json
import os
import subprocess
import tempfile
import unittest

SIM = os.environ["TORVIK_SIM"]
GOOD_DEVICE = {"name": "A", "mac": "00:11:22:33:44:55", "ip_address": "198.18.1.10"}


def check(scenario_text):
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as file:
        file.write(scenario_text)
    try:
        done = subprocess.run([SIM, "--check", file.name], capture_output=True, text=True, timeout=30)
        return done.returncode, done.stdout, done.stderr, file.name
    finally:
        os.unlink(file.name)


def with_device(**fields):
    return json.dumps({"devices": [dict(GOOD_DEVICE, **fields)]})


class ScenarioErrorsTest(unittest.TestCase):
    def test_bad_scenarios_name_the_file_and_the_field(self):
        cases = [
            ('{"devices": [', "not valid JSON"),
            (json.dumps({"devices": [{"name": "A"}]}), "devices[0].mac: missing"),
            (with_device(mac="00:11:22:33:44"), "devices[0].mac: expected six bytes"),
            (with_device(mac="00:11:22:33:44:zz"), "devices[0].mac: expected hex digits"),
            (with_device(name="N" * 33), "devices[0].name: longer than its 32-byte area"),
            (with_device(name="\u0100"), "devices[0].name: character beyond U+00FF"),
            (with_device(http_port=65536), "devices[0].http_port: must be"),
            (with_device(colour="red"), "devices[0].colour: unknown field"),
            (with_device(entries=["00" * 37]), "devices[0].entries[0]: more than 36 bytes"),
            (with_device(disks=[{"share_name": "s"}] * 15), "devices[0].disks: expected a list of at most 14"),
            (with_device(pages=[["00"], ["00"] * 29]), "devices[0].pages[1]: expected a list of at most 28"),
            (with_device(misbehaviour={"silent": ["disk_info", 7]}), "devices[0].misbehaviour.silent[1]: expected a command name"),
            (with_device(misbehaviour={"late_pages": "all"}), "devices[0].misbehaviour.late_pages: expected true or a list"),
            (with_device(misbehaviour={"delay_ms": {"basic": 5}}), "devices[0].misbehaviour.delay_ms.basic: unknown command"),
            (with_device(misbehaviour={"overrides": {"search": [{"offset": 1024, "hex": "00"}]}}),
             "devices[0].misbehaviour.overrides.search[0].offset"),
            (with_device(misbehaviour={"flood": {"kind": "hail"}}), "devices[0].misbehaviour.flood.kind"),
            (with_device(by_destination={"198.18.1": {}}), "devices[0].by_destination.198.18.1: expected a dotted-quad"),
            (json.dumps({"generate": {"count": -1}}), "generate.count: must be between"),
        ]
        for text, expected in cases:
            with self.subTest(expected=expected):
                status, _, stderr, path = check(text)
                self.assertEqual(status, 2)
                self.assertIn(f"{path}: {expected}" if "JSON" not in expected else path, stderr)
                self.assertIn(expected, stderr)

    def test_missing_file_and_usage(self):
        done = subprocess.run([SIM, "/nonexistent/scenario.json"], capture_output=True, text=True, timeout=30)
        self.assertEqual((done.returncode, done.stderr.strip()), (2, "torvik-sim: /nonexistent/scenario.json: cannot be read"))
        done = subprocess.run([SIM], capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 2)

    def test_good_scenarios_are_read_whole(self):
        full = with_device(firmware="1.0", entries=["ab" * 36] * 3, disks=[{"share_name": "s", "total_size_mb": 4294967295}],
                           misbehaviour={"silent": ["disk_info"], "late_pages": True, "truncate": {"search": 20}})
        self.assertEqual(check(full)[:2], (0, "1 devices\n"))
        generated = json.dumps({"devices": [GOOD_DEVICE], "generate": {"count": 2000, "device": {"entry_count": 45}}})
        self.assertEqual(check(generated)[:2], (0, "2001 devices\n"))


if __name__ == "__main__":
    unittest.main()
