import { describe, expect, it } from "vitest";
import type { Payment, Receipt } from "../../api/types";
import { pdcCheck } from "./pdc";
import {
  journalBalance,
  journalInputLines,
  paymentEmail,
  positiveAmount,
  receiptEmail,
  typeAmount,
  voucherSubtitle,
  type JournalDraftLine,
} from "./vouchers";

describe("the amount a voucher form sends", () => {
  it.each<[string, string | null]>([
    ["100.00", "100"],
    [" 2500.5 ", "2500.5"],
    ["0.10", "0.1"],
    ["1,000", null],
    ["0x10", null],
    ["1e3", null],
    ["0", null],
    ["-5", null],
    ["", null],
    ["abc", null],
  ])("%j → %j", (typed, sent) => {
    expect(positiveAmount(typed)).toBe(sent);
  });
});

const line = (debit: string, credit: string, extra: Partial<JournalDraftLine> = {}): JournalDraftLine => ({
  key: "k", party_type: "CASH", party_id: "", party_name: "", debit, credit, notes: "", ...extra,
});

describe("journal balance", () => {
  it.each<[string, [string, string][], boolean, string]>([
    ["both empty", [["", ""], ["", ""]], false, "Enter amounts to post."],
    ["100 against 99", [["100", ""], ["", "99"]], false, "✗ Out of balance by ₹1.00"],
    ["100 against 100", [["100", ""], ["", "100"]], true, "✓ Balanced"],
    ["within half a paisa", [["100", ""], ["", "99.996"]], true, "✓ Balanced"],
    ["credit only", [["", "50"], ["", ""]], false, "✗ Out of balance by ₹50.00"],
    ["non-numbers count 0", [["1,00,000", ""], ["", "abc"]], false, "Enter amounts to post."],
    ["lakhs grouped", [["150000", ""], ["", "25000"]], false, "✗ Out of balance by ₹1,25,000.00"],
  ])("%s", (_name, pairs, balanced, status) => {
    const b = journalBalance(pairs.map(([d, c]) => line(d, c)));
    expect(b.balanced).toBe(balanced);
    expect(b.status).toBe(status);
  });

  it("typing one side empties the other; the posted lines keep only those with an amount", () => {
    expect(typeAmount(line("100", ""), "credit", "5")).toMatchObject({ debit: "", credit: "5" });
    expect(typeAmount(line("", "7"), "debit", "")).toMatchObject({ debit: "", credit: "7" });
    const posted = journalInputLines([
      line("100", "", { party_type: "CUSTOMER", party_id: "" }),
      line("", ""),
      line("", "100", { party_type: "BANK", party_id: "stale" }),
    ]);
    expect(posted).toEqual([
      { party_type: "CUSTOMER", party_id: null, debit: "100", credit: null, notes: null },
      { party_type: "BANK", party_id: null, debit: null, credit: "100", notes: null },
    ]);
  });
});

describe("voucher lists and mails", () => {
  it("totals posted and cancelled apart", () => {
    const rows = [
      { amount: "100000", status: "POSTED" },
      { amount: "2500.50", status: "POSTED" },
      { amount: "99", status: "CANCELLED" },
    ];
    expect(voucherSubtitle(rows)).toBe("3 vouchers · ₹1,02,500.50 posted · ₹99.00 cancelled");
    expect(voucherSubtitle(rows.slice(0, 1))).toBe("1 voucher · ₹1,00,000.00 posted");
  });

  it("writes the receipt and payment confirmations", () => {
    const r = { receipt_no: "RCT-7", receipt_date: "2027-03-15", customer_name: "", amount: "1500", payment_mode: "UPI", payment_ref: "UTR9" } as Receipt;
    const mail = receiptEmail(r);
    expect(mail.subject).toBe("Receipt RCT-7 — INR 1500");
    expect(mail.body.split("\n")).toEqual([
      "Dear Customer,", "", "We confirm receipt of your payment with the following details:", "",
      "Receipt no.: RCT-7", "Date:        2027-03-15", "Amount:      INR 1500", "Mode:        UPI", "Reference:   UTR9",
      "", "Thank you for your payment.", "", "Regards,", "Your Medical Store",
    ]);
    const p = { payment_no: "PAY-2", payment_date: "2027-03-15", supplier_name: "Acme", amount: "20", payment_mode: "CASH", payment_ref: null } as Payment;
    const pm = paymentEmail(p);
    expect(pm.subject).toBe("Payment confirmation PAY-2 — INR 20");
    expect(pm.body).not.toContain("Reference:");
    expect(pm.body).toContain("Dear Acme,\n\nWe confirm payment to your account");
  });
});

describe("cheque form checks", () => {
  const ok = { chequeNo: "001234", date: "2027-04-01", amount: "5000", partyId: "c1" };
  it.each<[Partial<typeof ok>, string | null]>([
    [{}, null],
    [{ chequeNo: "  " }, "Cheque no. required"],
    [{ date: "" }, "Cheque date required"],
    [{ amount: "" }, "Amount must be > 0"],
    [{ amount: "0" }, "Amount must be > 0"],
    [{ amount: "-3" }, "Amount must be > 0"],
    [{ amount: "12abc" }, null],
    [{ partyId: "" }, "Pick a party"],
  ])("%j", (change, message) => {
    expect(pdcCheck({ ...ok, ...change })).toBe(message);
  });
});
