import type { DateRange, DayBook, GstSummary, HsnSummaryRow, RegisterLine, SalesRegister, SaltWiseRow, StockValuation } from "../../../api/types";
import { Dec, readDecimal } from "../../../lib/decimal";
import { todayText } from "../../../lib/dates";
import type { CsvRows } from "../frame";

// The register pages' files and mails: CSV rows with the backend's texts,
// file names with each page's words for an open end, e-mail summaries.

type Ends = [open: string, now: string];
/** "all"/"now" (sales register, day book, …), "null"/"null" (HSN, registers, GST summary). */
export const ALL_NOW: Ends = ["all", "now"];
export const NULLS: Ends = ["null", "null"];

export function rangeName(prefix: string, r: DateRange, [open, now]: Ends, ext = "csv", sep = "-to-"): string {
  return `${prefix}${r.from_date ?? open}${sep}${r.to_date ?? now}.${ext}`;
}

const pad = (label: string, width: number) => label.padEnd(width, " ");

// ---- sales register ---------------------------------------------------------------

const AMOUNTS = ["subtotal", "discount_amount", "taxable_amount", "cgst_amount", "sgst_amount", "igst_amount", "round_off", "grand_total", "credit_due"] as const;

export function salesRegisterCsv(reg: SalesRegister, range: DateRange): { fileName: string; rows: CsvRows } {
  const t = reg.totals;
  return {
    fileName: rangeName("sales-register-", range, ALL_NOW),
    rows: [
      ["Date", "Bill no", "Customer", "Mode", "Tax", "Subtotal", "Discount", "Taxable", "CGST", "SGST", "IGST", "Round off", "Grand total", "Credit due"],
      ...reg.rows.map((r) => [
        r.bill_date, r.bill_no, r.customer_name ?? "Walk-in", r.payment_mode, r.is_inter_state ? "IGST" : "CGST+SGST",
        ...AMOUNTS.map((k) => r[k]),
      ]),
      [`Totals (${t.bill_count} bills)`, "", "", "", "", ...AMOUNTS.map((k) => t[k])],
    ],
  };
}

export function salesRegisterEmail(reg: SalesRegister, range: DateRange): { to: string; subject: string; body: string } {
  const t = reg.totals;
  const labels: [string, string][] = [
    ["Subtotal:", t.subtotal], ["Discount:", t.discount_amount], ["Taxable:", t.taxable_amount], ["CGST:", t.cgst_amount],
    ["SGST:", t.sgst_amount], ["IGST:", t.igst_amount], ["Round off:", t.round_off], ["Grand total:", t.grand_total],
    ["Credit due:", t.credit_due],
  ];
  return {
    to: "",
    subject: `Sales register summary — ${range.from_date ?? "all"} to ${range.to_date ?? "today"}`,
    body: [
      "Sales register summary",
      `Period: ${range.from_date ?? "beginning"} to ${range.to_date ?? "today"}`,
      "",
      `Bills: ${t.bill_count}`,
      ...labels.map(([l, v]) => `${pad(l, 13)}INR ${v}`),
      "",
      "(Detailed CSV available on request — Export from the Sales Register page.)",
      "",
      "Regards,",
      "Your Medical Store",
    ].join("\n"),
  };
}

// ---- GST --------------------------------------------------------------------------

export function gstSummaryCsv(g: GstSummary, range: DateRange): { fileName: string; rows: CsvRows } {
  return {
    fileName: rangeName("gst-summary-", range, NULLS),
    rows: [
      ["GST rate", "B2C taxable", "B2C CGST", "B2C SGST", "B2C IGST", "B2B taxable", "B2B CGST", "B2B SGST", "B2B IGST", "Bills"],
      ...g.by_rate.map((r) => [
        `${r.gst_rate}%`, r.b2c_taxable, r.b2c_cgst, r.b2c_sgst, r.b2c_igst, r.b2b_taxable, r.b2b_cgst, r.b2b_sgst, r.b2b_igst, r.bill_count,
      ]),
    ],
  };
}

const two = (a: string, b: string) => readDecimal(a).plus(readDecimal(b)).toFixed(2);

export function gstSummaryEmail(g: GstSummary, range: DateRange): { to: string; subject: string; body: string } {
  const four = (t: string, c: string, s: string, i: string) =>
    [["Taxable:", t], ["CGST:", c], ["SGST:", s], ["IGST:", i]].map(([l, v]) => `  ${pad(l, 9)}INR ${v}`);
  const byRate = g.by_rate.length
    ? [
        "By rate:",
        ...g.by_rate.map(
          (r) =>
            `  ${r.gst_rate}%: taxable INR ${two(r.b2c_taxable, r.b2b_taxable)} → CGST ${two(r.b2c_cgst, r.b2b_cgst)} / SGST ${two(r.b2c_sgst, r.b2b_sgst)} / IGST ${two(r.b2c_igst, r.b2b_igst)}`,
        ),
        "",
      ]
    : [];
  const from = range.from_date ?? "all";
  const to = range.to_date ?? "today";
  return {
    to: "",
    subject: `GST summary — ${from} to ${to}`,
    body: [
      "GST summary",
      `Period: ${from} to ${to}`,
      "",
      "Outward (GSTR-1 preview):",
      ...four(g.outward_taxable, g.outward_cgst, g.outward_sgst, g.outward_igst),
      "",
      "Inward (ITC):",
      ...four(g.inward_taxable, g.inward_cgst, g.inward_sgst, g.inward_igst),
      "",
      "Net liability (GSTR-3B preview):",
      `  CGST: INR ${g.net_cgst}`,
      `  SGST: INR ${g.net_sgst}`,
      `  IGST: INR ${g.net_igst}`,
      "",
      ...byRate,
      "(Detailed CSV / GSTR-1 JSON available on request — Export from the GST Summary page.)",
      "",
      "Regards,",
      "Your Medical Store",
    ].join("\n"),
  };
}

/** The GSTR-1 JSON file's name from the reply's summary ("GSTIN" and "FP" when blank). */
export function gstr1JsonName(summary: { gstin?: string | null; fp?: string | null } | undefined): string {
  return `GSTR1_${summary?.gstin || "GSTIN"}_${summary?.fp || "FP"}.json`;
}

// ---- HSN and registers ------------------------------------------------------------

export function hsnTotals(rows: HsnSummaryRow[]) {
  const sum = (k: "taxable_amount" | "cgst_amount" | "sgst_amount" | "igst_amount" | "total") =>
    rows.reduce((a, r) => a.plus(readDecimal(r[k])), new Dec(0));
  return {
    packs: rows.reduce((a, r) => a + r.total_qty_packs, 0),
    taxable: sum("taxable_amount"), cgst: sum("cgst_amount"), sgst: sum("sgst_amount"), igst: sum("igst_amount"), total: sum("total"),
  };
}

export function hsnCsv(rows: HsnSummaryRow[], range: DateRange): { fileName: string; rows: CsvRows } {
  return {
    fileName: rangeName("hsn-summary-", range, NULLS),
    rows: [
      ["HSN", "GST %", "Bills", "Qty", "Taxable", "CGST", "SGST", "IGST", "Total"],
      ...rows.map((r) => [r.hsn_code, r.gst_rate, r.bill_count, r.total_qty_packs, r.taxable_amount, r.cgst_amount, r.sgst_amount, r.igst_amount, r.total]),
    ],
  };
}

export function scheduleHCsv(rows: RegisterLine[], range: DateRange): { fileName: string; rows: CsvRows } {
  return {
    fileName: rangeName("schedule-h-register-", range, NULLS),
    rows: [
      ["Sr", "Date", "Bill no", "Doctor", "Reg. no.", "Rx no.", "Rx date", "Patient", "Address", "Drug", "Schedule", "Batch", "Expiry", "Qty", "Rate", "Total"],
      ...rows.map((r, i) => [
        i + 1, r.bill_date, r.bill_no, r.doctor_name, r.doctor_registration, r.prescription_no, r.prescription_date, r.patient_name,
        r.patient_address, r.product_name, r.schedule, r.batch_no, r.expiry_date, r.pack_qty, r.pack_rate, r.line_total,
      ]),
    ],
  };
}

export function narcoticCsv(rows: RegisterLine[], range: DateRange): { fileName: string; rows: CsvRows } {
  return {
    fileName: rangeName("narcotic-register-", range, NULLS),
    rows: [
      ["Date", "Bill no.", "Doctor", "Registration", "Rx no.", "Rx date", "Patient", "Address", "Product", "Schedule", "Batch", "Expiry", "Qty", "Rate", "Total"],
      ...rows.map((r) => [
        r.bill_date, r.bill_no, r.doctor_name, r.doctor_registration, r.prescription_no, r.prescription_date, r.patient_name,
        r.patient_address, r.product_name, r.schedule, r.batch_no, r.expiry_date, r.pack_qty, r.pack_rate, r.line_total,
      ]),
    ],
  };
}

// ---- day book, stock, salts -------------------------------------------------------

export function dayBookCsv(d: DayBook, range: DateRange): { fileName: string; rows: CsvRows } {
  const cells = (r: DayBook["totals"]) => [
    r.bill_count, r.sales_total, r.cash_received, r.card_received, r.upi_received, r.credit_issued, r.supplier_payments, r.net_cash_flow,
  ];
  return {
    fileName: rangeName("day-book-", range, ALL_NOW),
    rows: [
      ["Date", "Bills", "Sales total", "Cash received", "Card received", "UPI received", "Credit issued", "Supplier paid (cash out)", "Net cash flow"],
      ...d.rows.map((r) => [r.date, ...cells(r)]),
      [`Totals (${d.totals.date})`, ...cells(d.totals)],
    ],
  };
}

/** The share of the MRP value over cost, one decimal; "0" without a cost. */
export function grossMargin(t: StockValuation["totals"]): string {
  const cost = readDecimal(t.value_at_cost);
  if (!cost.greaterThan(0)) return "0";
  return readDecimal(t.value_at_mrp).minus(cost).div(cost).times(100).toFixed(1);
}

export function matchesStockSearch(row: StockValuation["rows"][number], search: string): boolean {
  const s = search.trim().toLowerCase();
  if (s === "") return true;
  return [row.product_name, row.manufacturer ?? "", row.batch_no].some((t) => t.toLowerCase().includes(s));
}

export function stockValuationCsv(v: StockValuation, now = new Date()): { fileName: string; rows: CsvRows } {
  return {
    fileName: `stock-valuation-${todayText(now)}.csv`,
    rows: [
      ["Product", "Manufacturer", "Batch", "Expiry", "Qty (base)", "Unit", "PTR", "MRP", "Value @ cost", "Value @ MRP"],
      ...v.rows.map((r) => [r.product_name, r.manufacturer, r.batch_no, r.expiry_date, r.qty_base, r.base_unit, r.ptr, r.mrp, r.value_at_cost, r.value_at_mrp]),
      [`Totals (${v.totals.batch_count} batches)`, "", "", "", v.totals.total_qty_base, "", "", "", v.totals.value_at_cost, v.totals.value_at_mrp],
    ],
  };
}

export function saltTotals(rows: SaltWiseRow[]) {
  return {
    taxable: rows.reduce((a, r) => a.plus(readDecimal(r.taxable_amount)), new Dec(0)).toFixed(2),
    total: rows.reduce((a, r) => a.plus(readDecimal(r.line_total)), new Dec(0)).toFixed(2),
  };
}

export function saltCsv(rows: SaltWiseRow[], range: DateRange): { fileName: string; rows: CsvRows } {
  const t = saltTotals(rows);
  return {
    fileName: rangeName("salt-wise-sales-", range, ALL_NOW),
    rows: [
      ["Salt / generic", "Bills", "Lines", "Pack qty", "Base qty", "Taxable", "Line total"],
      ...rows.map((r) => [r.salt, String(r.bill_count), String(r.line_count), String(r.total_pack_qty), String(r.total_base_qty), r.taxable_amount, r.line_total]),
      [`Totals (${rows.length} salts)`, "", "", "", "", t.taxable, t.total],
    ],
  };
}
