#!/usr/bin/env python3
"""The floor of the latency benchmark: plain UDP round trips to a simulated device, in the same lab.

Sends the 12-byte entry-count request (the smallest management exchange) to the device's subnet broadcast
address, as the detail query does, and times each reply. Run inside the lab's host namespace.
Prints JSON: the median and 90th percentile round trip and five median round trips (the floor of a query).
"""
import argparse
import json
import socket
import statistics
import struct
import time

CMD_ENTRY_COUNT = 0x20
PORT = 1640


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--to", required=True, help="broadcast address of the device's subnet")
    parser.add_argument("--mac", required=True, help="the device's MAC, 00:11:22:33:44:55")
    parser.add_argument("--rounds", type=int, default=200)
    args = parser.parse_args()

    mac = bytes(int(part, 16) for part in args.mac.replace("-", ":").split(":"))
    request = struct.pack("<HHH", CMD_ENTRY_COUNT, 0, 0) + mac
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    sock.settimeout(1.0)
    rtts = []
    lost = 0
    for _ in range(args.rounds):
        start = time.perf_counter()
        sock.sendto(request, (args.to, PORT))
        try:
            while True:
                reply = sock.recv(2048)
                if len(reply) >= 2 and struct.unpack_from("<H", reply)[0] == CMD_ENTRY_COUNT:
                    break
        except socket.timeout:
            lost += 1
            continue
        rtts.append((time.perf_counter() - start) * 1e6)
    rtts.sort()
    median = statistics.median(rtts) if rtts else None
    print(json.dumps({
        "rounds": args.rounds,
        "lost": lost,
        "rtt_median_us": round(median, 1) if median else None,
        "rtt_p90_us": round(rtts[int(len(rtts) * 0.9)], 1) if rtts else None,
        "floor_five_round_trips_us": round(5 * median, 1) if median else None,
    }))


if __name__ == "__main__":
    main()
