import { describe, expect, it } from "vitest";
import type { CustomerAgingRow, RefillReminder } from "../../../api/types";
import { agingCsv, refillCsv, refillEmptyText } from "./outreachCsv";

const dues: CustomerAgingRow = {
  customer_id: "c1", customer_name: "Ravi Kumar", customer_phone: null, customer_email: null,
  bucket_0_30: "10", bucket_31_60: "20", bucket_61_90: "30", bucket_90_plus: "40", total_outstanding: "100", bills_with_due: 3,
};
const refill: RefillReminder = {
  customer_id: "c1", customer_name: "Ravi Kumar", customer_phone: "9876543210", customer_email: null, product_id: "p1",
  product_name: "Metformin 500", last_sale_date: "2026-11-01", refill_days: 30, due_date: "2026-12-01", days_overdue: 12, last_pack_qty: 2,
};

describe("outreach exports", () => {
  // Every value sits under its own heading: a shifted column would put the 90+ amount under "Total".
  it("the ageing CSV lines up each value under its heading", () => {
    const party = { name: (r: CustomerAgingRow) => r.customer_name, phone: (r: CustomerAgingRow) => r.customer_phone, documents: (r: CustomerAgingRow) => r.bills_with_due };
    const [head, line] = agingCsv("Customer", "Total outstanding", "Bills with due", [dues], party);
    expect(Object.fromEntries(head.map((h, i) => [h, line[i]]))).toEqual({
      Customer: "Ravi Kumar", Phone: null, "0-30 days": "10", "31-60 days": "20", "61-90 days": "30", "90+ days": "40",
      "Total outstanding": "100", "Bills with due": 3,
    });
  });

  it("the refill CSV lines up each value under its heading", () => {
    const [head, line] = refillCsv([refill]);
    expect(Object.fromEntries(head.map((h, i) => [h, line[i]]))).toEqual({
      Customer: "Ravi Kumar", Phone: "9876543210", Product: "Metformin 500", "Last sale": "2026-11-01", "Last qty": 2,
      "Refill cycle (days)": 30, "Due date": "2026-12-01", "Days overdue": 12,
    });
    expect(refillCsv([])).toHaveLength(1);
  });

  it("an empty refill list says why for overdue-only and for a look-ahead", () => {
    expect(refillEmptyText(0)).toMatch(/overdue/);
    expect(refillEmptyText(7)).toMatch(/widening the lookahead/);
  });
});
