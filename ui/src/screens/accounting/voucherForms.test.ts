import { describe, expect, it } from "vitest";
import { zodResolver } from "@hookform/resolvers/zod";
import type { FieldValues, Resolver } from "react-hook-form";
import { blankJournalLine } from "./vouchers";
import {
  blankExpense,
  blankPartyVoucher,
  blankPdc,
  EXPENSE_ORDER,
  expenseSchema,
  firstProblem,
  JOURNAL_ORDER,
  journalSchema,
  PARTY_VOUCHER_ORDER,
  partyVoucherSchema,
  PDC_ORDER,
  pdcSchema,
} from "./voucherForms";

/** What the form does on submit: the record sent, or the one notification shown. */
async function submit<F extends FieldValues>(schema: Parameters<typeof zodResolver>[0], order: readonly string[], values: F) {
  const resolver = zodResolver(schema as never) as unknown as Resolver<F>;
  const r = await resolver(values, undefined, { fields: {}, shouldUseNativeValidation: false });
  const problem = firstProblem(r.errors, order as never);
  return problem === null ? { sent: r.values } : { problem };
}

const today = "2027-03-15";
const customer = { id: "c1", name: "Ravi" };

describe("receipt and payment form", () => {
  const schema = partyVoucherSchema("Select a customer");
  it.each<[string, Partial<ReturnType<typeof blankPartyVoucher>>, string]>([
    ["no party, no amount: the party first", {}, "Select a customer"],
    ["a thousands comma", { party: customer, amount: "1,000" }, "Enter amount"],
    ["hex", { party: customer, amount: "0x10" }, "Enter amount"],
    ["an exponent", { party: customer, amount: "1e3" }, "Enter amount"],
    ["zero", { party: customer, amount: "0.00" }, "Enter amount"],
    ["no mode", { party: customer, amount: "5", mode: "" }, "Select payment mode"],
  ])("refuses %s", async (_name, change, problem) => {
    expect(await submit(schema, PARTY_VOUCHER_ORDER, { ...blankPartyVoucher(today), ...change })).toEqual({ problem });
  });

  it("sends the amount plainly, blank texts as null and an emptied date as null", async () => {
    const values = { ...blankPartyVoucher(""), party: customer, amount: "250.00", ref: "  UTR9 ", notes: "   " };
    expect(await submit(schema, PARTY_VOUCHER_ORDER, values)).toEqual({
      sent: { date: null, partyId: "c1", amount: "250", mode: "CASH", ref: "UTR9", notes: null },
    });
  });
});

describe("expense form", () => {
  it.each<[Partial<ReturnType<typeof blankExpense>>, string]>([
    [{ description: "  ", amount: "" }, "Enter a description"],
    [{ description: "Rent", amount: "-5" }, "Enter amount"],
  ])("refuses %o", async (change, problem) => {
    expect(await submit(expenseSchema, EXPENSE_ORDER, { ...blankExpense(today), ...change })).toEqual({ problem });
  });

  it("sends the expense input", async () => {
    const values = { ...blankExpense(today), description: " Shop rent ", amount: "1500.50", mode: "UPI" };
    expect(await submit(expenseSchema, EXPENSE_ORDER, values)).toEqual({
      sent: {
        expense_date: today, category: "RENT", description: "Shop rent", amount: "1500.5",
        payment_mode: "UPI", payment_ref: null, notes: null,
      },
    });
  });
});

describe("cheque form", () => {
  const filled = { ...blankPdc(today), chequeNo: "000123", amount: "5000", party: customer };
  it.each<[string, Partial<ReturnType<typeof blankPdc>>, string]>([
    ["everything missing: the cheque number first", { chequeNo: " ", date: "", amount: "", party: null }, "Cheque no. required"],
    ["no date", { date: "" }, "Cheque date required"],
    ["a zero amount", { amount: "0" }, "Amount must be > 0"],
    ["no party", { party: null }, "Pick a party"],
  ])("refuses %s", async (_name, change, problem) => {
    expect(await submit(pdcSchema, PDC_ORDER, { ...filled, ...change })).toEqual({ problem });
  });

  it("sends an amount with letters as typed, for the backend to refuse by name", async () => {
    const r = await submit(pdcSchema, PDC_ORDER, { ...filled, direction: "ISSUED", amount: "5k", bank: " SBI ", depositTo: "b1" });
    expect(r).toEqual({
      sent: {
        cheque_no: "000123", cheque_date: today, amount: "5k", direction: "ISSUED", party_type: "SUPPLIER",
        party_id: "c1", bank_name: "SBI", deposit_bank_id: "b1", notes: null,
      },
    });
  });
});

describe("journal form", () => {
  const line = (party_type: string, debit: string, credit: string, party_id = "") => ({ ...blankJournalLine(), party_type, party_id, debit, credit });
  it.each<[string, string, ReturnType<typeof line>[], string]>([
    ["a blank narration before the balance", " ", [line("CASH", "100", ""), line("BANK", "", "99")], "Narration is required"],
    ["100 against 99", "Deposit", [line("CASH", "100", ""), line("BANK", "", "99")], "Debits ₹100.00 ≠ credits ₹99.00"],
    ["nothing typed", "Deposit", [line("CASH", "", ""), line("BANK", "", "")], "Debits ₹0.00 ≠ credits ₹0.00"],
  ])("refuses %s", async (_name, narration, lines, problem) => {
    expect(await submit(journalSchema, JOURNAL_ORDER, { date: today, narration, lines })).toEqual({ problem });
  });

  it("posts only the lines with an amount, a customer line without a party as null", async () => {
    const lines = [line("CUSTOMER", "100", ""), line("CASH", "", ""), line("BANK", "", "100")];
    expect(await submit(journalSchema, JOURNAL_ORDER, { date: "", narration: " Write-off ", lines })).toEqual({
      sent: {
        voucher_date: null,
        narration: "Write-off",
        lines: [
          { party_type: "CUSTOMER", party_id: null, debit: "100", credit: null, notes: null },
          { party_type: "BANK", party_id: null, debit: null, credit: "100", notes: null },
        ],
      },
    });
  });
});
