import { describe, expect, it } from "vitest";
import type { HourlySalesRow, SlowMovingRow } from "../../../api/types";
import { Dec } from "../../../lib/decimal";
import { hourLabel, hourlySummary, peakHour, sharePct, slowMovingTiles } from "./analytics";

const hour = (h: number, revenue: string, bill_count = 1): HourlySalesRow => ({ hour: h, revenue, bill_count });

describe("hourly sales", () => {
  it.each([
    [0, "00:00 – 01:00"],
    [9, "09:00 – 10:00"],
    [23, "23:00 – 00:00"],
  ])("labels hour %i", (h, label) => {
    expect(hourLabel(h)).toBe(label);
  });

  it("takes the earliest hour of a tie as the peak", () => {
    expect(peakHour([hour(9, "500"), hour(11, "700"), hour(18, "700")])?.hour).toBe(11);
    expect(peakHour([])).toBeNull();
  });

  it("sums bills and revenue, bars at least 2 per cent", () => {
    const s = hourlySummary([hour(10, "100000", 3), hour(11, "1000", 1)]);
    expect(s.title).toBe("4 bills · ₹ 1,01,000.00");
    expect(s.subtitle).toBe("Peak hour: 10:00 – 11:00 (₹1,00,000.00)");
    expect(s.bars.map((b) => [b.widthPct, b.peak])).toEqual([[100, true], [2, false]]);
    expect(hourlySummary([]).subtitle).toBe("No bills in window");
  });
});

describe("slow-moving tiles", () => {
  const row = (sold: string | null, value: string): SlowMovingRow => ({
    product_id: "p", product_name: "P", manufacturer: null, schedule: null, on_hand_base: 10,
    last_sold_at: sold, days_since_last_sale: sold ? 90 : null, stock_value_at_ptr: value,
  });

  it("counts a short list as complete", () => {
    expect(slowMovingTiles([row(null, "100"), row("2026-01-01", "50.50")], 60)).toEqual({
      count: "2", countSub: "No sale in 60+ days", neverSold: "1", locked: "₹ 150.50", lockedSub: "Stock value at PTR", cut: false,
    });
  });

  it("says a list cut at 500 rows is only the top 500", () => {
    const t = slowMovingTiles(Array.from({ length: 500 }, () => row(null, "1")), 90);
    expect(t).toMatchObject({ count: "500+", neverSold: "500+", locked: "₹ 500.00", lockedSub: "Top 500 by stock value", cut: true });
  });
});

describe("shares", () => {
  it("writes a share, 0 of a zero total", () => {
    expect(sharePct("25", new Dec(200), 1)).toBe("12.5");
    expect(sharePct("1", new Dec(3), 2)).toBe("33.33");
    expect(sharePct("5", new Dec(0), 1)).toBe("0");
  });
});
