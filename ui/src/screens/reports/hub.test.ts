import { describe, expect, it } from "vitest";
import type { CustomerAgingRow, DailyTotalsRow } from "../../api/types";
import { sevenDayChart } from "../../components/charts/lastSevenDays";
import { REPORT_CATALOGUE } from "./catalogue";
import { outstanding, todaysSales } from "./hubFigures";

const day = (bill_date: string, grand_total: string) =>
  ({ bill_date, grand_total, bill_count: 3, cash: "10", upi: "5" }) as DailyTotalsRow;

describe("reports hub figures", () => {
  it("shows today's figures grouped with two decimals, or zeros without a row", () => {
    expect(todaysSales([day("2027-03-15", "123456.5")])).toEqual({
      value: "₹ 1,23,456.50",
      sub: "3 bills · cash ₹10.00 · upi ₹5.00",
    });
    expect(todaysSales([])).toEqual({ value: "₹ 0.00", sub: "0 bills · cash ₹0.00 · upi ₹0.00" });
  });

  it("adds what customers owe exactly, grouped with two decimals", () => {
    const rows = [{ total_outstanding: "100000.10" }, { total_outstanding: "25000.40" }] as CustomerAgingRow[];
    expect(outstanding(rows)).toEqual({ value: "₹ 1,25,000.50", sub: "2 customers with credit due" });
    expect(outstanding(undefined).value).toBe("₹ 0.00");
  });

  it("keeps seven days, oldest first, heights as shares of the peak", () => {
    const rows = ["8", "7", "6", "5", "4", "3", "2", "1"].map((d, i) => day(`2027-03-0${d}`, String((i + 1) * 100)));
    const chart = sevenDayChart(rows);
    expect(chart.bars.map((b) => b.date)).toEqual(["2027-03-02", "2027-03-03", "2027-03-04", "2027-03-05", "2027-03-06", "2027-03-07", "2027-03-08"]);
    expect(chart.peak).toBe(700);
    expect(chart.bars.map((b) => b.heightPct)).toEqual([100, 86, 71, 57, 43, 29, 14]);
    expect(chart.caption).toBe("Peak ₹700 · 7-day window");
    expect(sevenDayChart([day("2027-03-01", "0.40")]).peak).toBe(1);
  });

  it("has 34 tiles, each to a different screen", () => {
    expect(REPORT_CATALOGUE).toHaveLength(34);
    expect(new Set(REPORT_CATALOGUE.map((e) => e.route)).size).toBe(34);
  });
});
