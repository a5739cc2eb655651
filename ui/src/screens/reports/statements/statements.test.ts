import { describe, expect, it } from "vitest";
import type { CashBook, LedgerEntry, PartyStatement, TrialBalance } from "../../../api/types";
import { buildCsv } from "../frame";
import { money } from "../registers/ReportPage";
import { rupees } from "./kit";
import { balanceWords, cashBookCsv, ledgerCsv, ledgerEmail, ledgerNotes, refTypeLabel, trialBalanceCsv } from "./statements";

const entry = (ref_no: string | null, debit: string, credit: string, balance: string): LedgerEntry => ({
  date: "2027-03-01", at: "2027-03-01 10:00:00", ref_type: "SALE", ref_id: "b1", ref_no, debit, credit, running_balance: balance, notes: null,
});

const statement = (extra: Partial<PartyStatement> = {}): PartyStatement => ({
  party_id: "c1", party_name: "A/B Traders", party_phone: null, party_email: "ab@example.in", from_date: null, to_date: null,
  opening_balance: "0", total_debit: "1200", total_credit: "200", closing_balance: "1000",
  entries: [entry("SAL-2027-000123-LONGREF", "1200", "0", "1200")], ...extra,
});

describe("ledger words", () => {
  it.each<["CUSTOMER" | "SUPPLIER", string, string]>([
    ["CUSTOMER", "0.00", "Settled"],
    ["CUSTOMER", "10", "Customer owes us"],
    ["CUSTOMER", "-10", "Advance from customer"],
    ["SUPPLIER", "10", "We owe supplier"],
    ["SUPPLIER", "-0.01", "Supplier overpaid"],
  ])("%s %s", (kind, closing, words) => {
    expect(balanceWords(kind, closing)).toBe(words);
  });

  it("names document types, unknown ones by their code", () => {
    expect(refTypeLabel("GRN")).toBe("Purchase");
    expect(refTypeLabel("EXPENSE_CANCEL")).toBe("Expense cancelled");
    expect(refTypeLabel("PURCHASE_RETURN")).toBe("Purchase return");
    expect(refTypeLabel("STOCK_TAKE")).toBe("STOCK_TAKE");
  });

  it.each([
    ["Receipt RCT/26-27/00001 via CASH", "Receipt RCT/26-27/00001 via cash"],
    ["Bill INV/1 paid via UPI", "Bill INV/1 paid via UPI"],
    ["Payment PAY/1 via BANK", "Payment PAY/1 via bank transfer"],
    ["Sent via COURIER", "Sent via COURIER"],
    ["VIA CASH counter", "VIA CASH counter"],
  ])("ledger note %j reads %j", (notes, words) => expect(ledgerNotes(notes)).toBe(words));
});

describe("statement files", () => {
  it("names a ledger by the party made safe and the local date", () => {
    // 00:30 local on 2 April: the local date, whatever the UTC date is.
    const now = new Date(2027, 3, 2, 0, 30);
    expect(ledgerCsv("SUPPLIER", statement(), now).fileName).toBe("supplier-ledger-A-B-Traders-2027-04-02.csv");
    expect(ledgerCsv("CUSTOMER", statement({ party_name: "Sri  Sai" }), now).fileName).toBe("customer-ledger-Sri-Sai-2027-04-02.csv");
  });

  it("writes the bank book with its heading and the backend's texts", () => {
    const book: CashBook = {
      party_type: "BANK", from_date: null, to_date: "2027-03-31", opening_balance: "0", total_in: "500", total_out: "0", closing_balance: "500",
      entries: [{ ...entry(null, "500", "0", "500"), ref_type: "RECEIPT", notes: "Against bill S-1, part" }],
    };
    const { fileName, rows } = cashBookCsv("BANK", book, new Date(2027, 2, 31, 9));
    expect(fileName).toBe("bank-book-2027-03-31.csv");
    expect(buildCsv(rows).split("\n")).toEqual([
      "BANK Book", "From,Beginning", "To,2027-03-31", "Opening,0", "Total in,500", "Total out,0", "Closing,500", "",
      "Date,Type,Ref no.,Notes,In (Dr),Out (Cr),Balance",
      '2027-03-01,Receipt,,"Against bill S-1, part",500,0,500',
    ]);
  });

  it("names the trial balance after the date typed, empty when cleared", () => {
    const t = { as_on: "2027-03-31", rows: [], total_debit: "0", total_credit: "0", is_balanced: true, vouchers_consistent: false, inconsistent_vouchers: [] } as TrialBalance;
    expect(trialBalanceCsv(t, "").fileName).toBe("trial-balance-.csv");
    expect(trialBalanceCsv(t, "2027-03-31").rows.slice(4, 6)).toEqual([["Statement foots?", "Yes"], ["Vouchers consistent?", "No"]]);
  });
});

describe("statement e-mail", () => {
  it("lays entries out in fixed columns, cutting a long reference", () => {
    const mail = ledgerEmail("CUSTOMER", statement());
    expect(mail.to).toBe("ab@example.in");
    expect(mail.subject).toBe("Account statement — A/B Traders (all to today)");
    const lines = mail.body.split("\n");
    expect(lines.slice(0, 6)).toEqual(["Dear A/B Traders,", "", "Account statement from the beginning to today.", "", "Opening balance: INR 0", ""]);
    expect(lines[6]).toBe("Transactions:");
    expect(lines[7]).toBe("Date        Type            Ref no.           Debit       Credit      Balance");
    expect(lines[8]).toBe("-".repeat(80));
    expect(lines[9]).toBe("2027-03-01  Sale            SAL-2027-000123-LO1200        —           1200");
    expect(lines.slice(10)).toEqual([
      "-".repeat(80), "Closing balance: INR 1000 (customer owes us).", "", "Please reach out if any entry needs reconciliation.", "", "Regards,", "Your Medical Store",
    ]);
  });

  it("leaves the table out without entries", () => {
    const body = ledgerEmail("SUPPLIER", statement({ entries: [], closing_balance: "0", from_date: "2027-01-01" })).body;
    expect(body).not.toContain("Transactions:");
    expect(body).toContain("Opening balance: INR 0\n\nClosing balance: INR 0 (settled).");
  });
});

describe("amounts with the rupee sign", () => {
  it.each([
    ["-2508", "-₹ 2,508.00", "-₹2,508.00"],
    ["125000.5", "₹ 1,25,000.50", "₹1,25,000.50"],
    ["-0.001", "₹ 0.00", "₹0.00"],
  ])("%s", (amount, card, cell) => {
    expect(rupees(amount)).toBe(card);
    expect(money((a: string) => a, "₹").cell(amount)).toBe(cell);
    expect(money((a: string) => a).cell(amount)).toBe(cell.replace("₹", ""));
  });
});
