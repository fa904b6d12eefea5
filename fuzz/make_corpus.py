#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/: a few valid replies and
the edge cases around them. Run it again after changing it; the files it writes are committed."""
import pathlib
import struct

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"
MAC = bytes([0x00, 0x11, 0x22, 0x33, 0x44, 0x55])


def header(command, payload_length=0, mac=MAC):
    return struct.pack("<HHH", command, 0, payload_length) + mac


def area(text, width):
    data = text.encode("latin-1")
    return data[:width] + bytes(width - min(len(data), width))


def search_reply(name, ip, port, signature=b"0101"):
    return header(0x1B) + signature + area(name, 32) + area(ip, 15) + b"\0" + struct.pack("<H", port)


def basic_info(firmware, description="Office storage", flag=1, code=2):
    return (header(0x10) + b"SIGN" + area(firmware, 16) + bytes([flag]) + bytes(32) +
            area(description, 64) + area("TEXT8TXT", 8) + area("TEXT6T", 6) + bytes([code]))


def network_info(mode, ip, mask, gateway, dns1, dns2):
    return header(0x12) + bytes([mode]) + b"".join(area(t, 15) for t in (ip, mask, gateway, dns1, dns2))


def entry_count(count):
    return header(0x20) + struct.pack("<H", count)


def entry_page(index, count, claimed=None):
    blocks = b"".join(bytes([index, k]) + area("entry %d.%d" % (index, k), 34) for k in range(count))
    return header(0x21) + bytes([index, count if claimed is None else claimed]) + blocks


def disk_entry(share, device_id, fs_type, total_mb, free_percent):
    return (area(share, 36) + area(device_id, 16) + area(fs_type, 10) +
            struct.pack("<IH", total_mb, free_percent))


def disk_info(entries, claimed=None):
    return header(0x14) + bytes([len(entries) if claimed is None else claimed]) + b"".join(entries)


TWO_DISKS = [disk_entry("public", "ABCDEFGHIJKLMNOP", "ext4", 1048576, 90),
             disk_entry("backup", "sdb1", "xfs", 4294967295, 37)]


def query(slot, switches, datagrams):
    """The detail query target's input: slot, failure switches, then (empty reads, datagram) pairs."""
    out = bytes([slot, switches])
    for empties, datagram in datagrams:
        out += bytes([empties]) + struct.pack("<H", len(datagram)) + datagram
    return out


SEEDS = {
    "fuzz_search_reply": {
        "valid": search_reply("NAS-Office", "192.168.1.20", 80),
        "full-areas": search_reply("A" * 32, "192.168.100.200", 8080)[:63] + b"X" + struct.pack("<H", 8080),
        "short": search_reply("NAS", "10.0.0.1", 80)[:20],
        "echoed-request": header(0x1B, mac=bytes(6)),
        "other-signature": search_reply("NAS", "10.0.0.1", 80, signature=b"0102"),
    },
    "fuzz_basic_info_reply": {
        "valid": basic_info("1.2.10"),
        "firmware-16": basic_info("0123456789ABCDEF"),
        "short": basic_info("1.2")[:70],
    },
    "fuzz_network_info_reply": {
        "dhcp": network_info(1, "192.168.100.200", "255.255.255.0", "192.168.100.254", "8.8.8.8", ""),
        "static-short": network_info(0, "10.0.0.5", "255.0.0.0", "10.0.0.1", "", "")[:35],
    },
    "fuzz_entry_count_reply": {
        "45": entry_count(45),
        "cut": entry_count(300)[:13],
    },
    "fuzz_entry_page_reply": {
        "full-page": entry_page(0, 20),
        "last-page": entry_page(1, 5),
        "claims-more": entry_page(2, 2, claimed=5),
        "max-blocks": entry_page(3, 28),
    },
    "fuzz_disk_info_reply": {
        "two-disks": disk_info(TWO_DISKS),
        "no-disks": disk_info([]),
        "claims-more": disk_info(TWO_DISKS, claimed=9),
        "max-disks": disk_info(TWO_DISKS * 7),
    },
    "fuzz_detail_query": {
        "live-device": query(0, 0, [
            (0, basic_info("1.2.10")),
            (1, network_info(1, "198.18.0.10", "255.255.255.0", "198.18.0.1", "198.18.0.1", "")),
            (0, entry_count(25)),
            (0, entry_page(0, 20)),
            (2, entry_page(1, 5)),
            (0, disk_info(TWO_DISKS)),
        ]),
        "stray-and-late": query(3, 0, [
            (0, search_reply("other", "198.18.0.11", 80)),
            (3, basic_info("2.0")),
            (0, network_info(2, "198.18.1.10", "255.255.255.0", "", "", "")),
            (0, entry_count(40)),
            (0, entry_page(1, 20)),
            (0, entry_page(0, 20)),
            (0, entry_page(2, 0)),
            (0, disk_info([])),
        ]),
        "socket-failures": query(1, 0xFC, [(0, basic_info("1.0"))]),
        "oversized": query(2, 0, [(0, basic_info("1.0") + bytes(1000)), (0, basic_info("1.1"))]),
    },
}


def main():
    for target, seeds in SEEDS.items():
        directory = CORPUS / target
        directory.mkdir(parents=True, exist_ok=True)
        for name, data in seeds.items():
            (directory / name).write_bytes(data)


if __name__ == "__main__":
    main()
