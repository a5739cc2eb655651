#!/usr/bin/python3
"""`tamro serve` beside clients that ask for a long reply and read none of
it, measured from outside.

    bench/stalled_clients_probe.py build/tamro /tmp/probe-store [whole_clients] [valuation_clients]
    bench/stalled_clients_probe.py build/tamro /tmp/probe-store slow [kB_per_s] [pause_s] [rounds]

Seeds the data folder when it holds no store yet (set-up through `tamro
call`, then 50 products with names of 90,000 letters, a page of which is a
reply of some 4.6 MB made whole, and a product in 1,800 batches, whose stock
valuation is some 12 MB sent while it is made). Then two phases, each on a
fresh `tamro serve`:

  whole      `whole_clients` (default 150) clients ask list_products for that
             page at once, on connections with a small receive window, and
             read only the head; the server's VmRSS before and 5 s after,
             its VmHWM, and the peak of its spool files;
  valuation  `valuation_clients` (default 10) clients ask
             report_stock_valuation one after another (each once the last one's
             reply has settled) and read only the head; the peak of the
             spool files.

With `slow`, one phase instead: a client asks list_products for that page
on a kept-open connection and reads it at `kB_per_s` (default 50, some 90 s
for the page), then waits `pause_s` (default 3) and asks again on the same
connection; `rounds` (default 1) times, each on a fresh connection. Prints,
per round, when the server closed the connection (seconds after the client
took the last byte) or that it was still open, and whether the second
request was answered.

The spool files are the server's open files without a name (seen through
/proc/PID/fd). TAMRO_TEST_SPOOL_LIMIT, when set, is passed on to the server.
Only the standard library; nothing is written outside the data folder.
"""
import json
import os
import socket
import sqlite3
import subprocess
import sys
import threading
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serve_probe  # noqa: E402

MB = 1048576.0


def seed(exe, data):
    env = dict(os.environ, TAMRO_DATA_DIR=data, TAMRO_LOG="warn")
    setup = {"name": "Probe Medicals", "code": "MAIN", "admin_username": "admin", "admin_full_name": "Probe",
             "admin_email": "probe@example.in", "admin_password": "pw-123"}
    subprocess.run([exe, "call"], input=json.dumps({"cmd": "complete_setup", "args": {"input": setup}}) + "\n",
                   env=env, text=True, check=True, capture_output=True)
    db = sqlite3.connect(os.path.join(data, "tamro.db"))
    branch = db.execute("SELECT id FROM branches ORDER BY created_at LIMIT 1").fetchone()[0]
    db.execute("UPDATE branches SET state_code = '27' WHERE id = ?", (branch,))
    now = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime())

    def product(name):
        pid = str(uuid.uuid4())
        db.execute("INSERT INTO products (id, branch_id, name, hsn_code, gst_rate, base_unit, pack_unit, "
                   "conv_pack_to_base, created_at, updated_at) VALUES (?, ?, ?, '3004', '12', 'tab', 'strip', 1, ?, ?)",
                   (pid, branch, name, now, now))
        return pid

    for i in range(50):
        product("Wide %d %s" % (i, "w" * 90000))
    long_id = product("Paracetamol " + "p" * 6000)
    supplier = str(uuid.uuid4())
    db.execute("INSERT INTO suppliers (id, branch_id, name, state_code, created_at, updated_at) "
               "VALUES (?, ?, 'Mehta Pharma', '27', ?, ?)", (supplier, branch, now, now))
    db.commit()
    db.close()
    lines = [{"product_id": long_id, "batch_no": "V%d" % i, "expiry_date": "2030-12-31", "pack_qty": 1 + i % 5,
              "pack_rate": "10", "mrp": "15"} for i in range(1800)]
    grn = {"supplier_id": supplier, "supplier_invoice_no": "INV-LONG", "supplier_invoice_date": "2026-04-10",
           "lines": lines}
    calls = [{"cmd": "login", "args": {"input": {"username": "admin", "password": "pw-123"}}},
             {"cmd": "create_grn", "args": {"input": grn}}]
    out = subprocess.run([exe, "call"], input="".join(json.dumps(c) + "\n" for c in calls), env=env, text=True,
                         check=True, capture_output=True).stdout
    if out.count('{"ok":true') != 2:
        sys.exit("seeding failed: " + out[:500])


def status_mb(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key):
                return int(line.split()[1]) / 1024.0
    return -1.0


def spooled(pid):
    total = 0
    d = "/proc/%d/fd" % pid
    for name in os.listdir(d):
        try:
            if os.readlink(os.path.join(d, name)).endswith(" (deleted)"):
                st = os.stat(os.path.join(d, name))
                if (st.st_mode & 0o170000) == 0o100000:
                    total += st.st_size
        except OSError:
            pass
    return total


class SpoolWatch(threading.Thread):
    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.peak, self.stop = pid, 0, threading.Event()

    def run(self):
        while not self.stop.is_set():
            try:
                self.peak = max(self.peak, spooled(self.pid))
            except OSError:
                pass
            time.sleep(0.005)


def stalled(port, token, cmd, args, rcvbuf=64 * 1024):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.connect(("127.0.0.1", port))
    body = json.dumps(args)
    s.sendall(("POST /api/invoke/%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Tamro-Token: %s\r\n"
               "Content-Type: application/json\r\nContent-Length: %d\r\n\r\n%s"
               % (cmd, port, token, len(body), body)).encode())
    return s


def read_head(s):
    got = b""
    s.settimeout(60)
    while b"\r\n\r\n" not in got:
        b = s.recv(4096)
        if not b:
            break
        got += b


def settle(pid):
    last = spooled(pid)
    for _ in range(50):
        time.sleep(0.2)
        now = spooled(pid)
        if now == last and now > 0:
            return
        last = now


def content_length(head):
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            return int(line.split(b":")[1])
    return -1


def slow_round(port, token, rate, pause):
    """One reply taken at `rate` bytes a second, then a second request
    `pause` s after its last byte: (reply bytes, seconds it took, seconds
    from the last byte to the server's close or None, whether the second
    request was answered)."""
    s = stalled(port, token, "list_products", {"query": {"limit": 50}}, rcvbuf=None)  # the system's own window
    s.settimeout(30)
    got, t0 = b"", time.monotonic()
    want = None
    while want is None or len(got) < want:
        # Paced on the whole: no more than `rate` bytes a second so far.
        time.sleep(max(0.0, len(got) / rate - (time.monotonic() - t0)))
        try:
            b = s.recv(int(rate / 10))
        except OSError as e:
            b, cut = b"", e.strerror
        else:
            cut = "closed"
        if not b:
            return len(got), time.monotonic() - t0, "%s before the reply was whole (%d of %s bytes)" % (
                cut, len(got), want), False
        got += b
        if want is None and b"\r\n\r\n" in got:
            head, _, _ = got.partition(b"\r\n\r\n")
            want = len(head) + 4 + content_length(head)
    last = time.monotonic()
    took = last - t0
    # Until the pause is over: does the server close the connection?
    closed_after = None
    s.settimeout(0.05)
    while time.monotonic() - last < pause:
        try:
            if s.recv(1) == b"":
                closed_after = time.monotonic() - last
                break
        except socket.timeout:
            pass
        except OSError:
            closed_after = time.monotonic() - last
            break
    answered = False
    try:
        body = json.dumps({"query": {"limit": 1}})
        s.settimeout(30)
        s.sendall(("POST /api/invoke/list_products HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Tamro-Token: %s\r\n"
                   "Content-Type: application/json\r\nContent-Length: %d\r\n\r\n%s"
                   % (port, token, len(body), body)).encode())
        answer = s.recv(65536)
        answered = answer.startswith(b"HTTP/1.1 200")
    except OSError:
        pass
    s.close()
    return len(got), took, closed_after, answered


def slow(exe, data, rate_kb, pause, rounds):
    srv, port, token = serve_probe.start_serve(exe, data)
    try:
        answered = 0
        for r in range(rounds):
            n, took, closed_after, ok = slow_round(port, token, rate_kb * 1000.0, pause)
            answered += ok
            if isinstance(closed_after, str):
                print("slow: reply taken for %.0f s at %g kB/s: %s" % (took, rate_kb, closed_after), flush=True)
                continue
            print("slow: reply %.1f MB taken in %.0f s at %g kB/s; %s; second request %.0f s after the last byte: "
                  "%s" % (n / 1e6, took, rate_kb,
                          "closed %.2f s after the last byte" % closed_after if closed_after is not None
                          else "still open", pause, "answered" if ok else "not answered"), flush=True)
        print("slow: %d of %d second requests answered" % (answered, rounds), flush=True)
    finally:
        srv.terminate()
        srv.wait()


def main():
    exe, data = sys.argv[1], sys.argv[2]
    if len(sys.argv) > 3 and sys.argv[3] == "slow":
        if not os.path.exists(os.path.join(data, "tamro.db")):
            os.makedirs(data, exist_ok=True)
            seed(exe, data)
        slow(exe, data, float(sys.argv[4]) if len(sys.argv) > 4 else 50.0,
             float(sys.argv[5]) if len(sys.argv) > 5 else 3.0, int(sys.argv[6]) if len(sys.argv) > 6 else 1)
        return
    whole_n = int(sys.argv[3]) if len(sys.argv) > 3 else 150
    val_n = int(sys.argv[4]) if len(sys.argv) > 4 else 10
    if not os.path.exists(os.path.join(data, "tamro.db")):
        os.makedirs(data, exist_ok=True)
        seed(exe, data)

    srv, port, token = serve_probe.start_serve(exe, data)
    try:
        c = serve_probe.Client(port, token)
        _, ok, reply = c.call("list_products", {"query": {"limit": 50}})
        before = status_mb(srv.pid, "VmRSS:")
        watch = SpoolWatch(srv.pid)
        watch.start()
        socks = [stalled(port, token, "list_products", {"query": {"limit": 50}}) for _ in range(whole_n)]
        for s in socks:
            read_head(s)
        time.sleep(5)
        after = status_mb(srv.pid, "VmRSS:")
        watch.stop.set()
        print("whole: reply %.1f MB (ok %s); %d stalled clients: VmRSS %.0f MB before, %.0f MB after 5 s, "
              "VmHWM %.0f MB; spool peak %.1f MB" % (len(reply) / 1e6, ok, whole_n, before, after,
                                                     status_mb(srv.pid, "VmHWM:"), watch.peak / MB), flush=True)
        for s in socks:
            s.close()
    finally:
        srv.terminate()
        srv.wait()

    srv, port, token = serve_probe.start_serve(exe, data)
    try:
        c = serve_probe.Client(port, token)
        _, ok, reply = c.call("report_stock_valuation", {})
        watch = SpoolWatch(srv.pid)
        watch.start()
        socks = []
        for _ in range(val_n):
            socks.append(stalled(port, token, "report_stock_valuation", {}))
            read_head(socks[-1])
            settle(srv.pid)
        watch.stop.set()
        print("valuation: reply %.1f MB (ok %s); %d stalled clients: spool peak %.1f MB, VmRSS %.0f MB, "
              "VmHWM %.0f MB" % (len(reply) / 1e6, ok, val_n, watch.peak / MB, status_mb(srv.pid, "VmRSS:"),
                                 status_mb(srv.pid, "VmHWM:")), flush=True)
        for s in socks:
            s.close()
    finally:
        srv.terminate()
        srv.wait()


if __name__ == "__main__":
    main()
