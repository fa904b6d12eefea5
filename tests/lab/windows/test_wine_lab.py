#!/usr/bin/env python3
"""torvik-cli.exe under Wine in the lab's host namespace, held against the native torvik-cli in the same lab:
the same devices reached at the same broadcast addresses, the same details, the same URLs; and the address
table that the Windows port reads there, against the namespace's own interfaces. WineExporterTest: the
exporter's HTTP side of the Windows build against the hostile clients of ../hostile_http.py.

Wine runs through tools/wine-run with --network inherit: its prefix is private to the run and its
wineserver starts inside the lab's host namespace and is stopped before the lab goes.
"""
import ipaddress
import json
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from lab_session import SOURCE_DIR, cli, main_with_lab_skip, run_lab  # noqa: E402

WINE_RUN = os.path.join(SOURCE_DIR, "tools", "wine-run")
WINE_PREFIX = os.path.join(SOURCE_DIR, "tools", "wine-prefix")
HOSTILE_HTTP = os.path.join(SOURCE_DIR, "tests", "lab", "hostile_http.py")


def device(name, mac, ip_address, **fields):
    return dict(name=name, mac=mac, ip_address=ip_address, **fields)


OFFICE = device(
    "Office", "00:1a:2b:3c:4d:5e", "198.18.2.40", firmware="V2.07.0815-build", description="Second floor",
    info_flag=1, info_text8="ABCDEFGH", info_text6="UVWXYZ", info_code=7, ip_mode=1,
    subnet_mask="255.255.255.0", gateway="198.18.2.1", dns_primary="198.18.2.53", dns_secondary="198.18.2.54",
    entries=[bytes((0x40 + i + j) & 0xFF for j in range(36)).hex() for i in range(45)],
    disks=[{"share_name": "public", "device_id": "sda1", "fs_type": "ext4", "total_size_mb": 1048576,
            "free_percent": 37},
           {"share_name": "backup", "device_id": "WD-0123456789ABC", "fs_type": "xfs",
            "total_size_mb": 4294967295, "free_percent": 90}])

SCENARIOS = {
    1: {"devices": [device("Home", "00:11:22:33:44:01", "198.18.1.10"),
                    device("caf\u00e9 NAS", "00:11:22:33:44:02", "198.18.1.20", http_port=443)]},
    2: {"devices": [OFFICE, device("Web8080", "00:11:22:33:44:05", "198.18.2.20", http_port=8080)]},
    3: {"devices": [device("Third", "00:11:22:33:44:31", "198.18.3.30")]},
    # Behind the lab's router: reached by unicast only.
    4: {"devices": [device("Far", "00:11:22:33:44:44", "198.18.4.2", firmware="far-fw")]},
}


def wine(program, *arguments):
    return [WINE_RUN, "--template", os.environ["TORVIK_WINE_TEMPLATE"], "--network", "inherit", program,
            *arguments]


def cli_exe():
    return os.environ["TORVIK_CLI_EXE"]


def interfaces_of(ip_addr_lines):
    """(address, mask, broadcast) per line of `ip -4 -o addr show`, in its order."""
    table = []
    for line in ip_addr_lines.splitlines():
        interface = ipaddress.IPv4Interface(re.search(r"inet (\S+)", line).group(1))
        table.append((str(interface.ip), str(interface.netmask), " brd " in line))
    return table


def without_slots(devices):
    return [{key: value for key, value in device.items() if key != "interface_slot"} for device in devices]


def destinations(scan):
    """Where each listed device's detail query would send: slot 0 to the limited broadcast address, any
    other slot to its entry of the scan's broadcast table."""
    return ["255.255.255.255" if device["interface_slot"] == 0 else scan["broadcast_table"][device["interface_slot"]]
            for device in scan["devices"]]


class WineCliTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for path in (os.environ["TORVIK_CLI"], os.environ["TORVIK_SIM"]):
            if not os.access(path, os.X_OK):
                raise unittest.SkipTest(f"lab: SKIP: no native build at {path} (build the native preset first)")
        # Prepared once, outside the lab: the runs in the lab only copy it.
        subprocess.run([WINE_PREFIX, os.environ["TORVIK_WINE_TEMPLATE"]], check=True, timeout=300)
        cls.commands = {
            "addresses": ["ip", "-4", "-o", "addr", "show"],
            "wine_addresses": wine(os.environ["TORVIK_ADDRESS_TABLE_EXE"]),
            "scan": [cli(), "scan", "--json"],
            "wine_scan": wine(cli_exe(), "scan", "--json"),
            "info": [cli(), "info", "Office", "--json"],
            "wine_info": wine(cli_exe(), "info", "00-1A-2B-3C-4D-5E", "--json"),
            "open": [cli(), "open", "web", "Web8080", "--print"],
            "wine_open": wine(cli_exe(), "open", "web", "Web8080", "--print"),
            "wine_nobody": wine(cli_exe(), "info", "Nobody"),
            "target": [cli(), "scan", "--json", "--explain", "--target", "198.18.4.0/24", "--no-config"],
            "wine_target": wine(cli_exe(), "scan", "--json", "--explain", "--target", "198.18.4.0/24", "--no-config"),
            "wine_far": wine(cli_exe(), "info", "Far", "--json", "--target", "198.18.4.2", "--no-config"),
        }
        lab = run_lab(SCENARIOS, list(cls.commands.values()))
        cls.results = dict(zip(cls.commands, lab.results))

    def result(self, name):
        result = self.results[name]
        self.assertEqual(result.status, 0, f"{result.argv}:\n{result.stderr.decode(errors='replace')}")
        return result

    def test_address_table_lists_the_namespaces_interfaces_with_loopback_last(self):
        # getifaddrs lists lo first; Wine's GetIpAddrTable lists it after the other interfaces, and sets
        # the broadcast field of every entry, loopback's included, as Windows does.
        native = interfaces_of(self.result("addresses").text())
        loopback = [entry for entry in native if entry[0] == "127.0.0.1"]
        others = [entry for entry in native if entry[0] != "127.0.0.1"]
        self.assertEqual([entry[0] for entry in others], ["198.18.1.1", "198.18.2.1", "198.18.3.1", "198.18.0.1"])
        read = [(entry["address"], entry["mask"], entry["broadcast"]) for entry in self.result("wine_addresses").json()]
        self.assertEqual(read, others + [(address, mask, True) for address, mask, _ in loopback])

    def test_scan_finds_the_same_devices_at_the_same_destinations(self):
        native, windows = self.result("scan").json(), self.result("wine_scan").json()
        self.assertEqual([d["name"] for d in native["devices"]],
                         ["Home", "caf\u00e9 NAS", "Office", "Web8080", "Third"])
        self.assertEqual(without_slots(windows["devices"]), without_slots(native["devices"]))
        # The slots differ where the two address tables order their entries differently; each device's
        # slot still names the same broadcast address in its own scan's table.
        self.assertEqual(destinations(windows), destinations(native))
        self.assertEqual(destinations(native), ["255.255.255.255", "255.255.255.255", "198.18.2.255",
                                                "198.18.2.255", "198.18.3.255"])

    def test_details_are_the_same(self):
        native, windows = self.result("info").json(), self.result("wine_info").json()
        self.assertEqual((native["entry_count"], len(native["disks"])), (45, 2))
        self.assertEqual(without_slots([windows]), without_slots([native]))
        slot_of_office = {d["name"]: d["interface_slot"] for d in self.result("wine_scan").json()["devices"]}["Office"]
        self.assertEqual(windows["interface_slot"], slot_of_office)

    def test_launcher_url_is_the_same(self):
        self.assertEqual(self.result("wine_open").text().strip(), "http://198.18.2.20:8080")
        self.assertEqual(self.result("wine_open").text().strip(), self.result("open").text().strip())

    def test_a_target_and_the_explain_report_agree_with_the_native_command_line(self):
        native, windows = self.result("target").json(), self.result("wine_target").json()
        self.assertEqual([d["name"] for d in windows["devices"]], [d["name"] for d in native["devices"]])
        far = windows["devices"][-1]
        self.assertEqual((far["name"], far["reached_via"], far["reply_from"], far["interface_slot"]),
                         ("Far", "unicast", "198.18.4.2", None))
        # The slots stand for rows that the two address tables order differently; what they found in all
        # is the same, and so is what the target did.
        for report in (native["explain"], windows["explain"]):
            self.assertEqual(sum(slot["new_devices"] for slot in report["slots"]), 5)
        self.assertEqual(windows["explain"]["targets"], native["explain"]["targets"])
        self.assertEqual(windows["explain"]["targets"][0]["new_devices"], 1)
        details = self.result("wine_far").json()
        self.assertEqual((details["firmware_version"], details["reached_via"]), ("far-fw", "unicast"))

    def test_unknown_device_exits_1(self):
        self.assertEqual(self.results["wine_nobody"].status, 1, self.results["wine_nobody"].stderr)


class WineExporterTest(unittest.TestCase):
    """The Windows build's HTTP server (libmicrohttpd on Winsock, select): the same bounds as on Linux."""

    @classmethod
    def setUpClass(cls):
        if not os.access(os.environ["TORVIK_SIM"], os.X_OK):
            raise unittest.SkipTest(f"lab: SKIP: no native build at {os.environ['TORVIK_SIM']}")
        subprocess.run([WINE_PREFIX, os.environ["TORVIK_WINE_TEMPLATE"]], check=True, timeout=300)
        lab = run_lab({1: {"devices": [device("Home", "00:11:22:33:44:01", "198.18.1.10")]}},
                      [[sys.executable, HOSTILE_HTTP, "--windows", *wine(cli_exe())]], timeout_s=200)
        cls.outcome = lab.results[0]

    def test_hostile_clients_get_bounded_answers_and_the_next_scrape_is_served(self):
        self.assertEqual(self.outcome.status, 0, self.outcome.stderr.decode(errors="replace"))
        report = json.loads(self.outcome.stdout)
        clients = report["clients"]
        for name, status in (("ranges", 200), ("endless_request_line", 414), ("endless_header_line", 431),
                             ("many_headers", 431), ("large_post", 405), ("chunked_put", 405),
                             ("post_without_body", 405), ("put_without_body", 405)):
            with self.subTest(name):
                self.assertEqual(clients[name]["answer"]["status"], status)
                self.assertNotEqual(clients[name]["answer"]["ended"], "timeout")
        self.assertEqual(clients["ranges"]["answer"]["body_bytes"], report["page_bytes"])
        for name, client in clients.items():
            with self.subTest(name):
                self.assertEqual(client["next_scrape"]["status"], 200)
                if name != "idle_connections":  # that scrape waits for the queue's dead connections
                    self.assertLess(client["next_scrape"]["seconds"], 2)
        idle = clients["idle_connections"]["answer"]
        self.assertEqual(idle["refused"], 0)
        self.assertGreaterEqual(idle["hung_up_by_exporter"], 128)
        self.assertGreaterEqual(clients["slow_sender"]["answer"]["closed_after_s"], 4.5)
        self.assertLess(clients["slow_sender"]["answer"]["closed_after_s"], 8)
        if "dual_stack" in report:
            self.assertEqual(report["dual_stack"], {"ipv6": 200, "ipv4": 200})


if __name__ == "__main__":
    main_with_lab_skip(sys.modules[__name__])
