#!/usr/bin/env python3
"""What torvik-cli says of what happened, in the lab: a detail query that missed a reply, a scan in a
namespace without a network, an opener with no desktop to open on, an option given before the device, a
device that answers late, an inventory with a device that missed a reply, and every JSON document checked
against docs/json.md.

Run it: test_outcomes.py (one lab for all of it; the half-silent device costs three 20 s waits).
"""
import json
import shutil
import sys
import unittest

from json_docs import check_document, documented_fields
from lab_session import cli, main_with_lab_skip, run_lab


def device(name, mac, ip_address, **fields):
    return dict(name=name, mac=mac, ip_address=ip_address, **fields)


DISKS = [{"share_name": "public", "device_id": "sda1", "fs_type": "ext4", "total_size_mb": 3145728,
          "free_percent": 40}]
FULL = device("Full", "00:22:00:00:00:01", "198.18.1.10", firmware="1.0", ip_mode=1,
              subnet_mask="255.255.255.0", gateway="198.18.1.1", dns_primary="198.18.1.53",
              entries=[bytes(range(36)).hex()] * 20, disks=DISKS)
HALF = device("Half", "00:22:00:00:00:02", "198.18.1.20", firmware="2.0", disks=DISKS,
              misbehaviour={"silent": ["disk_info"]})
LATE = device("Late", "00:22:00:00:00:03", "198.18.2.30", misbehaviour={"delay_ms": {"search": 1500}})
FAR = device("Far", "00:22:00:00:00:04", "198.18.4.2", http_port=8080)

# A namespace of its own with no network: only lo, up, so that requests to 0.0.0.0 go through while every
# other request is refused (the system's answer to a machine whose network is down).
WITHOUT_NETWORK = ["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$0" "$@"']
# No desktop: no display, no desktop named, and a browser that fails (so that no text browser is tried).
WITHOUT_DISPLAY = ["env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "XDG_CURRENT_DESKTOP",
                   "-u", "DESKTOP_SESSION", "BROWSER=false"]


class OutcomesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        commands = {
            "scan": [cli(), "scan", "--json", "--explain", "--target", "198.18.4.2", "--no-config"],
            "scan_waiting": [cli(), "scan", "--json", "--wait", "3", "--no-config"],
            "scan_text": [cli(), "scan", "--explain", "--no-config"],
            "info_full": [cli(), "info", "full", "--json", "--no-config"],
            "info_half_json": [cli(), "info", "Half", "--json", "--no-config"],
            "info_half": [cli(), "info", "Half", "--no-config"],
            "details": [cli(), "scan", "--details", "--json", "--explain", "--target", "198.18.4.2", "--no-config"],
            "no_network_scan": WITHOUT_NETWORK + [cli(), "scan", "--no-config"],
            "no_network_explain": WITHOUT_NETWORK + [cli(), "scan", "--explain", "--no-config"],
            "no_network_json": WITHOUT_NETWORK + [cli(), "scan", "--json", "--explain", "--target", "198.18.4.2",
                                                  "--no-config"],
            "no_network_metrics": WITHOUT_NETWORK + [cli(), "metrics", "--no-config"],
            "no_network_info": WITHOUT_NETWORK + [cli(), "info", "0", "--no-config"],
            "no_network_details": WITHOUT_NETWORK + [cli(), "scan", "--details", "--csv", "--no-config"],
            "no_network_lo_down": ["unshare", "-n", cli(), "scan", "--no-config"],
            "open_without_display": WITHOUT_DISPLAY + [cli(), "open", "web", "Full", "--no-config"],
            "open_without_opener": ["env", "PATH=/nonexistent", cli(), "open", "web", "Full", "--no-config"],
            "target_before_device": [cli(), "open", "web", "--target", "198.18.4.2", "0", "--print", "--no-config"],
            "target_device_by_name": [cli(), "open", "web", "--target", "198.18.4.2", "FAR", "--print",
                                      "--no-config"],
            "watch": ["timeout", "-s", "TERM", "5", cli(), "watch", "--json", "--interval", "2", "--no-config"],
        }
        cls.names = list(commands)
        lab = run_lab({1: {"devices": [FULL, HALF]}, 2: {"devices": [LATE]}, 4: {"devices": [FAR]}},
                      list(commands.values()), routed=True)
        cls.results = dict(zip(cls.names, lab.results))
        cls.xdg_open_installed = shutil.which("xdg-open") is not None

    def result(self, name, status):
        result = self.results[name]
        self.assertEqual(result.status, status, f"{name}: {result.stderr.decode(errors='replace')}")
        return result

    def test_a_query_that_missed_a_reply_says_so_and_exits_with_5(self):
        details = self.result("info_half_json", 5).json()
        self.assertEqual((details["complete"], details["firmware_version"], details["disks"]), (False, "2.0", []))
        self.assertEqual(details["unanswered"], [{"request": "disk_info", "command": 20, "page": None}])
        text = self.result("info_half", 5)
        self.assertIn("Firmware Version: 2.0\n", text.text())
        self.assertIn("Disk Table: (no answer)\n", text.text())
        self.assertEqual(text.stderr.decode(), "torvik-cli: warning: the device did not answer the disk table; "
                                               "what it did answer is shown (exit code 5).\n")
        full = self.result("info_full", 0).json()
        self.assertEqual((full["complete"], full["unanswered"], full["name"]), (True, [], "Full"))

    def test_an_inventory_lists_every_device_as_info_does_and_exits_with_5_for_one_that_missed_a_reply(self):
        result = self.result("details", 5)
        self.assertEqual(result.stderr.decode(), "torvik-cli: warning: 1 of 3 devices did not answer every request; "
                                                 "what they did answer is listed (exit code 5).\n")
        devices = {device["name"]: device for device in result.json()["devices"]}
        self.assertEqual(sorted(devices), ["Far", "Full", "Half"])
        for name, info in (("Full", "info_full"), ("Half", "info_half_json")):
            want = dict(self.results[info].json())
            del want["schema_version"]
            self.assertEqual(devices[name], want, name)
        self.assertEqual((devices["Far"]["complete"], devices["Far"]["reached_via"], devices["Far"]["interface_slot"],
                          devices["Far"]["reply_from"]), (True, "unicast", None, "198.18.4.2"))

    def test_a_scan_without_a_network_is_a_failure_with_the_systems_words(self):
        for name in ("no_network_scan", "no_network_metrics", "no_network_info", "no_network_details",
                     "no_network_lo_down"):
            with self.subTest(name):
                result = self.result(name, 3)
                self.assertEqual(result.stdout, b"")
                self.assertRegex(result.stderr.decode(),
                                 r"^torvik-cli: Network communication failed with error \d+: \S.*\n$")
        self.assertIn("Network is unreachable", self.results["no_network_scan"].stderr.decode())

        explain = self.result("no_network_explain", 3).text()
        self.assertTrue(explain.startswith("No request could be sent: nothing was searched.\n"), explain)
        self.assertIn("not sent (error 101: Network is unreachable)", explain)
        self.assertIn("its request to 0.0.0.0 reaches no network", explain)
        self.assertNotIn("went out", explain)
        self.assertNotIn("No device found", explain)

        document = self.result("no_network_json", 3).json()
        self.assertEqual((document["devices"], document["explain"]["searched"]), ([], False))
        self.assertEqual(document["explain"]["slots"][0]["send_error"],
                         {"code": 101, "text": "Network is unreachable"})
        self.assertEqual(len(document["explain"]["hints"]), 1)

    def test_open_fails_with_the_openers_own_words(self):
        missing = self.result("open_without_opener", 4)
        self.assertEqual(missing.stderr.decode(), "torvik-cli: cannot start xdg-open: No such file or directory\n")
        if not self.xdg_open_installed:
            self.skipTest("xdg-open is not installed")
        result = self.result("open_without_display", 4)
        self.assertEqual(result.stderr.decode(), "torvik-cli: xdg-open exited with status 3: xdg-open: no method "
                                                 "available for opening 'http://198.18.1.10'\n")

    def test_an_option_never_takes_the_device(self):
        self.assertEqual(self.result("target_before_device", 0).text(), "http://198.18.1.10\n")
        self.assertEqual(self.result("target_device_by_name", 0).text(), "http://198.18.4.2:8080\n")

    def test_a_late_device_is_found_by_a_scan_that_listens_longer(self):
        quick = [d["name"] for d in self.result("scan", 0).json()["devices"]]
        waiting = [d["name"] for d in self.result("scan_waiting", 0).json()["devices"]]
        self.assertNotIn("Late", quick)
        self.assertIn("Late", waiting)
        self.assertEqual(self.results["scan"].json()["explain"]["listened_ms"] // 1000, 1)

    def test_explain_fits_100_columns(self):
        text = self.result("scan_text", 0).text()
        self.assertIn("\nWhy a device may be missing:\n", text)
        for line in text.splitlines():
            self.assertLessEqual(len(line), 100, line)
        print("\n" + text, file=sys.stderr)

    def test_every_json_document_is_as_docs_json_md_describes_it(self):
        sections = documented_fields()
        documents = [("scan --json", self.results[name].json())
                     for name in ("scan", "scan_waiting", "no_network_json")]
        documents += [("info --json", self.results[name].json()) for name in ("info_full", "info_half_json")]
        # scan --details --json: its own table for the devices, scan --json's for the rest.
        listing = sections["scan --json"]
        sections["scan --details --json"].update({field: listing[field] for field in listing
                                                  if field.split(".")[0].split("[")[0] != "devices"})
        documents.append(("scan --details --json", self.results["details"].json()))
        watch_lines = self.results["watch"].text().splitlines()
        self.assertTrue(watch_lines, self.results["watch"].stderr)
        documents += [("watch --json", json.loads(line)) for line in watch_lines]
        for section, document in documents:
            with self.subTest(section):
                self.assertEqual(document["schema_version"], 1)
                self.assertEqual(check_document(document, sections[section]), [])
        for device in self.results["scan"].json()["devices"]:
            self.assertEqual(device["interface_slot"] is None, device["reached_via"] == "unicast", device)


if __name__ == "__main__":
    main_with_lab_skip(sys.modules[__name__])
