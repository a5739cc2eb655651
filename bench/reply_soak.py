#!/usr/bin/python3
"""`tamro serve` memory over a long run of the mix, measured from outside.

    nice -n 10 bench/reply_soak.py build/tamro /tmp/copy/store [minutes] [round_seconds]

Starts `tamro serve` on the data folder (bills are written to it: use a
copy), makes one stock valuation to warm every cache, then runs rounds of
the mix of bench/serve_probe.py (8 clients: product searches, stock
searches, get_bill, create_bill) beside a ninth client running
report_stock_valuation back to back, for `minutes` (default 30) in rounds
of `round_seconds` (default 60).

The server's anonymous memory (RssAnon: the heap, not the store's mapped
pages) and the size of the store's log (tamro.db-wal) are sampled every
20 ms. One line per round: RssAnon at its end, the highest sample within it,
and the change against the first round's end; the log at the round's end and
its highest. Then the spread of the round-end figures over the run, as a
share of the first, the largest valuation reply seen with the peak over it,
and the log's highest over the run.
"""
import http.client
import os
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serve_probe  # noqa: E402


class SoakClient(serve_probe.Client):
    """The probe's client, connecting again when the server has closed a
    kept-open connection (it does after 5 s idle): over half an hour on a
    loaded machine a client's second connection idles that long."""

    def call(self, cmd, args):
        for _ in range(2):
            try:
                return super().call(cmd, args)
            except (OSError, http.client.HTTPException):
                self.conn.close()
                self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=300)
        return 0.0, False, b""


serve_probe.Client = SoakClient


def anon_mb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("RssAnon:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return -1.0


def wal_mb(data):
    try:
        return os.path.getsize(os.path.join(data, "tamro.db-wal")) / 1048576.0
    except OSError:
        return 0.0


class Sampler(threading.Thread):
    def __init__(self, pid, data):
        super().__init__(daemon=True)
        self.pid, self.data, self.peak, self.wal_peak, self.stop = pid, data, 0.0, 0.0, threading.Event()
        self.lock = threading.Lock()

    def run(self):
        while not self.stop.is_set():
            mb, wal = anon_mb(self.pid), wal_mb(self.data)
            with self.lock:
                self.peak = max(self.peak, mb)
                self.wal_peak = max(self.wal_peak, wal)
            time.sleep(0.02)

    def take_peak(self):
        with self.lock:
            p, self.peak = self.peak, 0.0
        return p

    def take_wal_peak(self):
        with self.lock:
            p, self.wal_peak = self.wal_peak, 0.0
        return p


def main():
    exe, data = sys.argv[1], sys.argv[2]
    minutes = float(sys.argv[3]) if len(sys.argv) > 3 else 30
    round_s = float(sys.argv[4]) if len(sys.argv) > 4 else 60
    db = os.path.join(data, "tamro.db")
    products, bills = serve_probe.store_keys(db)
    srv, port, token = serve_probe.start_serve(exe, data)
    sampler = Sampler(srv.pid, data)
    sampler.start()
    print("load at start: %.2f %.2f %.2f" % os.getloadavg(), flush=True)
    try:
        warm = serve_probe.Client(port, token)
        _, ok, reply = warm.call("report_stock_valuation", {})
        reply_mb = len(reply) / 1e6
        warm_peak = sampler.take_peak()
        print("first valuation: reply %.1f MB, peak RssAnon %.0f MB (%.2fx), after %.0f MB"
              % (reply_mb, warm_peak, warm_peak / reply_mb, anon_mb(srv.pid)), flush=True)
        for cmd in ("list_products", "list_stock"):
            warm.call(cmd, {"query": {"q": serve_probe.WORDS[0], "limit": 50}})
        ends, peaks, vals, fails, stale, wal_peaks, bills_ms = [], [], [], 0, 0, [], []
        rounds = max(1, int(minutes * 60 / round_s + 0.5))
        t0 = time.time()
        for i in range(rounds):
            t, f, st, (vt, vf) = serve_probe.run_mix(port, token, round_s, products, bills, True)
            end = anon_mb(srv.pid)
            peak = max(sampler.take_peak(), end)
            ends.append(end)
            peaks.append(peak)
            wal_end = wal_mb(data)
            wal_peaks.append(max(sampler.take_wal_peak(), wal_end))
            vals += vt
            fails += f + vf
            stale += st
            calls = sum(len(v) for v in t.values())
            bills_ms += t.get("create_bill", [])
            print("round %2d at %5.1f min: RssAnon end %6.0f MB, peak %6.0f MB, change %+6.1f %% | "
                  "log end %6.1f MB, peak %6.1f MB | %d short calls, bill p99 %.0f ms, %d valuations, load %.2f"
                  % (i + 1, (time.time() - t0) / 60, end, peak, 100.0 * (end - ends[0]) / ends[0], wal_end,
                     wal_peaks[-1], calls, serve_probe.pct(t.get("create_bill", []), .99), len(vt),
                     os.getloadavg()[0]), flush=True)
        lo, hi = min(ends), max(ends)
        print("round ends: first %.0f MB, last %.0f MB, min %.0f, max %.0f: spread %.1f %% of the first; "
              "last vs first %+.1f %%" % (ends[0], ends[-1], lo, hi, 100.0 * (hi - lo) / ends[0],
                                          100.0 * (ends[-1] - ends[0]) / ends[0]))
        print("peak RssAnon over the run %.0f MB = %.2fx the valuation reply (%.1f MB); %d valuations, "
              "median %.0f ms; failures %d, stale reads %d"
              % (max(peaks + [warm_peak]), max(peaks + [warm_peak]) / reply_mb, reply_mb, len(vals),
                 serve_probe.pct(vals, .5), fails, stale))
        print("log: highest %.1f MB over the run, %.1f MB at its end" % (max(wal_peaks), wal_mb(data)))
        print("bills: %d, p50 %.0f ms, p99 %.0f ms" % (len(bills_ms), serve_probe.pct(bills_ms, .5),
                                                        serve_probe.pct(bills_ms, .99)))
        print("load at end: %.2f %.2f %.2f" % os.getloadavg(), flush=True)
    finally:
        sampler.stop.set()
        srv.terminate()
        srv.wait()


if __name__ == "__main__":
    main()
