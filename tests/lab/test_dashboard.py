#!/usr/bin/env python3
"""The exporter's dashboard in a real browser: headless Chromium, inside the lab beside the exporter, loads
its page and reads what a person would see; devices with hostile names show their text and run nothing.

A screenshot of the page goes to $TORVIK_ARTIFACTS (build/artifacts) as dashboard.png, and one after a
device went away as dashboard-device-down.png.
"""
import json
import os
import sys
import tempfile
import unittest

from lab_session import LAB, cli, main_with_lab_skip, run_lab


def device(name, mac, ip_address, **fields):
    return dict(name=name, mac=mac, ip_address=ip_address, **fields)


# Inside the lab: the exporter with a round every 2 s; the page's raw HTML and headers; Chromium (through
# chromedriver, Debian's python3-selenium) loading it, what the page shows, whether anything ran, the page
# reloading itself, and the page again after subnet 3's simulator is replaced by one with no device.
# Chromium runs as root here: --no-sandbox, and every directory it writes in the lab's scratch directory.
DRIVER = r"""
import html.parser, json, os, re, signal, subprocess, sys, time, urllib.request
from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException, WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

cli, lab, gone, artifacts = sys.argv[1:5]
scratch = os.environ["TORVIK_LAB_DIR"]
base = "http://127.0.0.1:9640/"
report = {}

def poll(what, timeout_s):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        try:
            result = what()
        except (OSError, WebDriverException):
            result = None
        if result:
            return result
        time.sleep(0.2)
    return None

class Tags(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.names = []
    def handle_starttag(self, tag, attrs):
        self.names.append(tag)

def fetch():
    with urllib.request.urlopen(base, timeout=5) as response:
        return response.status, dict(response.headers), response.read().decode()

# What the page shows, read in one go inside the page (it reloads itself every round, so element handles
# held across calls go stale): the devices in page order, the round, the title and every element's name.
SNAPSHOT = '''
const text = (root, selector) => { const e = root.querySelector(selector); return e ? e.innerText : null; };
if (document.readyState !== "complete" || !document.querySelector(".round-time")) return null;
return {
  devices: Array.from(document.querySelectorAll("table.devices > tbody.device"), body => ({
    mac: body.dataset.mac, classes: body.className, name: text(body, "td.name"),
    address: text(body, "td.address"), firmware: text(body, "td.firmware"),
    reached_via: text(body, "td.reached-via"), state: text(body, "td.state"),
    last_seen: text(body, "td.last-seen"), query: text(body, "td.query"),
    links: Object.fromEntries(Array.from(body.querySelectorAll("td.links a"),
                                         a => [a.className, [a.getAttribute("href"), a.href]])),
    disks: Array.from(body.querySelectorAll("table.disks tr.disk"), row => {
      const bar = row.querySelector("div.bar"), used = bar.firstElementChild;
      return {share: text(row, "td.share"), device_id: text(row, "td.device-id"),
              fs_type: text(row, "td.fs-type"), size: text(row, "td.size"), free: text(row, "td.free"),
              low: bar.classList.contains("low"), used_px: used.getBoundingClientRect().width,
              bar_px: bar.getBoundingClientRect().width, bar_colour: getComputedStyle(used).backgroundColor};
    }),
    note: text(body, "tr.disks .note")})),
  round: [text(document, ".round-time"), text(document, ".round-result")],
  title: document.title,
  tags: Array.from(document.querySelectorAll("*"), e => e.localName)
};
'''

def snapshot(driver):
    return poll(lambda: driver.execute_script(SNAPSHOT), 10)

def alert_text(driver):
    try:
        return driver.switch_to.alert.text
    except NoAlertPresentException:
        return None

def screenshot(driver, name):
    height = driver.execute_script("return document.documentElement.scrollHeight")
    driver.set_window_size(1280, max(400, min(height + 20, 4000)))
    os.makedirs(artifacts, exist_ok=True)
    path = os.path.join(artifacts, name)
    driver.save_screenshot(path)
    return path

exporter = subprocess.Popen([cli, "exporter", "--interval", "2"], stderr=subprocess.PIPE)
driver = None
try:
    status, headers, page = poll(lambda: (lambda r: r if r[0] == 200 else None)(fetch()), 30) or (None, {}, "")
    report["status"], report["headers"] = status, headers
    home = os.path.join(scratch, "chromium-home")
    os.makedirs(home, exist_ok=True)
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", "--window-size=1280,900",
                 "--user-data-dir=" + os.path.join(scratch, "chromium-profile"),
                 "--disk-cache-dir=" + os.path.join(scratch, "chromium-cache")]:
        options.add_argument(flag)
    environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                       XDG_CACHE_HOME=os.path.join(home, ".cache"))
    service = Service("/usr/bin/chromedriver", env=environment,
                      log_path=os.path.join(scratch, "chromedriver.log"))
    driver = webdriver.Chrome(service=service, options=options)
    driver.set_page_load_timeout(20)
    driver.get(base)
    time.sleep(0.5)  # room for anything that would run on load
    report["alert"] = alert_text(driver)
    first = snapshot(driver)
    report["title"], report["devices"], report["round"] = first["title"], first["devices"], first["round"]
    # The elements the browser built, against the tags of the page as served: nothing added or removed.
    report["dom_tags"] = first["tags"]
    served = Tags()
    served.feed(fetch()[2])
    report["served_tags"] = served.names
    report["screenshot"] = screenshot(driver, "dashboard.png")
    # The page reloads itself: a later round's time appears without a new navigation.
    first_round = report["round"][0]
    report["reloaded"] = poll(lambda: (lambda now: now["round"][0] if now and now["round"][0] != first_round
                                       else None)(driver.execute_script(SNAPSHOT)), 10)

    # The device goes between two rounds, so that no round is left asking it for its details (a request
    # that is never answered costs that round 20 s): right after a round ended, in the pause before the
    # next.
    def last_round():
        with urllib.request.urlopen("http://127.0.0.1:9640/metrics", timeout=5) as response:
            return re.search(r"^torvik_last_round_timestamp_seconds (\S+)$", response.read().decode(), re.M)[1]
    ended = last_round()
    poll(lambda: last_round() != ended, 30)
    subprocess.run(["sh", "-c", 'exec "$0" sim "$TORVIK_LAB_NAME-d3" "$1"', lab, gone], check=True)
    def beta_down():
        now = driver.execute_script(SNAPSHOT)
        return now["devices"] if now and any("down" in d["classes"].split() for d in now["devices"]) else None
    report["after_down"] = poll(beta_down, 30)
    if report["after_down"] is None:
        report["last_seen_page"] = driver.execute_script(SNAPSHOT)
        report["metrics_then"] = urllib.request.urlopen("http://127.0.0.1:9640/metrics").read().decode()
    report["alert_after"] = alert_text(driver)
    report["screenshot_down"] = screenshot(driver, "dashboard-device-down.png")
finally:
    if driver is not None:
        driver.quit()
    exporter.send_signal(signal.SIGTERM)
    report["exporter_status"] = exporter.wait(timeout=20)
    report["stderr"] = exporter.stderr.read().decode(errors="replace")
print(json.dumps(report))
"""


class DashboardTest(unittest.TestCase):
    """Three subnets: a device with two shares (one almost full), two devices whose texts are markup, one on
    port 8080 that goes away."""

    ALPHA = device("Alpha Caf\u00e9", "00:88:00:00:00:01", "198.18.1.10", firmware="2.1.0",
                   disks=[{"share_name": "public", "device_id": "sda1", "fs_type": "ext4",
                           "total_size_mb": 2000, "free_percent": 25},
                          {"share_name": "media", "device_id": "sdb1", "fs_type": "xfs",
                           "total_size_mb": 1048576, "free_percent": 3}])
    SCRIPT = device("<script>alert(1)</script>", "00:88:00:00:00:02", "198.18.2.10", firmware="<b>1</b>",
                    disks=[{"share_name": "<img src=x onerror=alert(3)>", "device_id": "sd&1",
                            "fs_type": "\"x\"", "total_size_mb": 100, "free_percent": 50}])
    IMAGE = device("\"><img src=x onerror=alert(2)>", "00:88:00:00:00:03", "198.18.2.11")
    BETA = device("beta", "00:88:00:00:00:04", "198.18.3.10", http_port=8080,
                  disks=[{"share_name": "home", "device_id": "md0", "fs_type": "btrfs",
                          "total_size_mb": 500, "free_percent": 100}])

    @classmethod
    def setUpClass(cls):
        artifacts = os.environ.get("TORVIK_ARTIFACTS") or os.path.join(
            os.path.dirname(LAB), "..", "build", "artifacts")
        with tempfile.TemporaryDirectory(prefix="torvik-labtest-") as work:
            # Gone for the scans; a query still under way would get its answers.
            gone = os.path.join(work, "gone.json")
            with open(gone, "w", encoding="utf-8") as file:
                json.dump({"devices": [dict(cls.BETA, misbehaviour={"silent": ["search"]})]}, file)
            lab = run_lab({1: {"devices": [cls.ALPHA]}, 2: {"devices": [cls.SCRIPT, cls.IMAGE]},
                           3: {"devices": [cls.BETA]}},
                          [["/usr/bin/python3", "-c", DRIVER, cli(), LAB, gone, os.path.abspath(artifacts)]],
                          timeout_s=150)
        cls.outcome = lab.results[0]
        cls.report = cls.outcome.json() if cls.outcome.status == 0 else None

    def setUp(self):
        self.assertIsNotNone(self.report, self.outcome.stderr.decode(errors="replace"))

    def by_mac(self, devices):
        return {device["mac"]: device for device in devices}

    def test_every_device_and_disk_with_its_values_in_name_order(self):
        devices = self.report["devices"]
        self.assertEqual([d["name"] for d in devices],
                         ["\"><img src=x onerror=alert(2)>", "<script>alert(1)</script>", "Alpha Caf\u00e9", "beta"])
        alpha = self.by_mac(devices)[self.ALPHA["mac"]]
        self.assertEqual((alpha["address"], alpha["firmware"], alpha["reached_via"], alpha["state"], alpha["query"]),
                         ("198.18.1.10", "2.1.0", "broadcast", "up", "complete"))
        self.assertRegex(alpha["last_seen"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        public, media = alpha["disks"]
        self.assertEqual({k: public[k] for k in ("share", "device_id", "fs_type", "size", "free", "low")},
                         {"share": "public", "device_id": "sda1", "fs_type": "ext4", "size": "2.0 GiB",
                          "free": "25 %", "low": False})
        self.assertEqual({k: media[k] for k in ("share", "device_id", "fs_type", "size", "free", "low")},
                         {"share": "media", "device_id": "sdb1", "fs_type": "xfs", "size": "1.0 TiB",
                          "free": "3 %", "low": True})
        # The bars as laid out: the used part's share of the bar, and the warning colour on the low one.
        self.assertAlmostEqual(public["used_px"] / public["bar_px"], 0.75, delta=0.02)
        self.assertAlmostEqual(media["used_px"] / media["bar_px"], 0.97, delta=0.02)
        self.assertNotEqual(public["bar_colour"], media["bar_colour"])
        self.assertEqual(self.report["round"][1], "the scan succeeded")
        self.assertEqual(self.report["title"], "Torvik: 4 NAS found")

    def test_links_are_the_devices_urls(self):
        devices = self.by_mac(self.report["devices"])
        self.assertEqual(devices[self.ALPHA["mac"]]["links"],
                         {"web": ["http://198.18.1.10:80", "http://198.18.1.10/"],
                          "shares": ["smb://198.18.1.10/", "smb://198.18.1.10/"]})
        self.assertEqual(devices[self.BETA["mac"]]["links"]["web"],
                         ["http://198.18.3.10:8080", "http://198.18.3.10:8080/"])

    def test_hostile_texts_show_as_text_and_nothing_runs(self):
        devices = self.by_mac(self.report["devices"])
        script = devices[self.SCRIPT["mac"]]
        self.assertEqual(script["name"], "<script>alert(1)</script>")
        self.assertEqual(script["firmware"], "<b>1</b>")
        self.assertEqual([(d["share"], d["device_id"], d["fs_type"]) for d in script["disks"]],
                         [("<img src=x onerror=alert(3)>", "sd&1", "\"x\"")])
        self.assertEqual(devices[self.IMAGE["mac"]]["name"], "\"><img src=x onerror=alert(2)>")
        self.assertIsNone(self.report["alert"])
        self.assertIsNone(self.report["alert_after"])
        # The document is the one served: no element that a device's text made or a script added.
        self.assertEqual(self.report["dom_tags"], self.report["served_tags"])
        self.assertNotIn("script", self.report["dom_tags"])
        self.assertNotIn("img", self.report["dom_tags"])

    def test_headers_forbid_scripts_and_outside_loads(self):
        headers = {name.lower(): value for name, value in self.report["headers"].items()}
        self.assertEqual(self.report["status"], 200)
        self.assertEqual(headers["content-type"], "text/html; charset=utf-8")
        self.assertEqual(headers["x-content-type-options"], "nosniff")
        policy = {part.split()[0]: part.split()[1:] for part in headers["content-security-policy"].split("; ")}
        self.assertEqual(policy["default-src"], ["'none'"])
        self.assertNotIn("script-src", policy)

    def test_the_page_reloads_itself_and_keeps_a_device_that_went_away(self):
        self.assertIsNotNone(self.report["reloaded"], "the page never showed a later round")
        self.assertIsNotNone(self.report["after_down"], "the device that went away was never shown down: " +
                             json.dumps(self.report.get("last_seen_page")) + self.report.get("metrics_then", ""))
        beta = self.by_mac(self.report["after_down"])[self.BETA["mac"]]
        self.assertEqual((beta["state"], beta["disks"], beta["note"]), ("down", [], "Not found by the latest scan."))
        self.assertEqual(len(self.report["after_down"]), 4)
        self.assertTrue(os.path.getsize(self.report["screenshot"]) > 0)
        self.assertTrue(os.path.getsize(self.report["screenshot_down"]) > 0)

    def test_sigterm_ends_the_exporter_cleanly(self):
        self.assertEqual(self.report["exporter_status"], 0, self.report["stderr"])


if __name__ == "__main__":
    main_with_lab_skip(sys.modules[__name__])
