#!/usr/bin/env python3
"""The lab's own layout: a subnet behind a router that unicast reaches and no broadcast does, more host
interfaces than a scan probes, a simulator replaced inside a running lab; and the simulator's cap on
running floods, as its request log counts it."""
import json
import os
import sys
import tempfile
import unittest

from lab_session import LAB, cli, main_with_lab_skip, run_lab

# Sends COUNT search requests to ADDRESS:1640 from one socket and prints the first reply as JSON (null when
# none came).
UNICAST_SEARCH = """
import json, socket, sys
address, count = sys.argv[1], int(sys.argv[2])
with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
    sock.settimeout(3)
    for _ in range(count):
        sock.sendto(bytes.fromhex("1b" + "00" * 11), (address, 1640))
    try:
        reply, source = sock.recvfrom(2048)
        print(json.dumps({"source": source[0], "hex": reply.hex()}))
    except socket.timeout:
        print("null")
"""


def unicast_search(address, count=1):
    return [sys.executable, "-c", UNICAST_SEARCH, address, str(count)]


def device(name, mac, ip_address, **fields):
    return dict(name=name, mac=mac, ip_address=ip_address, **fields)


class RoutedLabTest(unittest.TestCase):
    NEAR = device("Near", "00:44:00:00:00:01", "198.18.1.2")
    FAR = device("Far", "00:44:00:00:00:04", "198.18.4.2")
    REPLACED = device("Replaced", "00:44:00:00:00:05", "198.18.4.2")
    # Each request starts a flood that outlives the test: 300 requests, 256 floods running at most.
    FLOODER = device("Flooder", "00:44:00:00:00:06", "198.18.6.2",
                     misbehaviour={"flood": {"kind": "junk", "on": "search", "rate": 1, "count": 1000,
                                             "duration_ms": 60000}})

    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory(prefix="torvik-labtest-") as work:
            replacement = os.path.join(work, "replaced.json")
            with open(replacement, "w", encoding="utf-8") as file:
                json.dump({"devices": [cls.REPLACED]}, file)
            cls.lab = run_lab(
                {1: {"devices": [cls.NEAR]}, 4: {"devices": [cls.FAR]}, 6: {"devices": [cls.FLOODER]}},
                [[cli(), "scan", "--json"],
                 unicast_search("198.18.4.2"),
                 ["sh", "-c", 'exec "$0" sim "$TORVIK_LAB_NAME-d4" "$1"', LAB, replacement],
                 unicast_search("198.18.4.2"),
                 unicast_search("198.18.6.2", 300),
                 ["sh", "-c", 'echo "$TORVIK_LAB_INTERFACES"; ip -4 -o addr show']],
                extra_interfaces=2)
        cls.scan, cls.far, cls.restart, cls.replaced, _, cls.addresses = cls.lab.results

    def test_host_lists_every_interface_in_order(self):
        declared, *rows = self.addresses.text().splitlines()
        names = [row.split()[1] for row in rows]
        self.assertEqual(names, ["lo", "h1", "h2", "h3", "hr", "h5", "h6"])
        self.assertEqual(names[1:], declared.split())

    def test_no_broadcast_reaches_the_routed_subnet_and_unicast_does(self):
        self.assertEqual(self.scan.status, 0, self.scan.stderr)
        self.assertEqual([d["mac"] for d in self.scan.json()["devices"]], [self.NEAR["mac"]])
        for result, expected in [(self.far, self.FAR), (self.replaced, self.REPLACED)]:
            reply = result.json()
            self.assertIsNotNone(reply, result.argv)
            self.assertEqual(reply["source"], "198.18.4.2")
            self.assertEqual(reply["hex"][:4], "1b00")
            self.assertEqual(reply["hex"][12:24], expected["mac"].replace(":", ""))
        self.assertEqual(self.restart.status, 0, self.restart.stderr)
        # Both simulators of subnet 4 log to the lab's log: the two unicast requests and nothing else.
        self.assertEqual([r["destination"] for r in self.lab.requests[4]], ["198.18.4.2", "198.18.4.2"])

    def test_floods_beyond_the_cap_are_dropped_and_counted(self):
        self.assertEqual(len(self.lab.requests[6]), 300)
        self.assertEqual(self.lab.drops[6], {"datagrams": 0, "floods": 300 - 256})


if __name__ == "__main__":
    main_with_lab_skip(sys.modules[__name__])
