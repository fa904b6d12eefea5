#!/usr/bin/env python3
"""Reach and explain in the lab: a device behind a router that no broadcast reaches, a device behind the
host's sixth interface, what --explain says of a scan, and a detail query that no device can hold.

Run one class: test_reach.py ReachTest.
"""
import sys
import time
import unittest

from lab_session import cli, main_with_lab_skip, run_lab

FAR_MAC = "00:11:22:44:00:04"
SIXTH_MAC = "00:11:22:44:00:06"


def device(name, mac, ip_address, **fields):
    return dict(name=name, mac=mac, ip_address=ip_address, **fields)


class ReachTest(unittest.TestCase):
    """The routed subnet 4 (198.18.4.0/24 behind a router) and two extra host interfaces (h5, h6)."""

    @classmethod
    def setUpClass(cls):
        far = device("Far", FAR_MAC, "198.18.4.2", firmware="far-fw", http_port=8080,
                     disks=[{"share_name": "remote", "device_id": "sdb1", "fs_type": "ext4",
                             "total_size_mb": 500, "free_percent": 40}])
        near = device("Near", "00:11:22:44:00:01", "198.18.1.2")
        sixth = device("Sixth", SIXTH_MAC, "198.18.6.2")
        start = time.monotonic()
        cls.lab = run_lab(
            {1: {"devices": [near]}, 4: {"devices": [far]}, 6: {"devices": [sixth]}},
            [
                [cli(), "scan", "--json", "--explain", "--no-config"],
                [cli(), "scan", "--json", "--target", "198.18.4.0/24", "--no-config"],
                [cli(), "info", FAR_MAC, "--json", "--target", "198.18.4.2", "--no-config"],
                [cli(), "open", "web", "Far", "--print", "--target", "198.18.4.2", "--no-config"],
                [cli(), "scan", "--json", "--explain", "--interface", "h6", "--no-config"],
                [cli(), "scan", "--interface", "nosuch0", "--no-config"],
                [cli(), "wake", FAR_MAC, "--target", "198.18.4.0/24", "--no-config"],
                [cli(), "scan", "--json", "--explain", "--target", "198.18.16.0/20", "--no-config"],
                [cli(), "scan", "--json", "--no-config"],
                [cli(), "scan", "--explain", "--no-config"],
            ],
            extra_interfaces=2,
        )
        cls.lab_seconds = time.monotonic() - start
        (cls.plain, cls.targeted, cls.far_info, cls.far_open, cls.chosen, cls.unknown, cls.wake, cls.block,
         cls.baseline, cls.explained) = cls.lab.results

    def test_a_plain_scan_misses_the_routed_device_and_explain_says_what_each_slot_did(self):
        self.assertEqual(self.plain.status, 0, self.plain.stderr)
        document = self.plain.json()
        self.assertEqual([d["name"] for d in document["devices"]], ["Near"])
        self.assertEqual(document["devices"][0]["reached_via"], "broadcast")
        explain = document["explain"]
        slots = explain["slots"]
        self.assertEqual(len(slots), 5)
        # Row 0 is lo; slot 0 sends the limited broadcast, which leaves on h1 and reaches Near.
        self.assertEqual(slots[0]["destination"], "255.255.255.255")
        self.assertEqual((slots[0]["accepted"], slots[0]["new_devices"]), (1, 1))
        self.assertEqual(slots[1]["interface"]["name"], "h1")
        self.assertEqual((slots[1]["destination"], slots[1]["accepted"], slots[1]["duplicates"]),
                         ("198.18.1.255", 1, 1))
        for slot in slots:
            self.assertEqual(slot["datagrams"], slot["accepted"] + sum(slot["rejected"].values()))
            self.assertEqual(slot["accepted"], slot["new_devices"] + slot["duplicates"])
        self.assertEqual([row["name"] for row in explain["not_probed"]], ["h5", "h6"])
        self.assertTrue(explain["hints"], "rows were not probed: a hint says which option helps")
        self.assertIn("--interface h5 --interface h6", " ".join(explain["hints"]))

    def test_explain_text_names_the_interfaces_and_the_option_for_the_rows_beyond_the_fifth(self):
        self.assertEqual(self.explained.status, 0, self.explained.stderr)
        text = self.explained.text()
        self.assertIn("  slot 1: h1 198.18.1.1/24 -> 198.18.1.255\n", text)
        self.assertIn("  not probed: h6 198.18.6.1/24: beyond the fifth row", text)
        hints = text.partition("Why a device may be missing:\n")[2]
        self.assertIn("h5 198.18.5.1/24 and h6 198.18.6.1/24", " ".join(hints.split()))
        self.assertIn("--interface h5 --interface h6", " ".join(hints.split()))
        for line in text.splitlines():
            self.assertLessEqual(len(line), 100, line)
        print("\n" + text, file=sys.stderr)

    def test_a_target_finds_the_routed_device_after_the_broadcast_ones(self):
        self.assertEqual(self.targeted.status, 0, self.targeted.stderr)
        devices = self.targeted.json()["devices"]
        self.assertEqual([d["name"] for d in devices], ["Near", "Far"])
        self.assertEqual(devices[0]["reached_via"], "broadcast")
        self.assertEqual(devices[0]["reply_from"], "198.18.1.2")
        self.assertEqual(devices[1]["reached_via"], "unicast")
        self.assertEqual(devices[1]["reply_from"], "198.18.4.2")
        self.assertIsNone(devices[1]["interface_slot"])

    def test_a_unicast_device_is_queried_and_opened_at_its_reply_address(self):
        self.assertEqual(self.far_info.status, 0, self.far_info.stderr)
        details = self.far_info.json()
        self.assertEqual(details["firmware_version"], "far-fw")
        self.assertEqual([d["share_name"] for d in details["disks"]], ["remote"])
        self.assertEqual(details["reached_via"], "unicast")
        far_requests = [r for r in self.lab.requests[4] if r["command"] != 0x1B]
        self.assertTrue(far_requests)
        self.assertTrue(all(r["destination"] == "198.18.4.2" for r in far_requests))
        self.assertEqual(self.far_open.status, 0, self.far_open.stderr)
        self.assertEqual(self.far_open.text(), "http://198.18.4.2:8080\n")

    def test_a_chosen_interface_takes_slot_one(self):
        self.assertEqual(self.chosen.status, 0, self.chosen.stderr)
        document = self.chosen.json()
        sixth = [d for d in document["devices"] if d["mac"] == SIXTH_MAC]
        self.assertEqual(len(sixth), 1)
        self.assertEqual(sixth[0]["interface_slot"], 1)
        self.assertEqual(document["broadcast_table"][1], "198.18.6.255")
        self.assertEqual(document["explain"]["slots"][1]["interface"]["name"], "h6")
        self.assertIn("h1", [row["name"] for row in document["explain"]["not_probed"]])
        self.assertEqual(self.unknown.status, 2)
        self.assertIn("interface nosuch0: no such interface", self.unknown.stderr.decode())
        self.assertIn("h6  198.18.6.1", self.unknown.stderr.decode())

    def test_wake_sends_where_a_scan_would_look(self):
        self.assertEqual(self.wake.status, 0, self.wake.stderr)
        text = self.wake.text()
        for destination in ("255.255.255.255", "198.18.1.255", "198.18.4.255"):
            self.assertIn(f"to {destination}:9: sent", text)

    def test_every_request_to_a_routed_slash_20_leaves_and_a_reply_from_elsewhere_is_not_taken(self):
        # The device asked at 198.18.16.2 answers from its first address, 198.18.4.2, outside the block:
        # a reply from an address no request went to is listed nowhere, and explain counts it.
        self.assertEqual(self.block.status, 0, self.block.stderr)
        document = self.block.json()
        self.assertEqual([d["name"] for d in document["devices"]], ["Near"])
        target = document["explain"]["targets"][0]
        self.assertEqual((target["target"], target["addresses"]), ("198.18.16.0/20", 4094))
        self.assertEqual((target["sent"], target["send_errors"]), (4094, 0))
        self.assertEqual((target["datagrams"], target["accepted"]), (0, 0))
        self.assertEqual(document["explain"]["unicast_rejected"], {"foreign_sender": 1})
        self.assertIn("outside every target", " ".join(document["explain"]["hints"]))
        print(f"\n/20 target scan {self.block.seconds:.2f} s, plain scan {self.baseline.seconds:.2f} s",
              file=sys.stderr)


class WholeQueryBoundTest(unittest.TestCase):
    """A device that reports 65,535 entries and answers no page, and one that trickles foreign datagrams on
    every page request: the query stops after two unanswered pages and still gets the disks."""

    @classmethod
    def setUpClass(cls):
        disks = [{"share_name": "data", "device_id": "md0", "fs_type": "ext4", "total_size_mb": 100,
                  "free_percent": 50}]
        cls.lab = run_lab(
            {
                2: {"devices": [device("Silent pages", "00:11:22:55:00:02", "198.18.2.2", entry_count=65535,
                                       disks=disks, misbehaviour={"silent": ["entry_page"]})]},
                3: {"devices": [device("Trickle", "00:11:22:55:00:03", "198.18.3.2", entry_count=65535,
                                       disks=disks,
                                       misbehaviour={"silent": ["entry_page"],
                                                     "flood": {"kind": "foreign", "on": "entry_page", "rate": 5,
                                                               "count": 1000, "duration_ms": 60000}})]},
            },
            [[cli(), "info", "Silent pages", "--json"], [cli(), "info", "Trickle", "--json"]],
            timeout_s=200,
        )

    def test_each_query_ends_well_within_two_minutes_with_the_disks(self):
        for result in self.lab.results:
            with self.subTest(result.argv[2]):
                self.assertEqual(result.status, 5, result.stderr)  # the pages went unanswered
                self.assertLess(result.seconds, 100)
                details = result.json()
                self.assertEqual(details["entry_count"], 65535)
                self.assertEqual(details["entries"], [])
                self.assertEqual([d["share_name"] for d in details["disks"]], ["data"])
        for subnet in (2, 3):
            pages = [r for r in self.lab.requests[subnet] if r["command"] == 0x21]
            self.assertEqual(len(pages), 2, f"subnet {subnet}: paging stops after two unanswered pages")


if __name__ == "__main__":
    main_with_lab_skip(sys.modules[__name__])
