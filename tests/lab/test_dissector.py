#!/usr/bin/env python3
"""wireshark/torvik.lua on captures of the lab: what tshark shows for a scan and a query of devices whose
scenarios are known (misbehaving ones too), how it pairs requests with replies, that datagrams quoted in
ICMP errors are never paired, that a capture cut by its snapshot length is judged as the datagrams were
sent, and that random datagrams on port 1640 never raise a Lua error.

One lab run records four captures with tools/capture; tshark decodes them afterwards (reading a file
sends nothing, and -n keeps it from resolving names). editcap cuts two of them to a small snapshot length.
"""
import json
import os
import random
import shutil
import socket
import subprocess
import struct
import sys
import tempfile
import time
import unittest
from collections import defaultdict

from lab_session import SOURCE_DIR, cli, main_with_lab_skip, run_lab
from test_lab import device, entry_blocks

DISSECTOR = os.path.join(SOURCE_DIR, "wireshark", "torvik.lua")
CAPTURE = os.path.join(SOURCE_DIR, "tools", "capture")
RANDOM_SEED = 1640
RANDOM_TARGET = "198.18.3.2"  # a subnet without a simulator: nothing answers the random datagrams
# The torvik bytes a snapped capture keeps of each datagram: the header, the search signature, the counts
# and the page, and no layout whole.
SNAPPED_PAYLOAD = 40
QUOTED_MAC = bytes.fromhex("000c00000001")

# The scan: one device per way a search reply can go wrong; every reply's fields, expert info (by the
# name after "torvik.expert."), and whether the scan takes it (then it is paired with its request).
# None: the field is not shown at all.
SEARCH_CASES = [
    (device("Alpha", "00:0a:00:00:00:01", "198.18.1.10", http_port=8001),
     {"torvik.signature": "0101", "torvik.name": "Alpha", "torvik.ip_address": "198.18.1.10",
      "torvik.http_port": "8001"}, set(), True),
    # Cut inside the name: what arrived is shown, the rest not at all.
    (device("Shorty-name-long", "00:0a:00:00:00:02", "198.18.1.11", misbehaviour={"truncate": {"search": 24}}),
     {"torvik.name": "Shorty-n", "torvik.ip_address": None, "torvik.http_port": None}, {"short"}, True),
    (device("Impostor", "00:0a:00:00:00:03", "198.18.1.12", signature="0102"),
     {"torvik.signature": "0102", "torvik.name": "Impostor"}, {"not_search_reply"}, False),
    # 27 written big-endian: a command nobody knows.
    (device("Reversed", "00:0a:00:00:00:04", "198.18.1.13",
            misbehaviour={"overrides": {"search": [{"offset": 0, "hex": "001b"}]}}),
     {"torvik.command": "0x1b00", "torvik.name": None}, {"unknown_command"}, False),
    # As long as a datagram may be: still taken (the simulator sends no more; longer ones are random below).
    (device("Brimful", "00:0a:00:00:00:05", "198.18.1.14",
            misbehaviour={"overrides": {"search": [{"offset": 1000, "hex": "ff" * 24}]}}),
     {"torvik.name": "Brimful", "torvik.http_port": "80"}, {"long"}, True),
    (device("Padded", "00:0a:00:00:00:06", "198.18.1.15",
            misbehaviour={"overrides": {"search": [{"offset": 80, "hex": "ab"}]}}),
     {"torvik.name": "Padded"}, {"long"}, True),
]

DISKS = [{"share_name": "public", "device_id": "sda1", "fs_type": "ext4", "total_size_mb": 1048576,
          "free_percent": 37},
         {"share_name": "S" * 36, "device_id": "WD-0123456789ABC", "fs_type": "xfs", "total_size_mb": 4294967295,
          "free_percent": 90}]
ENTRIES = entry_blocks(25, 0x40)
# Eight foreign datagrams in front of the basic information: every other known code, and two unknown ones.
QUERIED = device(
    "Queried", "00:0b:00:00:00:01", "198.18.2.40", firmware="V2.07.0815-build", description="D" * 60 + "tail",
    info_flag=1, info_text8="ABCDEFGH", info_text6="xyz123", info_code=200, ip_mode=1,
    subnet_mask="255.255.255.0", gateway="198.18.2.1", entries=ENTRIES, disks=DISKS,
    misbehaviour={"foreign_before": {"basic_info": 8}, "truncate": {"network_info": 20}, "disk_count": 5,
                  "overrides": {"entry_page": [{"offset": 13, "hex": "1c"}]}})

# The query's replies: (command, page), the fields shown, expert info.
QUERY_CASES = [
    ((0x10, None), {"torvik.signature": "0101", "torvik.firmware": "V2.07.0815-build",
                    "torvik.description": "D" * 60 + "tail", "torvik.info_flag": "1", "torvik.info_text8": "ABCDEFGH",
                    "torvik.info_text6": "xyz123", "torvik.info_code": "200"}, set()),
    # Cut to 20 bytes: the mode and the first seven characters of the address.
    ((0x12, None), {"torvik.ip_mode": "1", "torvik.ip_address": "198.18.", "torvik.subnet_mask": None}, {"short"}),
    ((0x20, None), {"torvik.entry_count": "25"}, set()),
    # Every page claims 28 entries: clamped to the 20 and 5 that arrived.
    ((0x21, 0), {"torvik.page_entry_count": "28", "torvik.entry": ENTRIES[:20]}, {"count_clamped"}),
    ((0x21, 1), {"torvik.page_entry_count": "28", "torvik.entry": ENTRIES[20:]}, {"count_clamped"}),
    ((0x14, None), {"torvik.disk_count": "5",
                    **{f"torvik.disk.{name}": [str(disk[name]) for disk in DISKS] for name in DISKS[0]}},
     {"count_clamped"}),
]
# The foreign datagrams (200 bytes, 0xEE after the header) by code, the awaited 0x10 skipped, and the
# expert info each shows: 0xEE is no signature, and as a count it claims more entries than 200 bytes hold.
FOREIGN_CODES = {0x1B: {"not_search_reply", "long"}, 0x12: {"no_request", "long"}, 0x20: {"no_request", "long"},
                 0x21: {"no_request", "count_clamped"}, 0x14: {"no_request", "count_clamped"},
                 0x0000: {"unknown_command"}, 0x7F7F: {"unknown_command"}}


def random_datagrams():
    """Every known command at the lengths around each layout's edges, and plain noise; fixed seed."""
    rng = random.Random(RANDOM_SEED)
    lengths = [1, 2, 3, 6, 11, 12, 13, 14, 15, 16, 20, 47, 48, 63, 64, 65, 66, 67, 81, 87, 88, 89, 143, 144, 145,
               700, 965, 1022, 1024, 1025, 2000]
    datagrams = []
    for code in (0x1B, 0x10, 0x12, 0x20, 0x21, 0x14):
        for length in lengths:
            body = bytearray(rng.randbytes(length))
            body[:2] = code.to_bytes(2, "little")[:length]
            if code == 0x1B and rng.random() < 0.5:
                body[12:16] = b"0101"[:max(0, length - 12)]
            datagrams.append(bytes(body))
    datagrams += [rng.randbytes(rng.randint(1, 300)) for _ in range(200)]
    return datagrams


def send_random_datagrams():
    """Inside the lab: each random datagram once as a request (to port 1640) and once as a reply (from it)."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as requests, \
            socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as replies:
        replies.bind(("0.0.0.0", 1640))
        for datagram in random_datagrams():
            requests.sendto(datagram, (RANDOM_TARGET, 1640))
            replies.sendto(datagram, (RANDOM_TARGET, 40000))


def send_quoted_datagrams():
    """Inside the lab, on the silent subnet: a request to an address where nothing listens, whose ICMP error
    quotes it and comes back before the reply to it; then a long reply to a closed port, quoted cut short."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as requester, \
            socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as device:
        requester.bind(("198.18.3.1", 0))
        device.bind(("198.18.3.1", 1640))
        requester.sendto(struct.pack("<HHH", 0x10, 0, 0) + QUOTED_MAC, (RANDOM_TARGET, 1640))
        time.sleep(0.3)  # the port unreachable is back
        reply = bytearray(144)
        reply[0:2], reply[6:12], reply[12:16], reply[16:20] = b"\x10\x00", QUOTED_MAC, b"0101", b"late"
        device.sendto(bytes(reply), requester.getsockname())
        search_reply = bytearray(1000)
        search_reply[0:2], search_reply[6:12], search_reply[12:16] = b"\x1b\x00", QUOTED_MAC, b"0101"
        device.sendto(bytes(search_reply), (RANDOM_TARGET, 40000))
        time.sleep(0.3)


class Frame:
    """One decoded frame: every field of its tree, flattened to the list of its values in tree order."""

    def __init__(self, packet):
        self.fields = defaultdict(list)
        self._collect(packet["_source"]["layers"])
        self.number = int(self.one("frame.number"))
        self.time = float(self.one("frame.time_relative"))

    def _collect(self, node):
        for key, value in node.items():
            for item in value if isinstance(value, list) else [value]:
                if isinstance(item, dict):
                    self.fields[key].append(None)
                    self._collect(item)
                else:
                    self.fields[key].append(item)

    def one(self, key):
        values = self.fields.get(key, [])
        return values[0] if values else None

    def has(self, key):
        return key in self.fields

    def in_icmp(self):
        return self.has("icmp")

    def experts(self):
        return {key[len("torvik.expert."):] for key in self.fields if key.startswith("torvik.expert.")}

    def command(self):
        return int(self.one("torvik.command"), 16)

    def is_reply(self):
        return self.one("torvik.is_reply") == "1"

    def requester(self):
        """The requester's address and port: the source of a request, the destination of a reply."""
        side = ("dst", "dstport") if self.is_reply() else ("src", "srcport")
        return self.one("ip." + side[0]), self.one("udp." + side[1])


def decode(path, home):
    """tshark's two-pass decoding of a capture with the dissector, one Frame per frame."""
    done = subprocess.run(["tshark", "-n", "-2", "-X", f"lua_script:{DISSECTOR}", "-r", path, "-T", "json",
                           "--no-duplicate-keys"], capture_output=True, timeout=120,
                          env=dict(os.environ, HOME=home, XDG_CONFIG_HOME=home))
    stderr = done.stderr.decode(errors="replace")
    if done.returncode != 0 or "Lua" in stderr:
        raise AssertionError(f"tshark failed on {path} ({done.returncode}):\n{stderr}")
    return [Frame(packet) for packet in json.loads(done.stdout)]


class DissectorTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if shutil.which("tshark") is None:
            raise AssertionError("tshark is missing: run tools/bootstrap")
        cls.work = tempfile.TemporaryDirectory(prefix="torvik-dissector-")
        work = cls.work.name
        paths = [os.path.join(work, f"{name}.pcapng") for name in ("scan", "info", "quoted", "random")]
        # The quoted datagrams go before the random ones, whose port unreachables use up the silent
        # device's allowance of ICMP errors for a while.
        cls.lab = run_lab(
            {1: {"devices": [case[0] for case in SEARCH_CASES]}, 2: {"devices": [QUERIED]}},
            [[CAPTURE, "-o", paths[0], "--", cli(), "scan", "--json"],
             [CAPTURE, "-o", paths[1], "--", cli(), "info", "Queried", "--json"],
             [CAPTURE, "-o", paths[2], "--", sys.executable, os.path.abspath(__file__), "--send-quoted"],
             [CAPTURE, "-o", paths[3], "--", sys.executable, os.path.abspath(__file__), "--send-random"]],
            timeout_s=90)
        for result in cls.lab.results:
            if result.status != 0:
                raise AssertionError(f"{result.argv} failed ({result.status}):\n{result.stderr.decode()}")
        cls.scan, cls.info, cls.quoted, cls.random = (decode(path, work) for path in paths)
        cls.snapped = {}
        for name, frames, path in (("scan", cls.scan, paths[0]), ("info", cls.info, paths[1])):
            # The link layer's header ("any" captures have one of their own) and IPv4's and UDP's.
            headers = int(frames[0].one("frame.len")) - int(frames[0].one("ip.len")) + 20 + 8
            snapped = os.path.join(work, f"{name}-snapped.pcapng")
            subprocess.run(["editcap", "-s", str(headers + SNAPPED_PAYLOAD), path, snapped], check=True,
                           capture_output=True, timeout=60)
            cls.snapped[name] = decode(snapped, work)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def torvik_frames(self, frames):
        return [frame for frame in frames if frame.has("torvik")]

    def frames_of(self, frames, mac):
        return [frame for frame in frames if frame.is_reply() and frame.one("torvik.mac") == mac]

    def assert_fields(self, frame, expected):
        for key, value in expected.items():
            if value is None:
                self.assertFalse(frame.has(key), (frame.number, key))
            elif isinstance(value, list):
                self.assertEqual([v.replace(":", "") if key == "torvik.entry" else v for v in frame.fields[key]],
                                 value, (frame.number, key))
            else:
                self.assertEqual(frame.fields[key], [value], (frame.number, key))

    def assert_pairs_consistent(self, frames):
        """Every pair joins a request and a reply of one exchange, seen from both ends, with the reply's delay."""
        by_number = {frame.number: frame for frame in frames}
        for reply in (frame for frame in frames if frame.has("torvik.response_to")):
            request = by_number[int(reply.one("torvik.response_to"))]
            self.assertFalse(request.is_reply())
            self.assertEqual((request.command(), request.requester()), (reply.command(), reply.requester()))
            if reply.command() != 0x1B:
                self.assertEqual(request.one("torvik.mac"), reply.one("torvik.mac"))
                self.assertEqual(request.one("torvik.page_index"), reply.one("torvik.page_index"))
            self.assertIn(str(reply.number), request.fields["torvik.response_in"])
            self.assertAlmostEqual(float(reply.one("torvik.time")), reply.time - request.time, places=5)
        for request in (frame for frame in frames if frame.has("torvik.response_in")):
            for number in request.fields["torvik.response_in"]:
                self.assertEqual(by_number[int(number)].one("torvik.response_to"), str(request.number))

    def test_every_datagram_is_decoded_and_paired_consistently(self):
        for frames in (self.scan, self.info):
            self.assertEqual(len(self.torvik_frames(frames)), len(frames))
            self.assert_pairs_consistent(frames)

    def test_search_replies_show_their_fields_faults_and_whether_the_scan_takes_them(self):
        for scenario, fields, experts, taken in SEARCH_CASES:
            with self.subTest(device=scenario["name"]):
                replies = self.frames_of(self.scan, scenario["mac"])
                # Subnet 1 hears the request to 255.255.255.255 and the one to its own broadcast address.
                self.assertEqual(len(replies), 2)
                for reply in replies:
                    self.assert_fields(reply, fields)
                    self.assertEqual(reply.experts(), experts, reply.number)
                    self.assertEqual(reply.has("torvik.response_to"), taken, reply.number)

    def test_search_requests_list_the_replies_the_scan_takes(self):
        requests = [f for f in self.torvik_frames(self.scan) if not f.is_reply()]
        self.assertTrue(all(f.command() == 0x1B and f.one("torvik.mac") == "00:00:00:00:00:00" for f in requests))
        taken = {case[0]["mac"] for case in SEARCH_CASES if case[3]} | {QUERIED["mac"]}
        listed = {self.scan[int(n) - 1].one("torvik.mac") for r in requests for n in r.fields["torvik.response_in"]}
        self.assertEqual(listed, taken)

    def test_query_replies_show_their_fields_and_each_answers_its_request(self):
        replies = self.frames_of(self.info, QUERIED["mac"])
        for (command, page), fields, experts in QUERY_CASES:
            with self.subTest(command=command, page=page):
                paired = [r for r in replies if r.command() == command and r.has("torvik.response_to")
                          and r.one("torvik.page_index") == (None if page is None else str(page))]
                self.assertEqual(len(paired), 1)
                self.assert_fields(paired[0], fields)
                self.assertEqual(paired[0].experts(), experts)
                request = self.info[int(paired[0].one("torvik.response_to")) - 1]
                self.assertEqual(request.fields["torvik.response_in"], [str(paired[0].number)])

    def test_foreign_datagrams_answer_nothing_and_say_what_is_wrong(self):
        foreign = [r for r in self.frames_of(self.info, QUERIED["mac"]) if not r.has("torvik.response_to")]
        self.assertEqual(len(foreign), QUERIED["misbehaviour"]["foreign_before"]["basic_info"])
        self.assertEqual({r.command() for r in foreign}, set(FOREIGN_CODES))
        for frame in foreign:
            self.assertEqual(frame.experts(), FOREIGN_CODES[frame.command()], hex(frame.command()))

    def test_a_datagram_quoted_in_an_icmp_error_is_never_paired(self):
        frames = self.torvik_frames(self.quoted)
        quoted = [frame for frame in frames if frame.in_icmp()]
        sent = [frame for frame in frames if not frame.in_icmp()]
        self.assertEqual([(f.command(), f.is_reply()) for f in quoted], [(0x10, False), (0x1B, True)])
        self.assertEqual([(f.command(), f.is_reply()) for f in sent], [(0x10, False), (0x10, True), (0x1B, True)])
        request, reply, _ = sent
        # The reply answers the request that was sent, though its quote came in between.
        self.assertEqual(reply.fields["torvik.response_to"], [str(request.number)])
        self.assertEqual(request.fields["torvik.response_in"], [str(reply.number)])
        for frame in quoted:
            self.assertFalse(frame.has("torvik.response_to") or frame.has("torvik.response_in"), frame.number)
        # The quote of the long reply is cut, not short, and not a reply waiting for its request.
        self.assertEqual(quoted[0].experts(), set())
        self.assertEqual(quoted[1].experts(), {"not_captured", "long"})

    def test_a_capture_cut_by_its_snapshot_length_is_judged_by_the_datagrams_as_sent(self):
        for name, full in (("scan", self.scan), ("info", self.info)):
            snapped = self.snapped[name]
            self.assertEqual(len(snapped), len(full))
            cut = 0
            for whole, frame in zip(full, snapped):
                with self.subTest(capture=name, frame=frame.number):
                    was_cut = int(frame.one("frame.cap_len")) < int(frame.one("frame.len"))
                    cut += was_cut
                    self.assertEqual(frame.experts(), whole.experts() | ({"not_captured"} if was_cut else set()))
                    for key in ("torvik.command", "torvik.mac", "torvik.page_index", "torvik.response_to",
                                "torvik.response_in"):
                        self.assertEqual(frame.fields.get(key), whole.fields.get(key), key)
            self.assertGreater(cut, 0, "the snapshot length cut the replies")

    def test_random_datagrams_decode_without_a_lua_error(self):
        frames = [frame for frame in self.torvik_frames(self.random) if not frame.in_icmp()]
        self.assertEqual(len(frames), 2 * len(random_datagrams()))
        for frame in self.torvik_frames(self.random):
            self.assertFalse(frame.has("_ws.lua.error"), frame.number)
            self.assertEqual(frame.is_reply(), frame.one("udp.srcport") == "1640")
            # Longer than the receive buffer: the engine drops it.
            self.assertEqual("oversized" in frame.experts(), int(frame.one("udp.length")) - 8 > 1024, frame.number)


if __name__ == "__main__":
    if sys.argv[1:] == ["--send-random"]:
        send_random_datagrams()
    elif sys.argv[1:] == ["--send-quoted"]:
        send_quoted_datagrams()
    else:
        main_with_lab_skip(sys.modules[__name__])
