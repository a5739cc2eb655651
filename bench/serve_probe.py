#!/usr/bin/python3
"""`tamro serve` measured from outside, on a copy of a store.

    nice -n 10 bench/serve_probe.py build/tamro /tmp/copy/store [seconds]

Starts `tamro serve` on the data folder (bills are written to it: use a
copy), then, each phase alternated over two rounds so that the machine's
load falls on both sides alike:

  keep-alive   get_bill over one kept-open connection, one call after
               another, against the same bill read by hand through sqlite3
               (the bill row and its lines) in this process;
  mix          8 client processes, each on a kept-open connection: 40 %
               product searches, 20 % stock searches (a page of 50), 20 %
               get_bill, 20 % create_bill; alone, then beside a ninth client
               running report_stock_valuation back to back (reading the whole
               reply). After each acknowledged bill the client reads it back
               with get_bill on another connection: a miss counts as stale;
  call         4 `tamro call get_bill` processes at once, beside a valuation,
               against 4 `sqlite3` processes reading the same bill.

Prints one line per figure: p50/p99 in ms and the ratio to the phase's
baseline. Only the standard library; nothing is written outside the data
folder given.
"""
import http.client
import json
import multiprocessing as mp
import os
import random
import sqlite3
import subprocess
import sys
import time


def pct(xs, p):
    if not xs:
        return float("nan")
    s = sorted(xs)
    return s[min(len(s) - 1, int(p * len(s)))]


class Client:
    def __init__(self, port, token):
        self.port, self.token = port, token
        self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=300)

    def call(self, cmd, args):
        body = json.dumps(args)
        t0 = time.perf_counter()
        self.conn.request("POST", "/api/invoke/" + cmd, body,
                          {"Content-Type": "application/json", "X-Tamro-Token": self.token})
        r = self.conn.getresponse()
        data = r.read()
        ms = (time.perf_counter() - t0) * 1000
        ok = r.status == 200 and data.startswith(b'{"ok":true')
        return ms, ok, data


def start_serve(exe, data):
    env = dict(os.environ, TAMRO_DATA_DIR=data, TAMRO_LOG="warn")
    p = subprocess.Popen([exe, "serve", "--port", "0"], env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True)
    line = p.stdout.readline().strip()
    # http://127.0.0.1:PORT/?token=TOKEN
    port = int(line.split(":")[2].split("/")[0])
    token = line.split("token=")[1]
    return p, port, token


def store_keys(db):
    c = sqlite3.connect("file:%s?mode=ro" % db, uri=True)
    products = [r[0] for r in c.execute(
        "SELECT b.product_id FROM stock_balances b JOIN products p ON p.id = b.product_id "
        "WHERE b.qty >= 1000 AND p.schedule IS NULL GROUP BY b.product_id LIMIT 20000")]
    bills = [r[0] for r in c.execute("SELECT id FROM bills ORDER BY rowid DESC LIMIT 20000")]
    c.close()
    return products, bills


WORDS = ["Product 12", "Product 7", "duct 99", "Product 345", "uct 4"]


def mix_client(i, port, token, seconds, products, bills, out):
    rng = random.Random(i + 1)
    c, check = Client(port, token), Client(port, token)
    times = {"search": [], "list_stock": [], "get_bill": [], "create_bill": []}
    fails = stale = 0
    until = time.perf_counter() + seconds
    while time.perf_counter() < until:
        x = rng.randrange(10)
        if x < 4:
            kind, cmd, args = "search", "list_products", {"query": {"q": rng.choice(WORDS), "limit": 50}}
        elif x < 6:
            kind, cmd, args = "list_stock", "list_stock", {"query": {"q": rng.choice(WORDS), "limit": 50}}
        elif x < 8:
            kind, cmd, args = "get_bill", "get_bill", {"id": rng.choice(bills)}
        else:
            kind, cmd = "create_bill", "create_bill"
            args = {"input": {"payment_mode": "CASH",
                              "lines": [{"product_id": rng.choice(products), "pack_qty": 1}]}}
        ms, ok, data = c.call(cmd, args)
        if not ok:
            fails += 1
            if fails <= 2:
                sys.stderr.write("%s failed: %s\n" % (cmd, data[:300]))
            continue
        times[kind].append(ms)
        if kind == "create_bill":
            bill_id = json.loads(data)["value"]["id"]
            _, ok2, got = check.call("get_bill", {"id": bill_id})
            if not ok2 or json.loads(got)["value"]["id"] != bill_id:
                stale += 1
    out.put((times, fails, stale))


def valuation_client(port, token, stop, out):
    c = Client(port, token)
    times, fails = [], 0
    while not stop.is_set():
        ms, ok, _ = c.call("report_stock_valuation", {})
        (times if ok else []).append(ms)
        fails += 0 if ok else 1
    out.put((times, fails))


def run_mix(port, token, seconds, products, bills, with_valuation):
    out, vout, stop = mp.Queue(), mp.Queue(), mp.Event()
    v = None
    if with_valuation:
        v = mp.Process(target=valuation_client, args=(port, token, stop, vout))
        v.start()
        time.sleep(0.5)  # the first valuation is under way
    ps = [mp.Process(target=mix_client, args=(i, port, token, seconds, products, bills, out)) for i in range(8)]
    for p in ps:
        p.start()
    res = [out.get() for _ in ps]
    for p in ps:
        p.join()
    vals = ([], 0)
    if v:
        stop.set()
        vals = vout.get()
        v.join()
    times = {k: [] for k in res[0][0]}
    for t, _, _ in res:
        for k in t:
            times[k] += t[k]
    return times, sum(r[1] for r in res), sum(r[2] for r in res), vals


def hand_get_bill(conn, bill_id):
    t0 = time.perf_counter()
    b = conn.execute("SELECT * FROM bills WHERE id = ?", (bill_id,)).fetchall()
    lines = conn.execute("SELECT * FROM bill_lines WHERE bill_id = ?", (bill_id,)).fetchall()
    json.dumps([b, lines], default=str)
    return (time.perf_counter() - t0) * 1000


def keep_alive(port, token, db, bills, n=400):
    c = Client(port, token)
    hand = sqlite3.connect("file:%s?mode=ro" % db, uri=True)
    rng = random.Random(5)
    serve, raw, fails = [], [], 0
    for _ in range(n):
        b = rng.choice(bills)
        ms, ok, _ = c.call("get_bill", {"id": b})
        if ok:
            serve.append(ms)
        else:
            fails += 1
        raw.append(hand_get_bill(hand, b))
    hand.close()
    return serve, raw, fails


def processes(cmds, env):
    t0 = time.perf_counter()
    ps = [subprocess.Popen(c, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for c in cmds]
    codes = [p.wait() for p in ps]
    return (time.perf_counter() - t0) * 1000, codes


def main():
    exe, data = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 8
    db = os.path.join(data, "tamro.db")
    products, bills = store_keys(db)
    srv, port, token = start_serve(exe, data)
    print("load at start: %.2f %.2f %.2f" % os.getloadavg())
    try:
        # Every cache warm before timing: the valuation, the search indexes.
        warm = Client(port, token)
        warm.call("report_stock_valuation", {})
        for cmd in ("list_products", "list_stock"):
            warm.call(cmd, {"query": {"q": WORDS[0], "limit": 50}})
        ka, hand = [], []
        alone, beside = {}, {}
        fails = stale = 0
        vals = []
        for _ in range(2):
            s, r, f = keep_alive(port, token, db, bills)
            ka += s
            hand += r
            fails += f
            for with_v, acc in ((False, alone), (True, beside)):
                t, f, st, (vt, vf) = run_mix(port, token, seconds, products, bills, with_v)
                for k in t:
                    acc.setdefault(k, []).extend(t[k])
                fails += f + vf
                stale += st
                vals += vt
        print("keep-alive get_bill: serve p50 %.2f p99 %.2f ms (%d calls); hand sqlite3 p50 %.3f p99 %.3f ms"
              % (pct(ka, .5), pct(ka, .99), len(ka), pct(hand, .5), pct(hand, .99)))
        short_alone = [x for v in alone.values() for x in v]
        short_beside = [x for v in beside.values() for x in v]
        for k in alone:
            print("mix %-12s alone p50 %7.2f p99 %7.2f | beside valuations p50 %7.2f p99 %7.2f ms | ratio p99 %.2f"
                  % (k, pct(alone[k], .5), pct(alone[k], .99), pct(beside[k], .5), pct(beside[k], .99),
                     pct(beside[k], .99) / pct(alone[k], .99)))
        print("mix all short calls: alone p99 %.2f ms (%d calls), beside p99 %.2f ms (%d calls), ratio %.2f"
              % (pct(short_alone, .99), len(short_alone), pct(short_beside, .99), len(short_beside),
                 pct(short_beside, .99) / pct(short_alone, .99)))
        print("valuations beside the mix: %d, median %.0f ms" % (len(vals), pct(vals, .5)))
        print("failures %d, stale reads %d" % (fails, stale))

        # Whole processes: tamro call against sqlite3, 4 at once, beside a valuation.
        env = dict(os.environ, TAMRO_DATA_DIR=data, TAMRO_LOG="warn")
        stop, vout = mp.Event(), mp.Queue()
        v = mp.Process(target=valuation_client, args=(port, token, stop, vout))
        v.start()
        time.sleep(0.5)
        rng = random.Random(9)
        tc, sq = [], []
        for _ in range(10):
            ids = [rng.choice(bills) for _ in range(4)]
            ms, codes = processes([[exe, "call", "get_bill", json.dumps({"id": i})] for i in ids], env)
            if any(codes):
                fails += 1
            tc.append(ms)
            ms, _ = processes([["sqlite3", db, "SELECT * FROM bills WHERE id = '%s'; "
                                "SELECT * FROM bill_lines WHERE bill_id = '%s';" % (i, i)] for i in ids], env)
            sq.append(ms)
        stop.set()
        vout.get()
        v.join()
        print("4 concurrent processes beside a valuation: tamro call get_bill p50 %.1f max %.1f ms; "
              "sqlite3 p50 %.1f max %.1f ms; ratio p50 %.2f"
              % (pct(tc, .5), max(tc), pct(sq, .5), max(sq), pct(tc, .5) / pct(sq, .5)))
        print("load at end: %.2f %.2f %.2f" % os.getloadavg())
    finally:
        srv.terminate()
        srv.wait()


if __name__ == "__main__":
    main()
