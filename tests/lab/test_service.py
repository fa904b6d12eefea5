#!/usr/bin/env python3
"""The exporter within the bounds that torvik-exporter.service sets it: traced (strace) through its start,
rounds with queries, scrapes and its stop in the lab, it creates only the socket families and makes only
the system calls that the unit's RestrictAddressFamilies= and SystemCallFilter= allow. Under systemd
anything else would fail (EPERM) where no test here could see it.
"""
import os
import re
import subprocess
import sys
import unittest

from lab_session import SOURCE_DIR, cli, main_with_lab_skip, run_lab

UNIT = os.path.join(SOURCE_DIR, "packaging", "debian", "torvik-exporter.service")

# Inside the lab: the exporter under strace, until it has served two rounds; then SIGTERM to the exporter
# itself (strace's child), and the trace on standard output.
DRIVER = r"""
import os, signal, subprocess, sys, time, urllib.request
cli = sys.argv[1]
trace = os.path.join(os.environ["TORVIK_LAB_DIR"], "trace")
strace = subprocess.Popen(["strace", "-f", "-qq", "-o", trace, cli, "exporter", "--interval", "2"],
                          stderr=subprocess.DEVNULL)

def served_rounds():
    try:
        for path in ("/metrics", "/"):
            with urllib.request.urlopen("http://127.0.0.1:9640" + path, timeout=5) as response:
                response.read()
        return True
    except OSError:
        return False

deadline = time.monotonic() + 30
while not served_rounds() and time.monotonic() < deadline:
    time.sleep(0.2)
time.sleep(4)  # two rounds more
served_rounds()
with open(f"/proc/{strace.pid}/task/{strace.pid}/children") as children:
    os.kill(int(children.read().split()[0]), signal.SIGTERM)
status = strace.wait(timeout=20)
with open(trace) as file:
    sys.stdout.write(file.read())
sys.exit(status)
"""


def unit_values(key):
    """Every value of `key` in the unit, in order (words of each assignment; "~" kept on the first)."""
    values = []
    with open(UNIT, encoding="utf-8") as file:
        for line in file:
            if line.startswith(key + "="):
                values.append(line.split("=", 1)[1].split())
    return values


def syscall_group(name, seen=None):
    """The system calls of a group of systemd-analyze syscall-filter, its nested groups expanded."""
    seen = set() if seen is None else seen
    if name in seen:
        return set()
    seen.add(name)
    output = subprocess.run(["systemd-analyze", "syscall-filter", name], capture_output=True, text=True,
                            check=True).stdout
    calls = set()
    for line in output.splitlines()[1:]:
        word = line.strip()
        if not word or word.startswith("#"):
            continue
        calls |= syscall_group(word, seen) if word.startswith("@") else {word}
    return calls


def allowed_syscalls():
    """What the unit's SystemCallFilter= lines leave allowed: the first line's list, minus what lines that
    start with ~ take away."""
    allowed = None
    for words in unit_values("SystemCallFilter"):
        denied = words[0].startswith("~")
        names = [words[0].lstrip("~")] + words[1:]
        calls = set().union(*(syscall_group(n) if n.startswith("@") else {n} for n in names))
        if denied:
            allowed -= calls
        else:
            allowed = calls if allowed is None else allowed | calls
    return allowed


class ServiceSandboxTest(unittest.TestCase):
    DEVICE = dict(name="Traced", mac="00:99:00:00:00:01", ip_address="198.18.1.10",
                  disks=[{"share_name": "public", "device_id": "sda1", "fs_type": "ext4",
                          "total_size_mb": 100, "free_percent": 50}])

    @classmethod
    def setUpClass(cls):
        lab = run_lab({1: {"devices": [cls.DEVICE]}}, [[sys.executable, "-c", DRIVER, cli()]], timeout_s=90)
        cls.outcome = lab.results[0]
        cls.trace = cls.outcome.text()

    def setUp(self):
        self.assertEqual(self.outcome.status, 0, self.outcome.stderr.decode(errors="replace"))

    def test_only_the_socket_families_the_unit_allows(self):
        families = set(re.findall(r"\bsocket\((AF_\w+)", self.trace))
        self.assertIn("AF_INET", families, "the trace holds no scan")
        self.assertIn("AF_NETLINK", families, "the interface table is read through netlink")
        (allowed,) = unit_values("RestrictAddressFamilies")
        self.assertLessEqual(families, set(allowed))

    def test_only_the_system_calls_the_unit_allows(self):
        used = set(re.findall(r"^\d+\s+([a-z0-9_]+)\(", self.trace, re.MULTILINE))
        self.assertIn("sendto", used, "the trace holds no scan")
        allowed = allowed_syscalls()
        self.assertEqual(used - allowed, set(), "system calls that the unit's filter refuses")


if __name__ == "__main__":
    main_with_lab_skip(sys.modules[__name__])
