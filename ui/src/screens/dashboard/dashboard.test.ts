import Decimal from "decimal.js";
import { describe, expect, it } from "vitest";
import type { DailyTotalsRow, PurchaseOrderSummary } from "../../api/types";
import {
  changeVsYesterday,
  chartBars,
  compactRupees,
  expiryText,
  greeting,
  monthFigures,
  paymentMix,
  paymentModeTone,
  pendingOrders,
  pendingOrdersSubtitle,
  todayFigures,
  topCustomers,
  topCustomersSubtitle,
  type DashBill,
} from "./dashboard";

describe("compactRupees", () => {
  it.each([
    ["12345678", "1.23 Cr"],
    [10_000_000, "1.00 Cr"],
    ["250000", "2.50 L"],
    ["99999.99", "100.0 K"],
    ["1500", "1.5 K"],
    ["999", "999"],
    ["999.4", "999"],
    ["0", "0"],
    ["-250000", "-250000"],
    ["-0.2", "0"],
    ["junk", "0"],
  ])("%j → %s", (value, text) => {
    expect(compactRupees(value)).toBe(text);
  });
});

describe("change against yesterday", () => {
  it.each([
    ["1250", "1000", { text: "▲ 25.0% vs yest.", tone: "emerald" }],
    ["800", "1000", { text: "▼ 20.0% vs yest.", tone: "red" }],
    ["1000", "1000", { text: "▲ 0.0% vs yest.", tone: "emerald" }],
    ["500", "0", { text: "vs ₹0 yest.", tone: "emerald" }],
    ["0", "0", null],
    ["-100", "0", null],
    ["100", "-50", null],
  ])("today %s, yesterday %s", (today, yesterday, expected) => {
    expect(changeVsYesterday(today, yesterday)).toEqual(expected);
  });
});

const day = (bill_date: string, grand_total: string, more: Partial<DailyTotalsRow> = {}): DailyTotalsRow => ({
  bill_date, bill_count: 1, grand_total, cash: "0", card: "0", upi: "0", credit: "0", gross_sales: grand_total,
  returns_total: "0", returns_count: 0, ...more,
});

describe("today and the month", () => {
  it("reads today's row, sums the month exactly and mixes today's modes", () => {
    const rows = [
      day("2026-12-13", "1250.10", { cash: "0.10", upi: "0.20", card: "1000", credit: "249.80", bill_count: 3 }),
      day("2026-12-12", "1000.20"),
    ];
    const t = todayFigures(rows, "2026-12-13", "2026-12-12");
    expect([t.net.toFixed(2), t.netYesterday.toFixed(2), t.bills, t.collections.toFixed(2)]).toEqual([
      "1250.10", "1000.20", 3, "1000.30",
    ]);
    const m = monthFigures(rows);
    expect([m.total.toFixed(2), m.bills, m.average.toFixed(2)]).toEqual(["2250.30", 4, "562.58"]);
    const mix = paymentMix(t)!;
    expect(mix.total.toFixed(2)).toBe("1250.10");
    expect(mix.rows.map((r) => [r.label, Math.round(r.share)])).toEqual([
      ["Cash", 0], ["UPI", 0], ["Card", 80], ["Credit", 20],
    ]);
    expect(paymentMix(todayFigures([], "2026-12-13", "2026-12-12"))).toBeNull();
    expect(monthFigures(undefined).average.toFixed(2)).toBe("0.00");
  });

  it("draws bars oldest first, scaled to the largest, none for a day of net returns", () => {
    const bars = chartBars([day("2026-12-13", "-50"), day("2026-12-11", "1000"), day("2026-12-02", "10")]);
    expect(bars.map((b) => [b.day, b.height])).toEqual([["2", 2], ["11", 100], ["13", 0]]);
    expect(chartBars([day("2026-12-13", "0.5")])[0].height).toBe(50);
  });
});

const bill = (b: Partial<DashBill>): DashBill => ({
  id: "x", bill_no: "INV/1", bill_date: "2026-12-13", bill_type: "SALE", status: "POSTED",
  customer_name_snapshot: null, payment_mode: "CASH", credit_due: "0", grand_total: "0", customer_id: null, ...b,
}) as DashBill;

describe("top customers", () => {
  it("takes returns off, counts only sales, ignores cancelled bills and groups walk-ins", () => {
    const top = topCustomers([
      bill({ customer_id: "c1", customer_name_snapshot: "Ravi K", bill_type: "RETURN", grand_total: "200" }),
      bill({ customer_id: "c1", customer_name_snapshot: "Ravi", grand_total: "500" }),
      bill({ customer_id: "c2", customer_name_snapshot: "Meena", grand_total: "9000", status: "CANCELLED" }),
      bill({ customer_id: "c2", customer_name_snapshot: "Meena", grand_total: "100" }),
      bill({ grand_total: "150.50" }),
      bill({ customer_name_snapshot: "Someone", grand_total: "49.50" }),
    ]);
    expect(top.map((g) => [g.name, g.total.toFixed(2), g.bills])).toEqual([
      ["Ravi K", "300.00", 1],
      ["Walk-in", "200.00", 2],
      ["Meena", "100.00", 1],
    ]);
  });

  it("keeps the five largest", () => {
    const bills = [1, 2, 3, 4, 5, 6].map((n) => bill({ customer_id: `c${n}`, customer_name_snapshot: `C${n}`, grand_total: String(n) }));
    expect(topCustomers(bills).map((g) => g.name)).toEqual(["C6", "C5", "C4", "C3", "C2"]);
  });
});

describe("small rules", () => {
  it("pending orders, tones, greetings and expiry texts", () => {
    const po = (status: string, v: string) => ({ status, total_estimated_value: v }) as PurchaseOrderSummary;
    const p = pendingOrders([po("PENDING", "100.10"), po("RECEIVED", "5"), po("PARTIAL", "0.20"), po("CANCELLED", "1")]);
    expect([p.count, p.value.toFixed(2)]).toEqual([2, "100.30"]);
    expect(["CASH", "CARD", "UPI", "CREDIT", "COD"].map(paymentModeTone)).toEqual([
      "emerald", "indigo", "violet", "amber", "neutral",
    ]);
    expect([11, 12, 16, 17].map(greeting)).toEqual(["Good morning", "Good afternoon", "Good afternoon", "Good evening"]);
    expect([-3, 0, 30, 31].map((d) => expiryText(d))).toEqual([
      { text: "3d expired", tone: "red" },
      { text: "0d left", tone: "red" },
      { text: "30d left", tone: "red" },
      { text: "31d left", tone: "amber" },
    ]);
  });
});

describe("cut replies", () => {
  it.each([
    [0, "By revenue this month"],
    [499, "By revenue this month"],
    [500, "By revenue this month · latest 500 bills"],
  ])("top customers from %i bills read: %s", (read, text) => {
    expect(topCustomersSubtitle(read)).toBe(text);
  });

  it.each([
    [{ count: 2, value: "125000" }, 12, "2 awaiting · ₹1.25 L"],
    [{ count: 2, value: "125000" }, 30, "2 awaiting · ₹1.25 L · of the 30 newest orders"],
    [{ count: 0, value: "0" }, 5, "Nothing on order"],
    [{ count: 0, value: "0" }, 30, "Nothing on order · of the 30 newest orders"],
  ])("pending orders %o of %i read", (p, read, text) => {
    expect(pendingOrdersSubtitle({ count: p.count, value: new Decimal(p.value) }, read)).toBe(text);
  });
});
