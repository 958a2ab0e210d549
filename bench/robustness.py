#!/usr/bin/env python3
"""Hostile clients against the headless server, next to a run without them.

Starts `morvia --serve` on a synthetic cabinet and lets a few normal clients
fetch pages (one request per connection, the whole answer read) for a while:
first alone, then while many connections sit idle and other clients ask for
the largest page and never read a byte of it. Prints the normal clients'
latencies of both runs side by side, and the server's thread count and memory
(Threads, VmRSS, VmHWM from /proc) before, during and after the hostile load.

Exits 1 when a normal request fails or waits longer than --stall seconds,
when the thread count grows by more than --max-threads, or when memory grows
by more than --max-growth-mb (or keeps growing through the hostile run).

  bench/robustness.py [--docs N] [--keep DIR] [--idle 200] [--stalled 10]
                      [--normal 4] [--seconds 8] [--stall 2.0]
MORVIA_BIN and MAKE_CABINET name the two programs (default: build/src/morvia
and build/bench/make_cabinet).
"""

import argparse
import os
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def proc_status(pid):
    """Threads, VmRSS and VmHWM (kB) of a process."""
    values = {}
    with open(f"/proc/{pid}/status", encoding="ascii", errors="replace") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("Threads", "VmRSS", "VmHWM"):
                values[key] = int(rest.split()[0])
    return values


def fetch(port, path, timeout):
    """One request on its own connection; returns (seconds, status, bytes)."""
    started = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.settimeout(timeout)
        s.sendall(f"GET {path} HTTP/1.0\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode("ascii"))
        chunks = []
        while True:
            piece = s.recv(65536)
            if not piece:
                break
            chunks.append(piece)
    answer = b"".join(chunks)
    status = answer.split(b"\r\n", 1)[0].decode("latin-1")
    return time.monotonic() - started, status, len(answer)


class NormalClients:
    """`count` threads fetching `paths` in turn until stopped."""

    def __init__(self, port, paths, count, timeout):
        self.port, self.paths, self.count, self.timeout = port, paths, count, timeout
        self.latencies = []
        self.failures = []
        self.stop = threading.Event()
        self.lock = threading.Lock()

    def worker(self, index):
        k = index
        while not self.stop.is_set():
            path = self.paths[k % len(self.paths)]
            k += 1
            try:
                seconds, status, size = fetch(self.port, path, self.timeout)
                with self.lock:
                    if " 200 " not in status + " ":
                        self.failures.append(f"{path}: {status!r} ({size} bytes)")
                    self.latencies.append(seconds)
            except OSError as e:
                with self.lock:
                    self.failures.append(f"{path}: {e}")
                    self.latencies.append(self.timeout)

    def run(self, seconds, sample=None):
        threads = [threading.Thread(target=self.worker, args=(i,), daemon=True) for i in range(self.count)]
        for t in threads:
            t.start()
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if sample:
                sample()
            time.sleep(0.25)
        self.stop.set()
        for t in threads:
            t.join(self.timeout + 5)
        return self


def summary(latencies):
    if not latencies:
        return "no requests"
    ms = sorted(x * 1000 for x in latencies)
    p95 = ms[min(len(ms) - 1, int(len(ms) * 0.95))]
    return f"{len(ms):6d} requests  median {statistics.median(ms):8.2f} ms  p95 {p95:8.2f} ms  max {ms[-1]:8.2f} ms"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--docs", type=int, default=10000)
    ap.add_argument("--keep", default="/tmp/morvia-bench-cabinets")
    ap.add_argument("--idle", type=int, default=200)
    ap.add_argument("--stalled", type=int, default=10)
    ap.add_argument("--normal", type=int, default=4)
    ap.add_argument("--seconds", type=float, default=8.0)
    ap.add_argument("--stall", type=float, default=2.0, help="longest wait allowed for one normal request")
    ap.add_argument("--max-threads", type=int, default=4, help="threads the server may add under hostile load")
    ap.add_argument("--max-growth-mb", type=float, default=64.0)
    args = ap.parse_args()

    morvia = os.environ.get("MORVIA_BIN", os.path.join(ROOT, "build/src/morvia"))
    make_cabinet = os.environ.get("MAKE_CABINET", os.path.join(ROOT, "build/bench/make_cabinet"))
    os.makedirs(args.keep, exist_ok=True)
    # The cabinets of bench/serve.sh, shared with it.
    folders = 1000 if args.docs >= 1000000 else 100
    cabinet = os.path.join(args.keep, f"bench-{args.docs}.fly")
    if not os.path.exists(cabinet):
        subprocess.run([make_cabinet, "--docs", str(args.docs), "--folders", str(folders), "--big-folder", "1000",
                        cabinet + ".new"], check=True, stdout=subprocess.DEVNULL)
        os.replace(cabinet + ".new", cabinet)

    work = tempfile.mkdtemp(prefix="morvia-robustness.")
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_DATA_HOME=os.path.join(work, "data"))
    # No backup copy of the cabinet competes with the clients being measured.
    os.makedirs(os.path.join(work, "config", "Morvia"))
    with open(os.path.join(work, "config", "Morvia", "Morvia.conf"), "w") as conf:
        conf.write("[Backup]\nEnabled=0\n")
    out = open(os.path.join(work, "serve.out"), "w+b")
    server = subprocess.Popen([morvia, "--serve", cabinet], stdout=out, stderr=subprocess.STDOUT, env=env)
    failed = []
    try:
        port = None
        for _ in range(3000):
            out.seek(0)
            m = re.search(rb"listening on http://127\.0\.0\.1:(\d+)/", out.read())
            if m:
                port = int(m.group(1))
                break
            if server.poll() is not None:
                break
            time.sleep(0.01)
        if port is None:
            out.seek(0)
            sys.stderr.write(out.read().decode("utf-8", "replace"))
            print("robustness.py: the server did not start", file=sys.stderr)
            return 1
        # The first page also waits until the server answers at all.
        for _ in range(600):
            try:
                if " 200 " in fetch(port, "/dir/0", 10)[1] + " ":
                    break
            except OSError:
                pass
            time.sleep(0.1)

        document = folders + 1 + (args.docs // 40) * 20
        normal_paths = ["/dir/0", f"/{document}", "/dir/2", "/img/1.bmp"]
        big_page = "/dir/1"  # the folder of 1,000 children, the largest page
        timeout = max(args.stall * 5, 10.0)

        start = proc_status(server.pid)
        alone = NormalClients(port, normal_paths, args.normal, timeout).run(args.seconds)
        # Growth is counted from here: the normal run has warmed the caches.
        before = proc_status(server.pid)

        # Hostile: connections that never send, and clients that ask for the
        # largest page with a small receive buffer and never read.
        hostile = []
        refused = 0
        for _ in range(args.idle):
            try:
                hostile.append(socket.create_connection(("127.0.0.1", port), timeout=5))
            except OSError:
                refused += 1
        for _ in range(args.stalled):
            try:
                s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                s.settimeout(5)
                s.connect(("127.0.0.1", port))
                s.sendall(f"GET {big_page} HTTP/1.0\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode("ascii"))
                hostile.append(s)
            except OSError:
                refused += 1
        time.sleep(0.5)
        samples = []

        def sample():
            samples.append(proc_status(server.pid))

        sample()
        during = NormalClients(port, normal_paths, args.normal, timeout).run(args.seconds, sample)
        sample()
        for s in hostile:
            s.close()
        time.sleep(1.0)
        after = proc_status(server.pid)

        print(f"morvia --serve on {args.docs} documents; {args.normal} normal clients over {', '.join(normal_paths)}")
        print(f"hostile: {args.idle} idle connections, {args.stalled} clients not reading {big_page}"
              f" ({refused} refused by the server)")
        print(f"alone:        {summary(alone.latencies)}")
        print(f"with hostile: {summary(during.latencies)}")
        if alone.latencies and during.latencies:
            print(f"median ratio with/without hostile clients: "
                  f"{statistics.median(during.latencies) / statistics.median(alone.latencies):.2f}")
        peak = max(samples, key=lambda v: v["VmRSS"])
        most_threads = max(v["Threads"] for v in samples)
        print(f"{'':12s} {'threads':>8s} {'VmRSS MB':>9s} {'VmHWM MB':>9s}")
        for label, v in (("start", start), ("before", before), ("during", peak), ("after", after)):
            print(f"{label:12s} {v['Threads']:8d} {v['VmRSS'] / 1024:9.1f} {v['VmHWM'] / 1024:9.1f}")

        for label, run in (("alone", alone), ("with hostile clients", during)):
            if run.failures:
                failed.append(f"{len(run.failures)} normal requests failed {label}, e.g. {run.failures[0]}")
            if run.latencies and max(run.latencies) > args.stall:
                failed.append(f"a normal request waited {max(run.latencies):.2f} s {label} (limit {args.stall} s)")
            if not run.latencies:
                failed.append(f"no normal request was answered {label}")
        if most_threads > before["Threads"] + args.max_threads:
            failed.append(f"threads grew from {before['Threads']} to {most_threads}")
        growth = (peak["VmRSS"] - before["VmRSS"]) / 1024
        if growth > args.max_growth_mb:
            failed.append(f"memory grew by {growth:.1f} MB (limit {args.max_growth_mb} MB)")
        # Still growing at the end: the second half's lowest above the first half's highest by a margin.
        half = len(samples) // 2
        if half >= 2:
            first = max(v["VmRSS"] for v in samples[:half])
            second = min(v["VmRSS"] for v in samples[half:])
            if second - first > 16 * 1024:
                failed.append(f"memory kept growing during the hostile run ({first / 1024:.1f} -> {second / 1024:.1f} MB)")
        if server.poll() is not None:
            failed.append(f"the server ended (status {server.returncode})")
    finally:
        if server.poll() is None:
            server.send_signal(signal.SIGTERM)
            try:
                server.wait(10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        out.close()
    for f in failed:
        print(f"FAIL: {f}")
    if not failed:
        print("ok: normal clients kept working; threads and memory stayed bounded")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
