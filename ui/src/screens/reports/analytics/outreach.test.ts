import { describe, expect, it } from "vitest";
import type { CustomerAgingRow, RefillReminder, SupplierAgingRow } from "../../../api/types";
import { agingSums, duesChatText, duesEmail, duesWhatsApp, payableEmail, refillChatText, refillCounts, refillEmail, refillStatus, refillWhatsApp } from "./outreach";

const dues = (extra: Partial<CustomerAgingRow> = {}): CustomerAgingRow => ({
  customer_id: "c1", customer_name: "Ravi Kumar", customer_phone: "9876543210", customer_email: "ravi@example.in",
  bucket_0_30: "0", bucket_31_60: "0.00", bucket_61_90: "0", bucket_90_plus: "1250.5", total_outstanding: "1250.5",
  bills_with_due: 1, ...extra,
});

describe("dues reminders", () => {
  it("writes only the buckets above zero and keeps every separator line", () => {
    const m = duesEmail(dues());
    expect(m.to).toBe("ravi@example.in");
    expect(m.label).toBe("Ravi Kumar");
    expect(m.subject).toBe("Outstanding balance reminder — ₹1250.5");
    expect(m.body.split("\n")).toEqual([
      "Hi Ravi Kumar,",
      "",
      "This is a friendly reminder that your outstanding balance with us is",
      "INR 1250.5 across 1 bill.",
      "",
      "Aging breakdown:",
      "  90+ days:    INR 1250.5",
      "",
      "Please clear at your convenience. Reach out if you have any questions.",
      "",
      "Regards,",
      "Your Medical Store",
    ]);
  });

  it("lists several buckets in age order, bills in the plural", () => {
    const m = duesEmail(dues({ bucket_0_30: "100", bucket_61_90: "50", bucket_90_plus: "0", total_outstanding: "150", bills_with_due: 2, customer_email: null }));
    expect(m.to).toBe("");
    expect(m.body).toContain("INR 150 across 2 bills.\n\nAging breakdown:\n  0-30 days:   INR 100\n  61-90 days:  INR 50\n\nPlease");
  });

  it("gives the chat text and the template's parameters as returned", () => {
    expect(duesChatText(dues({ bills_with_due: 3 }))).toBe(
      "Hi Ravi Kumar, this is a friendly reminder that your outstanding balance with us is ₹1250.5 across 3 bills. Please clear at your convenience. Thank you!",
    );
    expect(duesWhatsApp(dues({ customer_phone: null }))).toEqual({ to_phone: "", label: "Ravi Kumar", body_params: ["Ravi Kumar", "1250.5", "1"] });
  });

  it("sums the tiles exactly", () => {
    const sums = agingSums([dues({ bucket_0_30: "0.1", total_outstanding: "0.2" }), dues({ bucket_0_30: "0.2", total_outstanding: "0.1" })]);
    expect(sums.map((d) => d.toFixed(2))).toEqual(["0.30", "0.30", "0.00", "0.00", "2501.00"]);
  });
});

describe("payable intimation", () => {
  it("speaks of GRNs and the supplier", () => {
    const r: SupplierAgingRow = {
      supplier_id: "s1", supplier_name: "Acme Distributors", supplier_phone: null, supplier_email: "accounts@acme.example",
      bucket_0_30: "2000", bucket_31_60: "0", bucket_61_90: "0", bucket_90_plus: "0", total_outstanding: "2000", grns_with_due: 1,
    };
    const m = payableEmail(r);
    expect(m.subject).toBe("Payable balance — INR 2000");
    expect(m.body.split("\n").slice(0, 8)).toEqual([
      "Dear Acme Distributors,",
      "",
      "This is a courtesy intimation of our outstanding payable to you:",
      "",
      "Total payable: INR 2000 across 1 GRN.",
      "",
      "Aging breakdown:",
      "  0-30 days:   INR 2000",
    ]);
    expect(payableEmail({ ...r, grns_with_due: 2 }).body).toContain("across 2 GRNs.");
  });
});

describe("refill reminders", () => {
  const refill = (d: number): RefillReminder => ({
    customer_id: "c1", customer_name: "Asha", customer_phone: "09876500000", customer_email: "asha@example.in", product_id: "p1",
    product_name: "Metformin 500", last_sale_date: "2027-02-01", refill_days: 30, due_date: "2027-03-03", days_overdue: d, last_pack_qty: 2,
  });

  it.each([
    [3, "3d overdue", "red", "3 days overdue", "3 days overdue", "is 3 days overdue (was due on 03/03/2027)."],
    [1, "1d overdue", "red", "1 day overdue", "1 days overdue", "is 1 day overdue (was due on 03/03/2027)."],
    [0, "Due today", "amber", "due today", "due today", "is due today (03/03/2027)."],
    [-1, "in 1d", "blue", "due in 1 day", "due in 1 days", "is due in 1 day (on 03/03/2027)."],
    [-5, "in 5d", "blue", "due in 5 days", "due in 5 days", "is due in 5 days (on 03/03/2027)."],
  ])("days overdue %i: badge %s", (d, badge, tone, words, param, line) => {
    expect(refillStatus(d)).toMatchObject({ badge, tone, words, param });
    expect(refillChatText(refill(d))).toBe(`Hi Asha, your refill of Metformin 500 is ${words}. Visit us when convenient. Thanks!`);
    expect(refillWhatsApp(refill(d)).body_params).toEqual(["Asha", "Metformin 500", param]);
    expect(refillEmail(refill(d)).body.split("\n")[3]).toBe(line);
  });

  it("writes the refill e-mail whole and counts the badges", () => {
    const m = refillEmail(refill(-1));
    expect(m).toMatchObject({ to: "asha@example.in", label: "Asha (Metformin 500)", subject: "Refill reminder — Metformin 500" });
    expect(m.body.split("\n")).toEqual([
      "Hi Asha,", "", "This is a reminder that your prescription for Metformin 500", "is due in 1 day (on 03/03/2027).", "",
      "Please drop in to the store at your convenience.", "", "Regards,", "Your Medical Store",
    ]);
    expect(refillCounts([refill(2), refill(0), refill(-1), refill(-3), refill(4)])).toEqual({ overdue: 2, today: 1, upcoming: 2 });
  });
});
