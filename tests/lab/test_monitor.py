#!/usr/bin/env python3
"""The monitoring commands against simulated devices in the lab: watch's events as a device appears, moves
and goes; metrics' values and promtool's check of them; the exporter's HTTP side and a real Prometheus
server scraping it inside the lab.

Each class brings up one lab. Run one class: test_monitor.py WatchTest.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

from json_docs import check_document, documented_fields
from lab_session import LAB, cli, main_with_lab_skip, run_lab

ISO_UTC = re.compile(r"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z")


def device(name, mac, ip_address, **fields):
    return dict(name=name, mac=mac, ip_address=ip_address, **fields)


# Inside the lab: runs `watch --json --interval 2`, waits for the events the test is after while it
# replaces subnet 1's simulator, then ends the watch with SIGTERM and prints what happened as JSON.
WATCH_DRIVER = r"""
import json, queue, signal, subprocess, sys, threading, time
cli, lab, moved, empty, mac = sys.argv[1:6]
watch = subprocess.Popen([cli, "watch", "--json", "--interval", "2"], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
lines = queue.Queue()
threading.Thread(target=lambda: [lines.put(line) for line in watch.stdout], daemon=True).start()
events = []

def await_event(kind, timeout_s=15):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        try:
            events.append(json.loads(lines.get(timeout=max(0.0, deadline - time.monotonic()))))
        except queue.Empty:
            return
        if events[-1]["event"] == kind and events[-1]["device"]["mac"] == mac:
            return

def replace_simulator(scenario):
    subprocess.run(["sh", "-c", 'exec "$0" sim "$TORVIK_LAB_NAME-d1" "$1"', lab, scenario], check=True)

await_event("appeared")
replace_simulator(moved)
await_event("changed")
replace_simulator(empty)
await_event("gone")
stopping = time.monotonic()
watch.send_signal(signal.SIGTERM)
status = watch.wait(timeout=20)
stop_seconds = time.monotonic() - stopping
time.sleep(0.2)
while not lines.empty():
    events.append(json.loads(lines.get()))
print(json.dumps({"events": events, "status": status, "stop_seconds": stop_seconds,
                  "stderr": watch.stderr.read().decode(errors="replace")}))
"""


class WatchTest(unittest.TestCase):
    """A device appears, changes its address and goes; another stays and makes no event after the first."""

    MOVER = device("Mover", "00:55:00:00:00:01", "198.18.1.10")
    STAYER = device("Stayer", "00:55:00:00:00:02", "198.18.2.10", http_port=8080)

    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory(prefix="torvik-labtest-") as work:
            moved, empty = os.path.join(work, "moved.json"), os.path.join(work, "empty.json")
            with open(moved, "w", encoding="utf-8") as file:
                json.dump({"devices": [dict(cls.MOVER, ip_address="198.18.1.20")]}, file)
            with open(empty, "w", encoding="utf-8") as file:
                json.dump({"devices": []}, file)
            lab = run_lab({1: {"devices": [cls.MOVER]}, 2: {"devices": [cls.STAYER]}},
                          [[sys.executable, "-c", WATCH_DRIVER, cli(), LAB, moved, empty, cls.MOVER["mac"]]],
                          timeout_s=100)
        cls.outcome = lab.results[0]
        cls.report = cls.outcome.json() if cls.outcome.status == 0 else None

    def setUp(self):
        self.assertIsNotNone(self.report, self.outcome.stderr.decode(errors="replace"))

    def test_events_of_the_device_that_appears_moves_and_goes(self):
        mover = [event for event in self.report["events"] if event["device"]["mac"] == self.MOVER["mac"]]
        self.assertEqual([event["event"] for event in mover], ["appeared", "changed", "gone"])
        appeared, changed, gone = mover
        self.assertEqual(appeared["device"]["ip_address"], "198.18.1.10")
        self.assertEqual(appeared["device"]["name"], "Mover")
        self.assertEqual(appeared["changes"], {})
        self.assertEqual(changed["changes"], {"ip_address": {"from": "198.18.1.10", "to": "198.18.1.20"}})
        self.assertEqual(changed["device"]["ip_address"], "198.18.1.20")
        self.assertEqual(gone["device"]["ip_address"], "198.18.1.20")  # as it was last seen
        watch_fields = documented_fields()["watch --json"]
        for event in self.report["events"]:
            self.assertRegex(event["time"], ISO_UTC)
            self.assertEqual(list(event), ["schema_version", "time", "event", "device", "changes"])
            self.assertEqual(check_document(event, watch_fields), [], event)

    def test_a_device_that_stays_appears_once(self):
        stayer = [event for event in self.report["events"] if event["device"]["mac"] == self.STAYER["mac"]]
        self.assertEqual([event["event"] for event in stayer], ["appeared"])
        self.assertEqual(stayer[0]["device"]["http_port"], 8080)

    def test_sigterm_ends_the_watch_cleanly_and_at_once(self):
        self.assertEqual(self.report["status"], 0, self.report["stderr"])
        self.assertEqual(self.report["stderr"], "")
        self.assertLess(self.report["stop_seconds"], 2)


def parse_exposition(text):
    """{(metric, ((label, value), ...)): value} of a text exposition; HELP and TYPE lines apart."""
    samples, help_lines, type_lines = {}, {}, {}
    label = re.compile(r'(\w+)="((?:[^"\\]|\\.)*)"')
    for line in text.splitlines():
        if line.startswith("# HELP "):
            name, _, text_ = line[7:].partition(" ")
            help_lines[name] = text_
        elif line.startswith("# TYPE "):
            name, _, kind = line[7:].partition(" ")
            type_lines[name] = kind
        else:
            match = re.fullmatch(r"(\w+)(?:\{(.*)\})? (\S+)", line)
            assert match, line
            labels = tuple(label.findall(match.group(2) or ""))
            samples[(match.group(1), labels)] = float(match.group(3))
    return samples, help_lines, type_lines


class MetricsTest(unittest.TestCase):
    """One round over two subnets: every value against the scenario, and promtool's check."""

    OFFICE = device("Caf\u00e9 \"Ops\"", "00:66:00:00:00:01", "198.18.1.10", firmware="2.1.0", entry_count=45,
                    disks=[{"share_name": "public", "device_id": "sda1", "fs_type": "ext4",
                            "total_size_mb": 1048576, "free_percent": 90},
                           {"share_name": "back\\up", "device_id": "sdb1", "fs_type": "xfs",
                            "total_size_mb": 4000, "free_percent": 37}])
    # Leaves its disk request unanswered (a 20 s wait): its query is not ok, and it shows no disks.
    SLOW = device("Slow", "00:66:00:00:00:02", "198.18.2.10", firmware="0.9", entry_count=2,
                  disks=[{"share_name": "s", "device_id": "d", "fs_type": "f", "total_size_mb": 1,
                          "free_percent": 1}],
                  misbehaviour={"silent": ["disk_info"]})

    @classmethod
    def setUpClass(cls):
        lab = run_lab({1: {"devices": [cls.OFFICE]}, 2: {"devices": [cls.SLOW]}}, [[cli(), "metrics"]])
        cls.outcome = lab.results[0]
        cls.samples, cls.help, cls.types = parse_exposition(cls.outcome.text())

    def test_values_follow_the_scenario(self):
        self.assertEqual(self.outcome.status, 0, self.outcome.stderr)
        office, slow = (("mac", "00:66:00:00:00:01"),), (("mac", "00:66:00:00:00:02"),)
        disk = lambda share, device_id, fs_type: office + (("share", share), ("device_id", device_id),
                                                            ("fs_type", fs_type))
        expected = {
            ("torvik_scan_success", ()): 1,
            ("torvik_scan_devices", ()): 2,
            ("torvik_device_info", office + (("name", 'Caf\u00e9 \\"Ops\\"'), ("ip", "198.18.1.10"),
                                             ("firmware", "2.1.0"), ("reached_via", "broadcast"))): 1,
            ("torvik_device_info", slow + (("name", "Slow"), ("ip", "198.18.2.10"), ("firmware", "0.9"),
                                           ("reached_via", "broadcast"))): 1,
            ("torvik_device_up", office): 1,
            ("torvik_device_up", slow): 1,
            ("torvik_device_query_ok", office): 1,
            ("torvik_device_query_ok", slow): 0,
            ("torvik_device_entries", office): 45,
            ("torvik_device_entries", slow): 2,
            ("torvik_disk_size_bytes", disk("public", "sda1", "ext4")): 1048576 * 1048576,
            ("torvik_disk_size_bytes", disk("back\\\\up", "sdb1", "xfs")): 4000 * 1048576,
            ("torvik_disk_free_ratio", disk("public", "sda1", "ext4")): 0.9,
            ("torvik_disk_free_ratio", disk("back\\\\up", "sdb1", "xfs")): 0.37,
        }
        duration = self.samples.pop(("torvik_scan_duration_seconds", ()))
        self.assertTrue(0.9 <= duration < 5, duration)
        self.assertEqual(self.samples, expected)
        families = {name for name, _ in expected} | {"torvik_scan_duration_seconds"}
        self.assertEqual(set(self.help), families)
        self.assertEqual(self.types, dict.fromkeys(families, "gauge"))

    def test_promtool_finds_nothing_to_complain_about(self):
        check = subprocess.run(["promtool", "check", "metrics"], input=self.outcome.stdout, capture_output=True,
                               timeout=30)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertEqual(check.stdout + check.stderr, b"")


# Inside the lab: the exporter, its pages, a second exporter on the busy address, then a Prometheus server
# (storage in the lab's scratch directory) that scrapes it every second until its HTTP API has the shares.
EXPORTER_DRIVER = r"""
import json, os, signal, subprocess, sys, time, urllib.error, urllib.parse, urllib.request
cli, shares = sys.argv[1], int(sys.argv[2])
scratch = os.environ["TORVIK_LAB_DIR"]
report = {}

def get(url, data=None):
    try:
        with urllib.request.urlopen(url, data=data, timeout=5) as response:
            return response.status, response.headers.get("Content-Type"), response.read().decode()
    except urllib.error.HTTPError as error:
        return error.code, error.headers.get("Content-Type"), error.read().decode()
    except OSError as error:
        return None, None, str(error)

def poll(what, timeout_s):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        result = what()
        if result:
            return result
        time.sleep(0.2)
    return None

base = "http://127.0.0.1:9640"
exporter = subprocess.Popen([cli, "exporter", "--interval", "2"], stderr=subprocess.PIPE)
try:
    report["first"] = poll(lambda: (lambda r: r if r[0] is not None else None)(get(base + "/metrics")), 10)
    report["metrics"] = poll(lambda: (lambda r: r if r[0] == 200 else None)(get(base + "/metrics")), 20)
    report["index"] = get(base + "/")
    report["missing"] = get(base + "/missing")
    report["post"] = get(base + "/metrics", data=b"x")
    busy = subprocess.run([cli, "exporter"], capture_output=True, timeout=20)
    report["busy"] = [busy.returncode, busy.stderr.decode(errors="replace")]

    config = os.path.join(scratch, "prometheus.yml")
    with open(config, "w") as file:
        file.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                   "scrape_configs:\n  - job_name: torvik\n    static_configs:\n"
                   "      - targets: ['127.0.0.1:9640']\n")
    with open(os.path.join(scratch, "prometheus.log"), "w") as log:
        prometheus = subprocess.Popen(["prometheus", "--config.file", config,
                                       "--storage.tsdb.path", os.path.join(scratch, "prometheus-data"),
                                       "--web.listen-address", "127.0.0.1:9090"], stdout=log, stderr=log)
    try:
        query = "http://127.0.0.1:9090/api/v1/query?" + urllib.parse.urlencode({"query": "torvik_disk_free_ratio"})
        def answered():
            status, _, body = get(query)
            if status == 200 and len(json.loads(body)["data"]["result"]) == shares:
                return json.loads(body)
        report["query"] = poll(answered, 40)
    finally:
        prometheus.send_signal(signal.SIGTERM)
        report["prometheus_status"] = prometheus.wait(timeout=30)
finally:
    stopping = time.monotonic()
    exporter.send_signal(signal.SIGTERM)
    report["status"] = exporter.wait(timeout=20)
    report["stop_seconds"] = time.monotonic() - stopping
    report["stderr"] = exporter.stderr.read().decode(errors="replace")
print(json.dumps(report))
"""


class ExporterTest(unittest.TestCase):
    """The exporter's pages, its busy address, and a real Prometheus scraping it in the lab."""

    ALPHA = device("Alpha", "00:77:00:00:00:01", "198.18.1.10",
                   disks=[{"share_name": "public", "device_id": "sda1", "fs_type": "ext4",
                           "total_size_mb": 2000, "free_percent": 25},
                          {"share_name": "media", "device_id": "sdb1", "fs_type": "xfs",
                           "total_size_mb": 8000, "free_percent": 3}])
    BETA = device("Beta", "00:77:00:00:00:02", "198.18.3.10",
                  disks=[{"share_name": "home", "device_id": "md0", "fs_type": "btrfs",
                          "total_size_mb": 500, "free_percent": 100}])
    SHARES = {("00:77:00:00:00:01", "public", "sda1", "ext4"): "0.25",
              ("00:77:00:00:00:01", "media", "sdb1", "xfs"): "0.03",
              ("00:77:00:00:00:02", "home", "md0", "btrfs"): "1"}

    @classmethod
    def setUpClass(cls):
        lab = run_lab({1: {"devices": [cls.ALPHA]}, 3: {"devices": [cls.BETA]}},
                      [[sys.executable, "-c", EXPORTER_DRIVER, cli(), str(len(cls.SHARES))]], timeout_s=150)
        cls.outcome = lab.results[0]
        cls.report = cls.outcome.json() if cls.outcome.status == 0 else None

    def setUp(self):
        self.assertIsNotNone(self.report, self.outcome.stderr.decode(errors="replace"))

    def test_prometheus_has_every_share_with_its_free_ratio(self):
        self.assertIsNotNone(self.report["query"], "Prometheus never had the shares")
        result = self.report["query"]["data"]["result"]
        found = {(r["metric"]["mac"], r["metric"]["share"], r["metric"]["device_id"], r["metric"]["fs_type"]):
                 r["value"][1] for r in result}
        self.assertEqual(found, self.SHARES)
        for series in result:
            self.assertEqual(series["metric"]["job"], "torvik")
            self.assertEqual(series["metric"]["instance"], "127.0.0.1:9640")
        self.assertEqual(self.report["prometheus_status"], 0)

    def test_pages_and_methods(self):
        status, content_type, body = self.report["metrics"]
        self.assertEqual(status, 200)
        self.assertEqual(content_type, "text/plain; version=0.0.4; charset=utf-8")
        self.assertRegex(body, r"\ntorvik_last_round_timestamp_seconds \d+(\.\d+)?\n$")
        self.assertIn('torvik_device_up{mac="00:77:00:00:00:02"} 1\n', body)
        # Before the first round completes there is nothing to serve yet; never a half round.
        self.assertIn(self.report["first"][0], (200, 503))
        index_status, index_type, index_body = self.report["index"]
        self.assertEqual((index_status, index_type), (200, "text/html; charset=utf-8"))
        self.assertIn('<a href="/metrics">', index_body)
        self.assertEqual(self.report["missing"][0], 404)
        self.assertEqual(self.report["post"][0], 405)

    def test_a_busy_address_is_a_usage_error_naming_it(self):
        status, stderr = self.report["busy"]
        self.assertEqual(status, 2)
        self.assertIn("127.0.0.1:9640", stderr)

    def test_sigterm_ends_the_exporter_cleanly_and_at_once(self):
        self.assertEqual(self.report["status"], 0, self.report["stderr"])
        self.assertLess(self.report["stop_seconds"], 2)


if __name__ == "__main__":
    main_with_lab_skip(sys.modules[__name__])
