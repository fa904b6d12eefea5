#!/usr/bin/env python3
"""scan --details against simulated devices in the lab: every device's details as JSON and as CSV, each
exactly its scenario's, the queries side by side (and one at a time with --parallel 1, as the devices'
request logs show).

Run: test_inventory.py (one class, one lab).
"""
import csv
import io
import sys
import unittest

from lab_session import cli, main_with_lab_skip, run_lab
from test_lab import OFFICE, device, entry_blocks, expected_details

DISK = {"share_name": "public", "device_id": "sda1", "fs_type": "ext4", "total_size_mb": 1048576,
        "free_percent": 90}

# Subnet 1, heard on slot 0: three devices that share the subnet's broadcasts.
CAFE = device("Caf\u00e9, \"A\"", "00:77:00:00:00:01", "198.18.1.10", firmware="1.0,beta", description="two\nlines",
              ip_mode=1, subnet_mask="255.255.255.0", gateway="198.18.1.1", entries=entry_blocks(25, 0x10),
              disks=[DISK, {"share_name": "back\"up", "device_id": "sdb1", "fs_type": "xfs", "total_size_mb": 4000,
                            "free_percent": 37}])
# Leaves its disk request unanswered: a 20 s wait that the others do not share.
MUTE = device("Mute", "00:77:00:00:00:02", "198.18.1.20", firmware="2.0", entries=entry_blocks(3, 0x20),
              disks=[DISK], misbehaviour={"silent": ["disk_info"]})
# Answers late, behind datagrams meant for no one.
SLOW = device("Slow", "00:77:00:00:00:03", "198.18.1.30", firmware="3.0", entries=entry_blocks(41, 0x30),
              misbehaviour={"delay_ms": {"basic_info": 300, "entry_page": 50}, "foreign_before": {"network_info": 3}})
# Subnet 3: no disks at all.
BARE = device("Bare", "00:77:00:00:00:04", "198.18.3.40", firmware="4.0")

SUBNETS = {CAFE["mac"]: 1, MUTE["mac"]: 1, SLOW["mac"]: 1, OFFICE["mac"]: 2, BARE["mac"]: 3}
SLOTS = {CAFE["mac"]: 0, MUTE["mac"]: 0, SLOW["mac"]: 0, OFFICE["mac"]: 2, BARE["mac"]: 3}
SCENARIO_DEVICES = [CAFE, MUTE, SLOW, OFFICE, BARE]
WARNING = ("torvik-cli: warning: 1 of 5 devices did not answer every request; what they did answer is listed "
           "(exit code 5).\n")


def expected(scenario_device):
    """The device as `info --json` gives it, without the document's schema_version."""
    mac = scenario_device["mac"]
    if scenario_device is MUTE:
        details = expected_details(scenario_device, SUBNETS[mac], unanswered=[("disk_info", 20, None)],
                                   interface_slot=SLOTS[mac], disks=[])
    else:
        details = expected_details(scenario_device, SUBNETS[mac], interface_slot=SLOTS[mac])
    del details["schema_version"]
    return details


def queries_at_once(requests):
    """The most detail queries with requests in the air at once, each query being the requests of one source
    port for one MAC (each query has a socket of its own): the span from its first request to its last is
    inside its life, so this never counts more than were in flight."""
    spans = {}
    for request in requests:
        if request["command"] == 0x1B:
            continue
        key = (request["source"], request["hex"][12:24])
        first, _ = spans.get(key, (request["time"], None))
        spans[key] = (first, request["time"])
    events = sorted([(first, 1) for first, _ in spans.values()] + [(last, -1) for _, last in spans.values()],
                    key=lambda event: (event[0], -event[1]))
    most = running = 0
    for _, step in events:
        running += step
        most = max(most, running)
    return most


def per_command(requests):
    """The requests of each command run, in order: each command starts with its scan's search requests."""
    runs = []
    for request in sorted(requests, key=lambda request: request["time"]):
        if request["command"] == 0x1B and (not runs or any(r["command"] != 0x1B for r in runs[-1])):
            runs.append([])
        if runs:
            runs[-1].append(request)
    return runs


class InventoryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lab = run_lab({1: {"devices": [CAFE, MUTE, SLOW]}, 2: {"devices": [OFFICE]}, 3: {"devices": [BARE]}},
                          [[cli(), "scan", "--details", "--json"],
                           [cli(), "scan", "--details", "--csv", "--parallel", "1"]])
        cls.json_run, cls.csv_run = cls.lab.results

    def test_json_gives_each_device_its_own_details_in_scan_order(self):
        self.assertEqual(self.json_run.status, 5, self.json_run.stderr)
        self.assertEqual(self.json_run.stderr.decode(), WARNING)
        document = self.json_run.json()
        self.assertEqual(list(document), ["schema_version", "devices", "broadcast_table", "destinations"])
        devices = document["devices"]
        self.assertEqual([item["mac"] for item in devices],
                         [CAFE["mac"], MUTE["mac"], SLOW["mac"], OFFICE["mac"], BARE["mac"]])
        for item, scenario_device in zip(devices, SCENARIO_DEVICES):
            self.assertEqual(item, expected(scenario_device), scenario_device["name"])

    def test_csv_has_a_line_per_disk_with_the_devices_fields(self):
        self.assertEqual(self.csv_run.status, 5, self.csv_run.stderr)
        self.assertEqual(self.csv_run.stderr.decode(), WARNING)
        text = self.csv_run.stdout.decode("utf-8")
        rows = list(csv.DictReader(io.StringIO(text, newline="")))
        self.assertTrue(text.endswith("\r\n"))
        self.assertNotIn("\n", text.replace("\r\n", "").replace("two\nlines", ""))
        by_mac = {}
        for row in rows:
            by_mac.setdefault(row["mac"], []).append(row)
        for index, scenario_device in enumerate(SCENARIO_DEVICES):
            want = expected(scenario_device)
            lines = by_mac[scenario_device["mac"]]
            self.assertEqual(len(lines), max(1, len(want["disks"])), scenario_device["name"])
            for line in lines:
                for field in ("name", "ip_address", "firmware_version", "description", "subnet_mask", "gateway",
                              "dns_primary", "dns_secondary", "info_text8", "info_text6", "protocol"):
                    self.assertEqual(line[field], want[field], field)
                for field in ("http_port", "interface_slot", "ip_mode", "info_flag", "info_code", "entry_count"):
                    self.assertEqual(int(line[field]), want[field], field)
                self.assertEqual(line["index"], str(index))
                self.assertEqual(line["reached_via"], "broadcast")
                self.assertEqual(line["query_complete"], "false" if scenario_device is MUTE else "true")
                self.assertEqual(line["unanswered"], "disk_info" if scenario_device is MUTE else "")
            disks = [{"share_name": line["share_name"], "device_id": line["device_id"], "fs_type": line["fs_type"],
                      "total_size_mb": int(line["total_size_mb"]), "free_percent": int(line["free_percent"])}
                     for line in lines if line["share_name"]]
            self.assertEqual(disks, [dict({"device_id": "", "fs_type": "", "total_size_mb": 0, "free_percent": 0},
                                          **disk) for disk in want["disks"]])

    def test_the_queries_run_side_by_side_within_their_bound(self):
        runs = [per_command(self.lab.requests[subnet]) for subnet in (1, 2, 3)]
        merged = [sum((subnet_runs[k] for subnet_runs in runs), []) for k in range(2)]
        self.assertGreaterEqual(queries_at_once(merged[0]), 2, "the mute device's wait is shared")
        self.assertEqual(queries_at_once(merged[1]), 1, "--parallel 1: one query at a time")


if __name__ == "__main__":
    main_with_lab_skip(sys.modules[__name__])
