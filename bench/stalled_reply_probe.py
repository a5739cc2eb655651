#!/usr/bin/python3
"""The store's log beside a client that stalls on a long reply, measured
from outside.

    nice -n 10 bench/stalled_reply_probe.py build/tamro /tmp/copy/store [stall_s] [idle_s]

Starts `tamro serve` on the data folder (bills are written to it: use a
copy) and makes one stock valuation to warm every cache. Then one client asks
for report_stock_valuation on a connection with a small receive window and
reads only the reply's head; meanwhile a till saves bills (one line each,
serve_probe's create_bill, back to back on one kept-open connection) for
`stall_s` seconds (default 10) while the size of tamro.db-wal is sampled
every 50 ms. The client then reads the rest (checked whole: every chunk and
the last one) and goes; no more bills. After `idle_s` seconds (default 5)
the log's size again.

One line per figure: bills saved, the log at the start, its peak while the
client stalled, when the client had read the whole reply, and settled.
Only the standard library; nothing is written outside the data folder.
"""
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serve_probe  # noqa: E402


def wal_mb(data):
    try:
        return os.path.getsize(os.path.join(data, "tamro.db-wal")) / 1e6
    except OSError:
        return 0.0


class WalWatch(threading.Thread):
    def __init__(self, data):
        super().__init__(daemon=True)
        self.data, self.peak, self.stop = data, 0.0, threading.Event()

    def run(self):
        while not self.stop.is_set():
            self.peak = max(self.peak, wal_mb(self.data))
            time.sleep(0.05)


def stalled_request(port, token, cmd):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 * 1024)
    s.connect(("127.0.0.1", port))
    req = ("POST /api/invoke/%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Tamro-Token: %s\r\n"
           "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}" % (cmd, port, token))
    s.sendall(req.encode())
    got = bytearray()
    while b"\r\n\r\n" not in got:
        b = s.recv(4096)
        if not b:
            break
        got += b
    return s, got


def unchunk(body):
    out, pos = bytearray(), 0
    while True:
        eol = body.find(b"\r\n", pos)
        if eol < 0:
            return out, False
        size = int(body[pos:eol], 16)
        if size == 0:
            return out, body[eol:] == b"\r\n\r\n"
        out += body[eol + 2:eol + 2 + size]
        pos = eol + 2 + size + 2


def main():
    exe, data = sys.argv[1], sys.argv[2]
    stall_s = float(sys.argv[3]) if len(sys.argv) > 3 else 10
    idle_s = float(sys.argv[4]) if len(sys.argv) > 4 else 5
    products, _ = serve_probe.store_keys(os.path.join(data, "tamro.db"))
    srv, port, token = serve_probe.start_serve(exe, data)
    print("load at start: %.2f %.2f %.2f" % os.getloadavg(), flush=True)
    try:
        warm = serve_probe.Client(port, token)
        _, ok, reply = warm.call("report_stock_valuation", {})
        print("valuation reply %.1f MB" % (len(reply) / 1e6), flush=True)
        start = wal_mb(data)
        watch = WalWatch(data)
        watch.start()
        client, got = stalled_request(port, token, "report_stock_valuation")
        till = serve_probe.Client(port, token)
        till.conn.connect()
        till.conn.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        bills, fails, i = 0, 0, 0
        until = time.perf_counter() + stall_s
        while time.perf_counter() < until:
            i += 1
            args = {"input": {"payment_mode": "CASH",
                              "lines": [{"product_id": products[i % len(products)], "pack_qty": 1}]}}
            _, ok, _ = till.call("create_bill", args)
            bills += ok
            fails += not ok
        stalled_peak = watch.peak
        t0 = time.perf_counter()
        while not got.endswith(b"0\r\n\r\n"):
            b = client.recv(1 << 20)
            if not b:
                break
            got += b
        read_s = time.perf_counter() - t0
        client.close()
        at_end = wal_mb(data)
        head, _, body = bytes(got).partition(b"\r\n\r\n")
        value, whole = unchunk(body)
        time.sleep(idle_s)
        watch.stop.set()
        settled = wal_mb(data)
        print("bills saved while the client stalled: %d in %.0f s (%d failed)" % (bills, stall_s, fails))
        print("reply read after the stall: %.1f MB in %.2f s, whole: %s, ok: %s"
              % (len(value) / 1e6, read_s, whole, value.startswith(b'{"ok":true')))
        print("log: start %.1f MB, peak while stalled %.1f MB, at the reply's end %.1f MB, settled after %.0f s "
              "idle %.1f MB" % (start, stalled_peak, at_end, idle_s, settled))
        print("load at end: %.2f %.2f %.2f" % os.getloadavg(), flush=True)
    finally:
        srv.terminate()
        srv.wait()


if __name__ == "__main__":
    main()
