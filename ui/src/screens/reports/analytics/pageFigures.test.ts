import { describe, expect, it } from "vitest";
import type { DoctorWiseRow, ManufacturerWiseRow, SalesmanCommissionRow, SlowMovingRow } from "../../../api/types";
import { abcStart, csvRows, doctorTotals, salesmanTotals } from "./pageFigures";

const doctor = (bill_count: number, patient_count: number, schedule_h_count: number, revenue: string) =>
  ({ doctor_id: "d", doctor_name: "Dr A", doctor_registration: null, bill_count, patient_count, schedule_h_count, revenue }) as DoctorWiseRow;
const salesman = (bill_count: number, gross_sales: string, commission_amount: string) =>
  ({ salesman_id: "s", salesman_name: "Ravi", commission_pct: "2.5", bill_count, gross_sales, commission_amount }) as SalesmanCommissionRow;
const maker = (manufacturer: string, revenue: string) =>
  ({ manufacturer, product_count: 2, bill_count: 3, total_pack_qty: 4, revenue }) as ManufacturerWiseRow;

describe("analytics totals", () => {
  it("add counts and sum amounts exactly", () => {
    const d = doctorTotals([doctor(2, 2, 1, "0.10"), doctor(3, 1, 0, "0.20")]);
    expect([d.bills, d.patients, d.scheduleH, d.revenue.toFixed(2)]).toEqual([5, 3, 1, "0.30"]);
    const s = salesmanTotals([salesman(4, "1000.10", "25.01"), salesman(1, "0.20", "0.01")]);
    expect([s.bills, s.gross.toFixed(2), s.commission.toFixed(2)]).toEqual([5, "1000.30", "25.02"]);
    expect(doctorTotals([]).revenue.isZero()).toBe(true);
  });

  it.each([
    [new Date(2026, 11, 13), "2026-10-01"],
    [new Date(2026, 0, 31), "2025-11-01"],
    [new Date(2026, 1, 1), "2025-12-01"],
  ])("the ABC window of %s opens on %s", (now, start) => expect(abcStart(now)).toBe(start));
});

describe("analytics exports", () => {
  // [case, rows, heading, first line]
  const cases: [string, () => unknown[][], unknown[], unknown[]][] = [
    [
      "manufacturer shares to two places of the exact total",
      () => csvRows.manufacturerWise([maker("Cipla", "1"), maker("Sun", "2")]),
      ["Rank", "Manufacturer", "Products", "Bills", "Packs", "Revenue", "% share"],
      [1, "Cipla", 2, 3, 4, "1", "33.33"],
    ],
    [
      "a product never sold says so",
      () =>
        csvRows.slowMoving([
          { product_id: "p", product_name: "Dolo", manufacturer: null, schedule: "H", on_hand_base: 10, last_sold_at: null, days_since_last_sale: null, stock_value_at_ptr: "50.00" } as SlowMovingRow,
        ]),
      ["Product", "Manufacturer", "Schedule", "On hand", "Last sold", "Days since", "Stock value"],
      ["Dolo", null, "H", 10, "Never", null, "50.00"],
    ],
    [
      "doctors ranked from 1",
      () => csvRows.doctorWise([doctor(2, 2, 1, "10.00")]),
      ["Rank", "Doctor", "Registration", "Bills", "Unique patients", "Schedule H bills", "Revenue"],
      [1, "Dr A", null, 2, 2, 1, "10.00"],
    ],
    [
      "salesmen as read",
      () => csvRows.salesmanCommission([salesman(4, "1000.10", "25.01")]),
      ["Salesman", "Commission %", "Bills", "Gross sales", "Commission ₹"],
      ["Ravi", "2.5", 4, "1000.10", "25.01"],
    ],
    [
      "hours by label",
      () => csvRows.hourly([{ label: "09:00 – 10:00", bill_count: 3, revenue: "120.00" }]),
      ["Hour", "Bills", "Revenue"],
      ["09:00 – 10:00", 3, "120.00"],
    ],
  ];
  it.each(cases)("%s", (_, rows, heading, first) => {
    const [h, l] = rows();
    expect(h).toEqual(heading);
    expect(l).toEqual(first);
  });
});
