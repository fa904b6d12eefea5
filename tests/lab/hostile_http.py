#!/usr/bin/env python3
"""Inside the lab: the exporter against hostile HTTP clients, one after the other. Prints a JSON report: for
each client what the exporter answered, the exporter's peak memory while the client ran, and how the next
ordinary scrape went; then how SIGTERM ends it while slow clients hold connections, and its dual-stack
listening.

Usage (in the lab's host namespace): hostile_http.py [--windows] COMMAND...
COMMAND runs torvik-cli (its arguments follow). --windows: torvik-cli.exe under Wine, whose memory and
descriptors are not the exporter's own to read here and whose stop is Wine's; the clients' answers, the
next scrapes and the dual-stack listening are checked all the same.
"""
import json
import os
import re
import resource
import selectors
import signal
import socket
import subprocess
import sys
import threading
import time

HOST, PORT = "127.0.0.1", 9640
MIB = 1024 * 1024
IDLE_CONNECTIONS = 1100
# On Windows the exporter accepts connections past its limit and closes them at once, one a turn of its
# select loop; under Wine, where every socket call is a round trip through the wineserver, a turn takes a
# few tens of milliseconds on this machine: fewer idle connections there, and the scrape after them waits
# for the ones still queued.
WINE_IDLE_CONNECTIONS = 300
WINE_SCRAPE_AFTER_IDLE_S = 60
SLOW_BYTE_EVERY_S = 0.5


def memory_kib(pid):
    fields = {}
    with open(f"/proc/{pid}/status", encoding="ascii") as file:
        for line in file:
            name, _, value = line.partition(":")
            if name in ("VmRSS", "VmHWM"):
                fields[name] = int(value.split()[0])
    return fields


def reset_peak(pid):
    """VmHWM starts again from VmRSS (Linux's clear_refs 5), so that each client's peak is its own."""
    with open(f"/proc/{pid}/clear_refs", "w", encoding="ascii") as file:
        file.write("5")


def open_descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def read_answer(sock, timeout_s):
    """Everything the server sends until it closes, resets, or `timeout_s` passes."""
    sock.settimeout(timeout_s)
    chunks, ended = [], "closed"
    deadline = time.monotonic() + timeout_s
    while True:
        sock.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            ended = "timeout"
            break
        except ConnectionResetError:
            ended = "reset"
            break
        if not chunk:
            break
        chunks.append(chunk)
    return b"".join(chunks), ended


def status_of(answer):
    match = re.match(rb"HTTP/1\.[01] (\d{3})", answer)
    return int(match.group(1)) if match else None


def exchange(request, timeout_s=10):
    """Sends `request` whole and reads the answer: {status, bytes, ended, seconds}."""
    start = time.monotonic()
    with socket.create_connection((HOST, PORT), timeout=timeout_s) as sock:
        sock.sendall(request)
        answer, ended = read_answer(sock, timeout_s)
    head, _, body = answer.partition(b"\r\n\r\n")
    return {"status": status_of(answer), "head": head.decode(errors="replace"), "body_bytes": len(body),
            "ended": ended, "seconds": round(time.monotonic() - start, 3)}


def flood(prefix, unit, total_bytes, suffix=b"", timeout_s=20):
    """Sends `prefix`, then `unit` until `total_bytes` went out (then `suffix`), reading as it goes: how much
    the server took before it answered or hung up, and what it answered."""
    start = time.monotonic()
    sock = socket.create_connection((HOST, PORT), timeout=timeout_s)
    sock.setblocking(False)
    pending, sent, answer, ended = bytearray(prefix), 0, b"", None
    deadline = time.monotonic() + timeout_s
    selector = selectors.DefaultSelector()
    selector.register(sock, selectors.EVENT_READ | selectors.EVENT_WRITE)
    try:
        while ended is None:
            if time.monotonic() > deadline:
                ended = "timeout"
                break
            for _, events in selector.select(timeout=0.5):
                if events & selectors.EVENT_READ:
                    try:
                        chunk = sock.recv(65536)
                    except (ConnectionResetError, BlockingIOError) as error:
                        if isinstance(error, ConnectionResetError):
                            ended = "reset"
                        continue
                    if not chunk:
                        ended = "closed"
                        break
                    answer += chunk
                if events & selectors.EVENT_WRITE and ended is None:
                    if not pending:
                        if sent - len(prefix) < total_bytes:
                            pending = bytearray(unit[:total_bytes - (sent - len(prefix))])
                        elif suffix is not None:
                            pending, suffix = bytearray(suffix), None
                        else:
                            selector.modify(sock, selectors.EVENT_READ)
                            continue
                    try:
                        count = sock.send(pending)
                    except (BrokenPipeError, ConnectionResetError):
                        ended = "reset"
                        break
                    except BlockingIOError:
                        continue
                    sent += count
                    del pending[:count]
    finally:
        selector.close()
        sock.close()
    return {"sent_bytes": sent, "status": status_of(answer), "ended": ended,
            "seconds": round(time.monotonic() - start, 3)}


def scrape(timeout_s=10, address=(HOST, PORT)):
    """An ordinary scrape on a fresh connection: its status, its time, and the page."""
    start = time.monotonic()
    try:
        with socket.create_connection(address, timeout=timeout_s) as sock:
            sock.sendall(b"GET /metrics HTTP/1.1\r\nHost: torvik\r\nConnection: close\r\n\r\n")
            answer, _ = read_answer(sock, timeout_s)
    except OSError as error:
        return {"status": None, "error": str(error), "seconds": round(time.monotonic() - start, 3)}, ""
    seconds = time.monotonic() - start
    return {"status": status_of(answer), "seconds": round(seconds, 4)}, \
        answer.partition(b"\r\n\r\n")[2].decode(errors="replace")


def slow_sender(stop, closed_after, byte_every_s=SLOW_BYTE_EVERY_S):
    """Sends a request a byte at a time until the server hangs up (its time then goes to `closed_after`)
    or `stop` is set."""
    start = time.monotonic()
    request = b"GET /metrics HTTP/1.1\r\nHost: torvik\r\n" + b"X-Slow: " + b"s" * 4096
    try:
        with socket.create_connection((HOST, PORT), timeout=5) as sock:
            for byte in request:
                if stop.wait(byte_every_s):
                    return
                sock.send(bytes([byte]))
                sock.settimeout(0.001)
                try:
                    if sock.recv(1) == b"":
                        break
                except socket.timeout:
                    pass
                except ConnectionResetError:
                    break
    except (BrokenPipeError, ConnectionResetError):
        pass
    closed_after.append(round(time.monotonic() - start, 2))


def idle_connections(pid, count, hold_s):
    """`count` connections that send nothing, held `hold_s` seconds: how many the exporter took, the most
    descriptors it had open meanwhile (where `pid` is the exporter's)."""
    sockets, refused = [], 0
    most_descriptors = open_descriptors(pid) if pid else None
    for _ in range(count):
        try:
            sockets.append(socket.create_connection((HOST, PORT), timeout=3))
        except OSError:
            refused += 1
    until = time.monotonic() + hold_s
    while time.monotonic() < until:
        if pid:
            most_descriptors = max(most_descriptors, open_descriptors(pid))
        time.sleep(0.2)
    # How many the exporter hung up on meanwhile (its request deadline) and how many it never took.
    hung_up = 0
    for sock in sockets:
        sock.setblocking(False)
        try:
            if sock.recv(1) == b"":
                hung_up += 1
        except BlockingIOError:
            pass
        except ConnectionResetError:
            hung_up += 1
        sock.close()
    return {"connected": len(sockets), "refused": refused, "hung_up_by_exporter": hung_up,
            "most_descriptors": most_descriptors}


def round_figures(page):
    devices = re.search(r"^torvik_scan_devices (\S+)$", page, re.M)
    stamp = re.search(r"^torvik_last_round_timestamp_seconds (\S+)$", page, re.M)
    return (float(devices.group(1)) if devices else None, float(stamp.group(1)) if stamp else None)


def start_exporter(command, *arguments, address=(HOST, PORT), timeout_s=120):
    exporter = subprocess.Popen([*command, "exporter", "--interval", "2", *arguments], stderr=subprocess.PIPE)
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline and exporter.poll() is None:
        result, _ = scrape(timeout_s=2, address=address)
        if result["status"] == 200:
            return exporter
        time.sleep(0.2)
    exporter.terminate()
    exporter.wait(timeout=60)
    raise SystemExit(f"the exporter never served a round ({exporter.returncode}):\n"
                     + exporter.stderr.read().decode(errors="replace"))


def stop_exporter(exporter):
    stopping = time.monotonic()
    exporter.send_signal(signal.SIGTERM)
    status = exporter.wait(timeout=30)
    return {"status": status, "seconds": round(time.monotonic() - stopping, 3),
            "stderr": exporter.stderr.read().decode(errors="replace")}


def has_ipv6():
    return socket.has_ipv6 and os.path.exists("/proc/net/if_inet6")


def main():
    windows = sys.argv[1] == "--windows"
    command = sys.argv[2:] if windows else sys.argv[1:]
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, 4096)), hard))
    report = {"clients": {}}
    # Under Wine the one exporter listens on [::] (where the lab has IPv6): its dual stack is Windows'.
    listen = ["--listen", f"[::]:{PORT}"] if windows and has_ipv6() else []
    exporter = start_exporter(command, *listen)
    pid = None if windows else exporter.pid
    try:
        baseline, page = scrape()
        report["page_bytes"] = len(page)
        report["baseline"] = {"scrape": baseline, "memory_kib": memory_kib(pid) if pid else None}

        def client(name, run, scrape_timeout_s=10):
            if pid:
                reset_peak(pid)
            answer = run()
            peak = memory_kib(pid) if pid else None
            next_scrape, page = scrape(timeout_s=scrape_timeout_s)
            report["clients"][name] = {"answer": answer, "memory_kib": peak, "next_scrape": next_scrape,
                                       "round": round_figures(page)}

        ranges = "bytes=" + ",".join(["0-"] * 2700)
        client("ranges", lambda: exchange(
            f"GET /metrics HTTP/1.1\r\nHost: torvik\r\nRange: {ranges}\r\nConnection: close\r\n\r\n".encode()))
        client("endless_request_line", lambda: flood(b"GET /", b"a" * 65536, 64 * MIB))
        client("endless_header_line", lambda: flood(b"GET /metrics HTTP/1.1\r\nX-Long: ", b"a" * 65536, 64 * MIB))
        client("many_headers", lambda: flood(b"GET /metrics HTTP/1.1\r\n", b"X-H: v\r\n" * 8192,
                                             500000 * len(b"X-H: v\r\n"), suffix=b"\r\n"))
        client("large_post", lambda: flood(
            b"POST /metrics HTTP/1.1\r\nHost: torvik\r\nContent-Length: 1073741824\r\n\r\n", b"p" * 65536, 1024 * MIB))
        client("chunked_put", lambda: flood(
            b"PUT /metrics HTTP/1.1\r\nHost: torvik\r\nTransfer-Encoding: chunked\r\n\r\n",
            b"10000\r\n" + b"c" * 65536 + b"\r\n", 256 * MIB))
        client("post_without_body", lambda: exchange(b"POST /metrics HTTP/1.1\r\nHost: torvik\r\n\r\n"))
        client("put_without_body", lambda: exchange(b"PUT / HTTP/1.1\r\nHost: torvik\r\n\r\n"))

        def slow():
            stop, closed_after = threading.Event(), []
            slow_sender(stop, closed_after)
            return {"closed_after_s": closed_after[0] if closed_after else None}
        client("slow_sender", slow)

        hold_start = time.time()

        def idle():
            result = idle_connections(pid, WINE_IDLE_CONNECTIONS if windows else IDLE_CONNECTIONS, hold_s=7)
            result["held_from"] = hold_start
            return result
        client("idle_connections", idle, scrape_timeout_s=WINE_SCRAPE_AFTER_IDLE_S if windows else 10)
        if listen:
            report["dual_stack"] = {"ipv6": scrape(address=("::1", PORT))[0]["status"],
                                    "ipv4": scrape()[0]["status"]}
    finally:
        if windows:
            exporter.terminate()  # wine-run ends the Wine processes of its run
            exporter.wait(timeout=60)
        else:
            report["sigterm"] = sigterm_while_clients_hold(exporter)

    if not windows and has_ipv6():
        exporter = start_exporter(command, "--listen", "[::]:9641", address=("::1", 9641))
        try:
            report["dual_stack"] = {"ipv6": scrape(address=("::1", 9641))[0]["status"],
                                    "ipv4": scrape(address=(HOST, 9641))[0]["status"]}
        finally:
            stop_exporter(exporter)
    print(json.dumps(report))


def sigterm_while_clients_hold(exporter):
    """SIGTERM while slow senders and an idle connection hold the exporter's connections."""
    stop, closed_after = threading.Event(), []
    holders = [threading.Thread(target=slow_sender, args=(stop, closed_after)) for _ in range(4)]
    for holder in holders:
        holder.start()
    idle = socket.create_connection((HOST, PORT), timeout=5)
    time.sleep(1.5)
    result = stop_exporter(exporter)
    stop.set()
    idle.close()
    for holder in holders:
        holder.join(timeout=10)
    return result


if __name__ == "__main__":
    main()
