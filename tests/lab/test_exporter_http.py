#!/usr/bin/env python3
"""The exporter's HTTP side against hostile clients in the lab (hostile_http.py drives them): each gets a
bounded answer, the exporter's memory stays bounded, and the next ordinary scrape is served at once; SIGTERM
ends the exporter at once while slow clients hold connections; `--listen [::]:PORT` takes IPv4 and IPv6.
"""
import os
import sys
import unittest

from lab_session import cli, main_with_lab_skip, run_lab

HERE = os.path.dirname(os.path.abspath(__file__))
MIB = 1024 * 1024
# cli/http_server.h
CONNECTIONS = 128
REQUEST_TIME_S = 5


class HostileClientTest(unittest.TestCase):
    DEVICE = {"name": "Alpha", "mac": "00:77:00:00:00:01", "ip_address": "198.18.1.10",
              "disks": [{"share_name": "public", "device_id": "sda1", "fs_type": "ext4", "total_size_mb": 2000,
                         "free_percent": 25}]}

    @classmethod
    def setUpClass(cls):
        lab = run_lab({1: {"devices": [cls.DEVICE]}},
                      [[sys.executable, os.path.join(HERE, "hostile_http.py"), cli()]], timeout_s=150)
        cls.outcome = lab.results[0]
        cls.report = cls.outcome.json() if cls.outcome.status == 0 else None

    def setUp(self):
        self.assertIsNotNone(self.report, self.outcome.stderr.decode(errors="replace"))
        self.clients = self.report["clients"]

    def test_each_client_leaves_memory_bounded_and_the_next_scrape_served_at_once(self):
        baseline = self.report["baseline"]["memory_kib"]["VmRSS"]
        for name, client in self.clients.items():
            with self.subTest(name):
                self.assertEqual(client["next_scrape"]["status"], 200)
                self.assertLess(client["next_scrape"]["seconds"], 2)
                self.assertLess(client["memory_kib"]["VmHWM"] - baseline, 16 * 1024)

    def test_a_range_header_gets_the_whole_page(self):
        answer = self.clients["ranges"]["answer"]
        self.assertEqual(answer["status"], 200)
        self.assertEqual(answer["body_bytes"], self.report["page_bytes"])
        self.assertNotIn("multipart", answer["head"])

    def test_an_oversized_request_head_is_refused_before_it_ends(self):
        for name, status, sent in (("endless_request_line", 414, 64 * MIB),
                                   ("endless_header_line", 431, 64 * MIB),
                                   ("many_headers", 431, 500000 * 8)):
            with self.subTest(name):
                answer = self.clients[name]["answer"]
                self.assertEqual(answer["status"], status)
                self.assertIn(answer["ended"], ("closed", "reset"))
                self.assertLess(answer["sent_bytes"], sent)

    def test_other_methods_get_405_without_their_body_being_read(self):
        for name in ("large_post", "chunked_put"):
            with self.subTest(name):
                answer = self.clients[name]["answer"]
                self.assertEqual(answer["status"], 405)
                self.assertIn(answer["ended"], ("closed", "reset"))
                self.assertLess(answer["sent_bytes"], 16 * MIB)  # what the sockets' buffers took
        for name in ("post_without_body", "put_without_body"):
            with self.subTest(name):
                answer = self.clients[name]["answer"]
                self.assertEqual(answer["status"], 405)
                self.assertIn("Allow: GET, HEAD", answer["head"])
                self.assertLess(answer["seconds"], 2)

    def test_idle_connections_are_bounded_and_rounds_go_on(self):
        client = self.clients["idle_connections"]
        answer = client["answer"]
        self.assertEqual(answer["refused"], 0)  # the listen queue held what the exporter did not take
        self.assertLessEqual(answer["most_descriptors"], CONNECTIONS + 32)
        self.assertGreaterEqual(answer["hung_up_by_exporter"], CONNECTIONS)  # after the request time
        devices, round_time = client["round"]
        self.assertEqual(devices, 1)
        self.assertGreater(round_time, answer["held_from"])  # a round completed while they were held

    def test_a_slow_sender_is_cut_off_at_the_request_time(self):
        closed_after = self.clients["slow_sender"]["answer"]["closed_after_s"]
        self.assertIsNotNone(closed_after)
        self.assertGreaterEqual(closed_after, REQUEST_TIME_S - 0.5)
        self.assertLess(closed_after, REQUEST_TIME_S + 3)

    def test_sigterm_ends_the_exporter_at_once_whatever_clients_hold(self):
        sigterm = self.report["sigterm"]
        self.assertEqual(sigterm["status"], 0, sigterm["stderr"])
        self.assertLess(sigterm["seconds"], 2)

    def test_an_ipv6_wildcard_takes_ipv4_too(self):
        if "dual_stack" not in self.report:
            self.skipTest("no IPv6 in the lab")
        self.assertEqual(self.report["dual_stack"], {"ipv6": 200, "ipv4": 200})


if __name__ == "__main__":
    main_with_lab_skip(sys.modules[__name__])
