import { describe, expect, it } from "vitest";
import type { GstSummary, HsnSummaryRow, SalesRegister, StockValuation } from "../../../api/types";
import { buildCsv } from "../frame";
import {
  grossMargin,
  gstr1JsonName,
  gstSummaryEmail,
  hsnCsv,
  matchesStockSearch,
  salesRegisterCsv,
  salesRegisterEmail,
  stockValuationCsv,
} from "./registers";
import { tallyCaption } from "./TallyExportPage";

const open = { from_date: null, to_date: null };
const amounts = { subtotal: "100", discount_amount: "0", taxable_amount: "89.29", cgst_amount: "5.36", sgst_amount: "5.36", igst_amount: "0", round_off: "-0.01", grand_total: "100", credit_due: "0" };
const register: SalesRegister = {
  rows: [{ bill_id: "b", bill_no: "INV/1", bill_date: "2027-03-01", customer_name: null, payment_mode: "CASH", is_inter_state: false, ...amounts }],
  totals: { ...amounts, bill_count: 1 },
};

describe("register files", () => {
  it("names open ends by each page's words", () => {
    expect(salesRegisterCsv(register, open).fileName).toBe("sales-register-all-to-now.csv");
    expect(hsnCsv([], open).fileName).toBe("hsn-summary-null-to-null.csv");
    expect(hsnCsv([], { from_date: "2027-03-01", to_date: "2027-03-31" }).fileName).toBe("hsn-summary-2027-03-01-to-2027-03-31.csv");
    expect(gstr1JsonName({ gstin: "27AAPFU0939F1ZV", fp: "032027" })).toBe("GSTR1_27AAPFU0939F1ZV_032027.json");
    expect(gstr1JsonName({ gstin: "", fp: null })).toBe("GSTR1_GSTIN_FP.json");
  });

  it("writes the sales register with a walk-in customer, the tax kind and a totals row", () => {
    expect(buildCsv(salesRegisterCsv(register, open).rows).split("\n")).toEqual([
      "Date,Bill no,Customer,Mode,Tax,Subtotal,Discount,Taxable,CGST,SGST,IGST,Round off,Grand total,Credit due",
      "2027-03-01,INV/1,Walk-in,CASH,CGST+SGST,100,0,89.29,5.36,5.36,0,-0.01,100,0",
      "Totals (1 bills),,,,,100,0,89.29,5.36,5.36,0,-0.01,100,0",
    ]);
  });

  it("exports every batch and the all-batch totals, whatever the search", () => {
    const v: StockValuation = {
      rows: [
        { product_id: "p", product_name: "Azee 500", manufacturer: null, batch_id: "1", batch_no: "AZ1", expiry_date: null, qty_base: 30, base_unit: "tab", ptr: "6", mrp: "10", value_at_cost: "180", value_at_mrp: "300" },
      ],
      totals: { batch_count: 1, total_qty_base: 30, value_at_cost: "180", value_at_mrp: "300" },
    };
    expect(matchesStockSearch(v.rows[0], " az1 ")).toBe(true);
    expect(matchesStockSearch(v.rows[0], "crocin")).toBe(false);
    expect(stockValuationCsv(v, new Date(2027, 2, 15)).rows.at(-1)).toEqual(["Totals (1 batches)", "", "", "", 30, "", "", "", "180", "300"]);
    expect(stockValuationCsv(v, new Date(2027, 2, 15)).fileName).toBe("stock-valuation-2027-03-15.csv");
    expect(grossMargin(v.totals)).toBe("66.7");
    expect(grossMargin({ ...v.totals, value_at_cost: "0" })).toBe("0");
  });

  it("states the Tally file's size in KB with one decimal", () => {
    expect(tallyCaption({ voucher_count: 12, bytes: 2048 })).toBe("12 vouchers ready · 2.0 KB");
    expect(tallyCaption({ voucher_count: 0, bytes: 0 })).toBe("0 vouchers ready · 0.0 KB");
  });
});

describe("summary e-mails", () => {
  it("pads the sales register totals to 13 characters", () => {
    const mail = salesRegisterEmail(register, { from_date: "2027-03-01", to_date: null });
    expect(mail.subject).toBe("Sales register summary — 2027-03-01 to today");
    const lines = mail.body.split("\n");
    expect(lines.slice(0, 6)).toEqual(["Sales register summary", "Period: 2027-03-01 to today", "", "Bills: 1", "Subtotal:    INR 100", "Discount:    INR 0"]);
    expect(lines).toContain("Grand total: INR 100");
    expect(lines.slice(-2)).toEqual(["Regards,", "Your Medical Store"]);
  });

  it("adds B2C and B2B per rate in the GST summary mail", () => {
    const g = {
      by_rate: [{ gst_rate: "12", b2c_taxable: "100", b2c_cgst: "6", b2c_sgst: "6", b2c_igst: "0", b2b_taxable: "50.5", b2b_cgst: "3.03", b2b_sgst: "3.03", b2b_igst: "0", bill_count: 3 }],
      outward_taxable: "150.5", outward_cgst: "9.03", outward_sgst: "9.03", outward_igst: "0",
      inward_taxable: "80", inward_cgst: "4.8", inward_sgst: "4.8", inward_igst: "0", net_cgst: "4.23", net_sgst: "4.23", net_igst: "0",
    } as GstSummary;
    const body = gstSummaryEmail(g, open).body.split("\n");
    expect(body[1]).toBe("Period: all to today");
    expect(body).toContain("  Taxable: INR 150.5");
    expect(body).toContain("  12%: taxable INR 150.50 → CGST 9.03 / SGST 9.03 / IGST 0.00");
    expect(body).toContain("  CGST: INR 4.23");
  });
});

describe("HSN file", () => {
  it("writes the raw values without a totals row", () => {
    const r = { hsn_code: "3004", gst_rate: "12", bill_count: 2, total_qty_packs: 5, taxable_amount: "10", cgst_amount: "0.6", sgst_amount: "0.6", igst_amount: "0", total: "11.2" } as HsnSummaryRow;
    expect(buildCsv(hsnCsv([r], open).rows)).toBe("HSN,GST %,Bills,Qty,Taxable,CGST,SGST,IGST,Total\n3004,12,2,5,10,0.6,0.6,0,11.2");
  });
});
