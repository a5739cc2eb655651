import type {
  AbcAnalysis,
  DoctorWiseRow,
  ManufacturerWiseRow,
  SalesmanCommissionRow,
  SlowMovingRow,
  TopProductRow,
} from "../../../api/types";
import { Dec, readDecimal } from "../../../lib/decimal";
import { monthStartText } from "../../../lib/dates";
import type { CsvRows } from "../frame/csv";
import { sharePct } from "./analytics";

// The analytics pages' totals, default windows and the rows of their CSV
// exports. Amounts are summed exactly; counts are whole numbers.

/** The exact sum of decimal texts. */
export const sumText = (xs: string[]) => xs.reduce((a, x) => a.plus(readDecimal(x)), new Dec(0));
const count = <T,>(rows: T[], of: (r: T) => number) => rows.reduce((a, r) => a + of(r), 0);

/** The ABC analysis looks back over this month and the two before it. */
export function abcStart(now: Date): string {
  return monthStartText(new Date(now.getFullYear(), now.getMonth() - 2, 1));
}

/** The doctor-wise tiles. */
export function doctorTotals(rows: DoctorWiseRow[]) {
  return {
    bills: count(rows, (r) => r.bill_count),
    patients: count(rows, (r) => r.patient_count),
    scheduleH: count(rows, (r) => r.schedule_h_count),
    revenue: sumText(rows.map((r) => r.revenue)),
  };
}

/** The salesman-commission tiles. */
export function salesmanTotals(rows: SalesmanCommissionRow[]) {
  return {
    bills: count(rows, (r) => r.bill_count),
    gross: sumText(rows.map((r) => r.gross_sales)),
    commission: sumText(rows.map((r) => r.commission_amount)),
  };
}

/** Each export's heading row and lines, in the order of its page's table. */
export const csvRows = {
  topProducts: (rows: TopProductRow[]): CsvRows => [
    ["Rank", "Product", "Manufacturer", "Bills", "Pack qty", "Base qty", "Taxable", "Revenue"],
    ...rows.map((r, i) => [i + 1, r.product_name, r.manufacturer, r.bill_count, r.total_pack_qty, r.total_base_qty, r.taxable, r.revenue]),
  ],
  slowMoving: (rows: SlowMovingRow[]): CsvRows => [
    ["Product", "Manufacturer", "Schedule", "On hand", "Last sold", "Days since", "Stock value"],
    ...rows.map((r) => [r.product_name, r.manufacturer, r.schedule, r.on_hand_base, r.last_sold_at ?? "Never", r.days_since_last_sale, r.stock_value_at_ptr]),
  ],
  doctorWise: (rows: DoctorWiseRow[]): CsvRows => [
    ["Rank", "Doctor", "Registration", "Bills", "Unique patients", "Schedule H bills", "Revenue"],
    ...rows.map((r, i) => [i + 1, r.doctor_name, r.doctor_registration, r.bill_count, r.patient_count, r.schedule_h_count, r.revenue]),
  ],
  manufacturerWise: (rows: ManufacturerWiseRow[]): CsvRows => {
    const total = sumText(rows.map((r) => r.revenue));
    return [
      ["Rank", "Manufacturer", "Products", "Bills", "Packs", "Revenue", "% share"],
      ...rows.map((r, i) => [i + 1, r.manufacturer, r.product_count, r.bill_count, r.total_pack_qty, r.revenue, sharePct(r.revenue, total, 2)]),
    ];
  },
  abc: (rows: AbcAnalysis["rows"]): CsvRows => [
    ["Rank", "Class", "Product", "Manufacturer", "Revenue", "% share", "Cumulative %"],
    ...rows.map((r, i) => [i + 1, r.class, r.product_name, r.manufacturer, r.revenue, r.revenue_share_pct, r.cumulative_share_pct]),
  ],
  hourly: (bars: { label: string; bill_count: number; revenue: string }[]): CsvRows => [
    ["Hour", "Bills", "Revenue"],
    ...bars.map((b) => [b.label, b.bill_count, b.revenue]),
  ],
  salesmanCommission: (rows: SalesmanCommissionRow[]): CsvRows => [
    ["Salesman", "Commission %", "Bills", "Gross sales", "Commission ₹"],
    ...rows.map((r) => [r.salesman_name, r.commission_pct, r.bill_count, r.gross_sales, r.commission_amount]),
  ],
};
