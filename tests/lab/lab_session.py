#!/usr/bin/env python3
"""One lab run for a group of lab tests: the scenarios go to tools/lab, the commands run one after the
other in the lab's host namespace, and what each printed comes back.

Imported by the tests; run as a script (by tools/lab, inside the host namespace) it is the driver that runs
the commands and writes their results.
"""
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest
from dataclasses import dataclass, field

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LAB = os.path.join(SOURCE_DIR, "tools", "lab")
LAB_SKIP = 77
COMMAND_TIMEOUT_S = 120


def cli():
    return os.environ["TORVIK_CLI"]


@dataclass
class Result:
    argv: list
    status: int
    stdout: bytes
    stderr: bytes
    seconds: float

    def json(self):
        return json.loads(self.stdout.decode("utf-8"))

    def text(self):
        return self.stdout.decode("utf-8")


@dataclass
class LabRun:
    results: list
    requests: dict = field(default_factory=dict)  # subnet -> the simulator's logged requests, in order
    drops: dict = field(default_factory=dict)  # subnet -> what its simulator dropped, where it dropped any


class LabUnavailable(unittest.SkipTest):
    pass


def run_lab(scenarios, commands, timeout_s=180, routed=False, extra_interfaces=0):
    """Brings up a lab with `scenarios` ({subnet: scenario dict}), runs `commands` (lists of arguments) in
    its host namespace, tears it down. Raises LabUnavailable when this machine cannot build a lab.
    `timeout_s` bounds the commands; keep it under the ctest TIMEOUT, so that the lab ends them and tears
    itself down before ctest kills the test outright. `routed` adds subnet 4 behind a router (a scenario for
    subnet 4 does too), `extra_interfaces` the host interfaces h5, h6, ... with subnets 5, 6, ... (see the
    head of tools/lab)."""
    with tempfile.TemporaryDirectory(prefix="torvik-labtest-") as work:
        arguments = [LAB, "run", "--log-dir", os.path.join(work, "logs"), "--timeout", str(timeout_s)]
        if routed:
            arguments.append("--routed")
        if extra_interfaces:
            arguments += ["--extra-interfaces", str(extra_interfaces)]
        for subnet, scenario in sorted(scenarios.items()):
            path = os.path.join(work, f"scenario-{subnet}.json")
            with open(path, "w", encoding="utf-8") as file:
                json.dump(scenario, file)
            arguments += ["--scenario", f"{subnet}={path}"]
        plan = os.path.join(work, "plan.json")
        results_path = os.path.join(work, "results.json")
        with open(plan, "w", encoding="utf-8") as file:
            json.dump({"commands": commands, "results": results_path}, file)
        # The commands' device book is the run's own, never the user's (the commands share it).
        environment = dict(os.environ, XDG_STATE_HOME=os.path.join(work, "state"))
        lab = subprocess.Popen(arguments + ["--", sys.executable, os.path.abspath(__file__), plan],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment)
        try:
            _, stderr = lab.communicate(timeout=timeout_s + 60)
        except subprocess.TimeoutExpired:
            lab.terminate()  # TERM, never KILL first: the lab tears itself down on TERM
            _, stderr = lab.communicate(timeout=60)
        if lab.returncode == LAB_SKIP:
            raise LabUnavailable(stderr.decode(errors="replace").strip())
        if lab.returncode != 0 or not os.path.exists(results_path):
            raise AssertionError(f"the lab failed ({lab.returncode}):\n{stderr.decode(errors='replace')}")
        with open(results_path, encoding="utf-8") as file:
            raw = json.load(file)
        results = [Result(item["argv"], item["status"], bytes.fromhex(item["stdout"]),
                          bytes.fromhex(item["stderr"]), item["seconds"]) for item in raw]
        run = LabRun(results)
        for subnet in scenarios:
            log = os.path.join(work, "logs", f"requests-{subnet}.jsonl")
            if os.path.exists(log):
                with open(log, encoding="utf-8") as file:
                    lines = [json.loads(line) for line in file if line.strip()]
                run.requests[subnet] = [line for line in lines if "command" in line]
                # A line of running totals follows each batch of requests that made the simulator drop.
                drops = [line["dropped"] for line in lines if "dropped" in line]
                if drops:
                    run.drops[subnet] = drops[-1]
        return run


def main_with_lab_skip(module):
    """unittest's main, but a run whose tests were all skipped because no lab can be built exits with 77
    (ctest's SKIP_RETURN_CODE) after one line saying why."""
    program = unittest.main(module=module, exit=False)
    result = program.result
    lab_skips = [reason for _, reason in result.skipped if reason.startswith("lab: SKIP")]
    if lab_skips and len(lab_skips) == len(result.skipped) and not result.failures and not result.errors:
        print(lab_skips[0])
        sys.exit(LAB_SKIP)
    sys.exit(0 if result.wasSuccessful() else 1)


def drive(plan_path):
    """Inside the lab: runs each command in turn and records what it did."""
    with open(plan_path, encoding="utf-8") as file:
        plan = json.load(file)
    results = []
    for argv in plan["commands"]:
        start = time.monotonic()
        try:
            done = subprocess.run(argv, capture_output=True, timeout=COMMAND_TIMEOUT_S)
            status, stdout, stderr = done.returncode, done.stdout, done.stderr
        except subprocess.TimeoutExpired as expired:
            status, stdout, stderr = -1, expired.stdout or b"", (expired.stderr or b"") + b"\n(timed out)"
        results.append({"argv": argv, "status": status, "stdout": stdout.hex(), "stderr": stderr.hex(),
                        "seconds": time.monotonic() - start})
    with open(plan["results"], "w", encoding="utf-8") as file:
        json.dump(results, file)


if __name__ == "__main__":
    drive(sys.argv[1])
