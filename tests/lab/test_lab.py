#!/usr/bin/env python3
"""torvik-cli against simulated devices in the lab: real sockets, real broadcasts, three subnets.

Each class brings up one lab (tools/lab run) with its scenarios, runs its commands there, and checks what
the command line printed and what the devices received. Run one class: test_lab.py ScanTest.
"""
import ipaddress
import re
import sys
import unittest

from lab_session import cli, main_with_lab_skip, run_lab

ESC = b"\x1b"


def device(name, mac, ip_address, **fields):
    return dict(name=name, mac=mac, ip_address=ip_address, **fields)


def entry_blocks(count, tag):
    """`count` distinct 36-byte entries as hex; `tag` tells one device's from another's."""
    return [bytes((tag + i + j) & 0xFF for j in range(36)).hex() for i in range(count)]


def management_requests(requests):
    return [request for request in requests if request["command"] != 0x1B]


class ScanTest(unittest.TestCase):
    """The scan across three subnets: slots, the broadcast table, one item per MAC."""

    @classmethod
    def setUpClass(cls):
        limited = {"255.255.255.255": {"name": "Alpha (limited)", "ip_address": "198.18.1.11", "http_port": 8001}}
        cls.lab = run_lab(
            {
                1: {"devices": [
                    device("Alpha", "00:11:22:33:44:01", "198.18.1.10", by_destination=limited),
                    device("Twin", "00:11:22:33:44:02", "198.18.1.20"),
                    device("Impostor", "00:11:22:33:44:03", "198.18.1.30", signature="0102"),
                ]},
                2: {"devices": [device("Twin", "00:11:22:33:44:05", "198.18.2.20", http_port=8080)]},
                3: {"devices": [
                    device("G" * 32, "00:11:22:33:44:31", "198.18.3.30"),
                    # Cut inside the name: what did not arrive reads as zero, nothing else.
                    device("Shorty-name-long", "00:11:22:33:44:32", "198.18.3.31", http_port=8080,
                           misbehaviour={"truncate": {"search": 24}}),
                    # 27 big-endian: no search reply.
                    device("Reversed", "00:11:22:33:44:33", "198.18.3.32",
                           misbehaviour={"overrides": {"search": [{"offset": 0, "hex": "001b"}]}}),
                ]},
            },
            [[cli(), "scan", "--json"], [cli(), "scan"], ["ip", "-4", "-o", "addr", "show"]],
        )
        cls.scan_json, cls.scan_text, cls.addresses = cls.lab.results

    def test_devices_listed_once_in_slot_order_with_the_first_slots_values(self):
        self.assertEqual(self.scan_json.status, 0, self.scan_json.stderr)
        self.assertEqual(self.scan_json.json()["devices"], [
            # Subnet 1 answers slot 0 (255.255.255.255 leaves on h1) before slot 1: slot 0's reply is kept.
            {"index": 0, "name": "Alpha (limited)", "mac": "00:11:22:33:44:01", "ip_address": "198.18.1.11",
             "http_port": 8001, "interface_slot": 0, "reached_via": "broadcast", "reply_from": "198.18.1.2"},
            {"index": 1, "name": "Twin", "mac": "00:11:22:33:44:02", "ip_address": "198.18.1.20",
             "http_port": 80, "interface_slot": 0, "reached_via": "broadcast", "reply_from": "198.18.1.2"},
            # Same name, a MAC that differs in its last byte only: another device.
            {"index": 2, "name": "Twin", "mac": "00:11:22:33:44:05", "ip_address": "198.18.2.20",
             "http_port": 8080, "interface_slot": 2, "reached_via": "broadcast", "reply_from": "198.18.2.2"},
            {"index": 3, "name": "G" * 32, "mac": "00:11:22:33:44:31", "ip_address": "198.18.3.30",
             "http_port": 80, "interface_slot": 3, "reached_via": "broadcast", "reply_from": "198.18.3.2"},
            {"index": 4, "name": "Shorty-n", "mac": "00:11:22:33:44:32", "ip_address": "", "http_port": 0,
             "interface_slot": 3, "reached_via": "broadcast", "reply_from": "198.18.3.2"},
        ])
        self.assertEqual(self.scan_json.json()["schema_version"], 1)

    def test_broadcast_table_follows_the_hosts_address_table(self):
        expected = []
        for line in self.addresses.text().splitlines()[:5]:
            interface = ipaddress.IPv4Interface(re.search(r"inet (\S+)", line).group(1))
            network = interface.network
            has_broadcast = " brd " in line
            expected.append(str(network.broadcast_address if has_broadcast else network.network_address))
        expected += ["0.0.0.0"] * (5 - len(expected))
        self.assertEqual(self.scan_json.json()["broadcast_table"], expected)
        self.assertEqual(expected[1:4], ["198.18.1.255", "198.18.2.255", "198.18.3.255"])
        # Slot 0 keeps its row's entry in the table, but its request goes to the limited broadcast.
        self.assertEqual(self.scan_json.json()["destinations"], ["255.255.255.255"] + expected[1:])

    def test_search_requests_reach_each_subnet_by_its_slots(self):
        destinations = {subnet: {r["destination"] for r in requests} for subnet, requests in self.lab.requests.items()}
        self.assertEqual(destinations, {1: {"255.255.255.255", "198.18.1.255"}, 2: {"198.18.2.255"},
                                        3: {"198.18.3.255"}})
        for requests in self.lab.requests.values():
            self.assertTrue(all(r["hex"] == "1b" + "00" * 11 for r in requests), requests)

    def test_text_lists_each_device_on_one_line(self):
        self.assertEqual(self.scan_text.status, 0, self.scan_text.stderr)
        lines = self.scan_text.text().splitlines()
        for mac, name, address, port, slot in [("00:11:22:33:44:01", "Alpha (limited)", "198.18.1.11", "8001", "0"),
                                               ("00:11:22:33:44:05", "Twin", "198.18.2.20", "8080", "2")]:
            line = next(line for line in lines if mac in line)
            for value in (name, address, port, slot):
                self.assertIn(value, line)
        self.assertFalse(any("Impostor" in line for line in lines))


OFFICE = device(
    "Office", "00:1a:2b:3c:4d:5e", "198.18.2.40",
    # The search reply names another address than the network configuration, which replaces it.
    by_destination={"198.18.2.255": {"ip_address": "198.18.2.99"}},
    firmware="V2.07.0815-build", description="D" * 60 + "tail", info_flag=1, info_text8="ABCDEFGH",
    info_text6="xyz123", info_code=200, ip_mode=1, subnet_mask="255.255.255.0", gateway="198.18.2.1",
    dns_primary="198.18.2.53", dns_secondary="198.18.2.154", entries=entry_blocks(45, 0x40),
    disks=[
        {"share_name": "public", "device_id": "sda1", "fs_type": "ext4", "total_size_mb": 1048576,
         "free_percent": 37},
        {"share_name": "S" * 36, "device_id": "WD-0123456789ABC", "fs_type": "xfs", "total_size_mb": 4294967295,
         "free_percent": 90},
        {"share_name": "backup", "device_id": "usb-0", "fs_type": "vfat", "total_size_mb": 0, "free_percent": 0},
    ],
)


def expected_details(scenario_device, subnet, unanswered=(), **changes):
    """The info JSON that the command line owes for a device of a scenario on `subnet` (its simulator
    answers from 198.18.<subnet>.2), whose query left `unanswered` requests without a reply."""
    details = {
        "schema_version": 1, "complete": not unanswered,
        "unanswered": [{"request": request, "command": command, "page": page} for request, command, page in unanswered],
        "name": scenario_device["name"], "mac": scenario_device["mac"],
        "ip_address": scenario_device["ip_address"], "http_port": scenario_device.get("http_port", 80),
        "reached_via": "broadcast", "reply_from": f"198.18.{subnet}.2",
        "signature": scenario_device.get("signature", "0101"), "firmware_version": scenario_device.get("firmware", ""),
        "description": scenario_device.get("description", ""), "ip_mode": scenario_device.get("ip_mode", 0),
        "protocol": {0: "Static ip", 1: "DHCP"}.get(scenario_device.get("ip_mode", 0), ""),
        "subnet_mask": scenario_device.get("subnet_mask", ""), "gateway": scenario_device.get("gateway", ""),
        "dns_primary": scenario_device.get("dns_primary", ""), "dns_secondary": scenario_device.get("dns_secondary", ""),
        "info_flag": scenario_device.get("info_flag", 0), "info_text8": scenario_device.get("info_text8", ""),
        "info_text6": scenario_device.get("info_text6", ""), "info_code": scenario_device.get("info_code", 0),
        "entry_count": len(scenario_device.get("entries", [])), "entries": scenario_device.get("entries", []),
        "disks": scenario_device.get("disks", []),
    }
    details.update(changes)
    return details


class InfoTest(unittest.TestCase):
    """The detail query of a device with three entry pages and three disks, on the second subnet."""

    @classmethod
    def setUpClass(cls):
        cls.lab = run_lab({2: {"devices": [OFFICE]}}, [
            [cli(), "info", "Office", "--json"],
            [cli(), "info", "00-1A-2B-3C-4D-5E", "--json"],
            [cli(), "info", "0"],
            [cli(), "info", "Nobody"],
            [cli(), "info", "1"],
        ])

    def test_json_matches_the_device(self):
        for result in self.lab.results[:2]:
            self.assertEqual(result.status, 0, result.stderr)
            self.assertEqual(result.json(), expected_details(OFFICE, 2, interface_slot=2))

    def test_requests_go_to_the_slots_broadcast_address_in_order(self):
        queries = management_requests(self.lab.requests[2])
        first_query = queries[:7]
        self.assertEqual([(r["command"], r["hex"][24:]) for r in first_query],
                         [(0x10, ""), (0x12, ""), (0x20, ""), (0x21, "00"), (0x21, "01"), (0x21, "02"), (0x14, "")])
        for request in first_query:
            self.assertEqual(request["destination"], "198.18.2.255")
            self.assertEqual(request["hex"][12:24], "001a2b3c4d5e")

    def test_text_shows_the_pane_and_the_disk_table(self):
        text = self.lab.results[2]
        self.assertEqual(text.status, 0, text.stderr)
        lines = text.text().splitlines()
        for expected in ["Firmware Version: V2.07.0815-build", "MAC Address: 00:1a:2b:3c:4d:5e",
                         "IP Address: 198.18.2.40", "Protocol: DHCP"]:
            self.assertIn(expected, lines)
        header = next(line for line in lines if line.startswith("Share Name"))
        self.assertEqual(header.split(), ["Share", "Name", "Device", "ID", "FS", "Type", "Total", "Size", "(MB)",
                                          "Total", "Size", "Free", "Space"])
        self.assertTrue(any(line.split() == ["public", "sda1", "ext4", "1048576", "1.0", "TB", "37%"] for line in lines))
        self.assertTrue(any(line.split() == ["S" * 36, "WD-0123456789ABC", "xfs", "4294967295", "4.0", "PB", "90%"]
                            for line in lines))
        for expected in ["Name: Office", "HTTP Port: 80", "Subnet Mask: 255.255.255.0", "Gateway: 198.18.2.1",
                         "DNS Servers: 198.18.2.53, 198.18.2.154", "Entry Count: 45"]:
            self.assertIn(expected, lines)

    def test_unknown_device_exits_1(self):
        for result in self.lab.results[3:]:
            self.assertEqual(result.status, 1, result.argv)


class ReplyFaultsTest(unittest.TestCase):
    """Replies that come late, behind foreign datagrams, cut short or claiming more than they carry."""

    CHATTY = device("Chatty", "00:0c:00:00:00:01", "198.18.1.50", firmware="1.0", description="chatty",
                    entries=entry_blocks(25, 0x10), disks=[{"share_name": "a", "device_id": "b", "fs_type": "ext4",
                                                          "total_size_mb": 10, "free_percent": 5}],
                    misbehaviour={"foreign_before": {"basic_info": 3, "network_info": 3, "entry_count": 3,
                                                     "entry_page": 3, "disk_info": 3},
                                  "delay_ms": {"basic_info": 300, "disk_info": 150}})
    # Bytes 33-64 of the basic reply are never read: filled here, they would show through a network reply
    # cut to 20 bytes if a decoder read what an earlier reply left in its buffer.
    SHORT = device("Short", "00:0c:00:00:00:02", "198.18.3.60", firmware="2.0", description="short",
                   ip_mode=1, subnet_mask="255.255.255.0", gateway="198.18.3.1", dns_primary="198.18.3.53",
                   entries=entry_blocks(25, 0x80),
                   disks=[{"share_name": "one", "fs_type": "ext4"}, {"share_name": "two", "fs_type": "xfs"}],
                   misbehaviour={"overrides": {"basic_info": [{"offset": 33, "hex": "58" * 32}],
                                               "entry_page": [{"offset": 13, "hex": "1c"}]},
                                 "truncate": {"network_info": 20}, "disk_count": 5})
    CUT = device("Cut", "00:0c:00:00:00:03", "198.18.3.70", firmware="F" * 16, info_flag=7, description="gone",
                 info_text8="12345678", info_code=9,
                 disks=[{"share_name": "kept", "fs_type": "ext4"}, {"share_name": "lost", "fs_type": "ext4"}],
                 misbehaviour={"truncate": {"basic_info": 40, "disk_info": 13 + 68 + 30}})

    @classmethod
    def setUpClass(cls):
        cls.lab = run_lab({1: {"devices": [cls.CHATTY]}, 3: {"devices": [cls.SHORT, cls.CUT]}}, [
            [cli(), "info", "Chatty", "--json"],
            [cli(), "info", "Short", "--json"],
            [cli(), "info", "Cut", "--json"],
        ])

    def details(self, index):
        result = self.lab.results[index]
        self.assertEqual(result.status, 0, result.stderr)
        return result.json()

    def test_late_replies_behind_foreign_datagrams_are_read_whole(self):
        self.assertEqual(self.details(0), expected_details(self.CHATTY, 1, interface_slot=0))

    def test_short_replies_read_missing_bytes_as_zero_and_counts_are_clamped(self):
        disk = {"device_id": "", "total_size_mb": 0, "free_percent": 0}
        self.assertEqual(self.details(1), expected_details(
            self.SHORT, 3, interface_slot=3, ip_address="198.18.", subnet_mask="", gateway="", dns_primary="",
            disks=[dict(disk, share_name="one", fs_type="ext4"), dict(disk, share_name="two", fs_type="xfs")]))

    def test_a_reply_cut_inside_a_field_keeps_what_arrived(self):
        details = self.details(2)
        self.assertEqual((details["firmware_version"], details["info_flag"]), ("F" * 16, 7))
        self.assertEqual((details["description"], details["info_text8"], details["info_code"]), ("", "", 0))
        self.assertEqual([disk["share_name"] for disk in details["disks"]], ["kept"])


class LatePageTest(unittest.TestCase):
    """A page reply held back until the next page is asked for (costs one 20 s wait)."""

    LAGGING = device("Lagging", "00:0d:00:00:00:01", "198.18.1.80", firmware="3.0", entries=entry_blocks(45, 0),
                     disks=[{"share_name": "after", "fs_type": "ext4"}], misbehaviour={"late_pages": [0]})

    @classmethod
    def setUpClass(cls):
        cls.lab = run_lab({1: {"devices": [cls.LAGGING]}}, [[cli(), "info", "Lagging", "--json"]])

    def test_a_late_page_is_stored_nowhere(self):
        result = self.lab.results[0]
        self.assertEqual(result.status, 5, result.stderr)  # pages 0 and 1 count as unanswered
        details = result.json()
        self.assertEqual([(r["request"], r["page"]) for r in details["unanswered"]],
                         [("entry_page", 0), ("entry_page", 1), ("entry_page", 2)])
        # Page 0 arrives during the wait for page 1 and page 1 during the wait for page 2: neither is kept.
        self.assertEqual((details["entry_count"], details["entries"]), (45, []))
        self.assertEqual([disk["share_name"] for disk in details["disks"]], ["after"])
        pages = [r["hex"][24:] for r in management_requests(self.lab.requests[1]) if r["command"] == 0x21]
        self.assertEqual(pages, ["00", "01", "02"])


class SilentCommandTest(unittest.TestCase):
    """A device that never answers one request (costs one 20 s wait)."""

    MUTE = device("Mute", "00:0e:00:00:00:01", "198.18.2.90", firmware="4.0", ip_mode=2, entries=entry_blocks(3, 0),
                  disks=[{"share_name": "unseen"}], misbehaviour={"silent": ["disk_info"]})

    @classmethod
    def setUpClass(cls):
        cls.lab = run_lab({2: {"devices": [cls.MUTE]}}, [[cli(), "info", "Mute", "--json"]])

    def test_the_other_replies_are_shown_and_the_disk_table_is_empty(self):
        result = self.lab.results[0]
        self.assertEqual(result.status, 5, result.stderr)
        self.assertEqual(result.json(), expected_details(self.MUTE, 2, [("disk_info", 20, None)], interface_slot=2,
                                                         protocol="", disks=[]))


class FloodTest(unittest.TestCase):
    """Streams of datagrams hold neither the scan nor a query beyond their bounds."""

    STEADY = device("Steady", "00:0f:00:00:00:01", "198.18.1.100")
    FLOODER = device("Flooder", "00:0f:00:00:00:02", "198.18.1.101",
                     misbehaviour={"flood": {"kind": "search", "on": "search", "rate": 20000, "count": 1000000,
                                             "duration_ms": 20000}})
    # Silent on the basic information while foreign datagrams keep coming: only the query's bound ends the wait.
    PELTED = device("Pelted", "00:0f:00:00:00:03", "198.18.2.102", firmware="never", ip_mode=1,
                    subnet_mask="255.255.255.0", gateway="198.18.2.1",
                    misbehaviour={"silent": ["basic_info"],
                                  "flood": {"kind": "foreign", "on": "basic_info", "rate": 2000, "count": 1000000,
                                            "duration_ms": 60000}})
    JUNK = device("Junk", "00:0f:00:00:00:04", "198.18.3.103",
                  misbehaviour={"flood": {"kind": "junk", "on": "search", "rate": 20000, "count": 1000000,
                                          "duration_ms": 20000}})

    @classmethod
    def setUpClass(cls):
        cls.lab = run_lab({1: {"devices": [cls.STEADY, cls.FLOODER]}, 2: {"devices": [cls.PELTED]},
                           3: {"devices": [cls.JUNK]}},
                          [[cli(), "scan", "--json"], [cli(), "info", "Pelted", "--json"]])

    def test_the_scan_ends_within_its_bound_and_lists_the_real_devices(self):
        scan = self.lab.results[0]
        self.assertEqual(scan.status, 0, scan.stderr)
        # The collection bound, plus start-up, listing and a margin for a loaded machine; the floods last 20 s,
        # so a scan that ignored its bound would still be far past this.
        self.assertLess(scan.seconds, 5 + 6)
        names = {d["name"]: d for d in scan.json()["devices"]}
        for name in ("Steady", "Flooder", "Pelted", "Junk"):
            self.assertIn(name, names)
        self.assertGreater(sum(name.startswith("FLOOD-") for name in names), 0)
        macs = [d["mac"] for d in scan.json()["devices"]]
        self.assertEqual(len(macs), len(set(macs)))

    def test_a_query_flooded_with_foreign_datagrams_ends_its_wait_at_the_bound(self):
        info = self.lab.results[1]
        self.assertEqual(info.status, 5, info.stderr)  # the basic information went unanswered
        self.assertLess(info.seconds, 25 + 15)  # the wait bound, the scan and the other exchanges
        details = info.json()
        self.assertEqual((details["firmware_version"], details["protocol"], details["subnet_mask"]),
                         ("", "DHCP", "255.255.255.0"))


class OpenTest(unittest.TestCase):
    """open --print: the URL each launcher would hand to the desktop."""

    @classmethod
    def setUpClass(cls):
        cls.cases = [
            ("web", "Web80", 0, "http://198.18.1.10"),
            ("wizard", "Web80", 0, "http://198.18.1.10/cgi-bin/wizard_setting.cgi"),
            ("files", "Web8080", 0, "smb://198.18.2.20/"),  # a Linux desktop opens a host's shares as smb://
            ("web", "Web8080", 0, "http://198.18.2.20:8080"),
            ("wizard", "Web8080", 0, "http://198.18.2.20:8080/cgi-bin/wizard_setting.cgi"),
            ("web", "Port0", 0, "http://198.18.1.30:0"),
            ("web", "NoAddress", 1, ""),
            ("files", "Unset", 1, ""),
            ("web", "Nobody", 1, ""),
        ]
        cls.lab = run_lab(
            {1: {"devices": [device("Web80", "00:10:00:00:00:01", "198.18.1.10"),
                             device("Port0", "00:10:00:00:00:03", "198.18.1.30", http_port=0),
                             device("NoAddress", "00:10:00:00:00:04", "not-an-address"),
                             device("Unset", "00:10:00:00:00:05", "")]},
             2: {"devices": [device("Web8080", "00:10:00:00:00:02", "198.18.2.20", http_port=8080)]}},
            [[cli(), "open", launcher, name, "--print"] for launcher, name, _, _ in cls.cases])

    def test_urls_and_exit_codes(self):
        for (launcher, name, status, url), result in zip(self.cases, self.lab.results):
            with self.subTest(launcher=launcher, device=name):
                self.assertEqual(result.status, status, result.stderr)
                self.assertEqual(result.text().strip(), url)
                if status == 1 and name != "Nobody":
                    self.assertIn(b"no valid IPv4 address", result.stderr)


class HostileTextTest(unittest.TestCase):
    """Device text with escape sequences and control bytes never reaches the terminal raw."""

    HOSTILE = device("\u001b[31mRED\u001b[0m\u0007", "00:11:00:00:00:01", "198.18.1.66",
                     firmware="\u009b2J\u007f", description="caf\u00e9 \u001b]0;title\u0007 \u0085end",
                     disks=[{"share_name": "\u001b[2Jshare", "device_id": "\u0008\u0008id", "fs_type": "\u009bfs"}])

    @classmethod
    def setUpClass(cls):
        cls.lab = run_lab({1: {"devices": [cls.HOSTILE]}}, [
            [cli(), "scan"], [cli(), "info", "0"], [cli(), "scan", "--json"], [cli(), "info", "0", "--json"]])

    def test_terminal_text_has_no_control_characters(self):
        for result in self.lab.results[:2]:
            self.assertEqual(result.status, 0, result.stderr)
            text = result.text()  # well-formed UTF-8
            controls = [c for c in text if (ord(c) < 0x20 and c != "\n") or 0x7F <= ord(c) <= 0x9F]
            self.assertEqual(controls, [], result.argv)
            self.assertNotIn(ESC, result.stdout)
        self.assertIn("café", self.lab.results[1].text())

    def test_json_carries_every_byte_as_a_code_point(self):
        self.assertEqual(self.lab.results[2].json()["devices"][0]["name"], self.HOSTILE["name"])
        details = self.lab.results[3].json()
        self.assertEqual((details["firmware_version"], details["description"]),
                         (self.HOSTILE["firmware"], self.HOSTILE["description"]))
        self.assertEqual(details["disks"][0]["share_name"], "\u001b[2Jshare")


if __name__ == "__main__":
    main_with_lab_skip(sys.modules[__name__])
