import { describe, expect, it } from "vitest";
import { balanceTone, blankJournal, journalLinesText, voucherCount } from "./journalList";
import { journalBalance } from "./vouchers";

const line = (party_type: string, party_name: string | null = null) => ({ party_type, party_id: null, party_name, debit: "0", credit: "0", notes: null });

describe("journal list", () => {
  it.each([
    [[line("CUSTOMER", "Ravi Kumar"), line("CASH")], "CUSTOMER: Ravi Kumar · CASH"],
    [[line("BANK"), line("SUPPLIER", "")], "BANK · SUPPLIER"],
    [[], ""],
  ])("lines %# read %s", (lines, want) => {
    expect(journalLinesText({ lines })).toBe(want);
  });

  it.each([
    [0, "0 vouchers"],
    [1, "1 voucher"],
    [2, "2 vouchers"],
  ])("%i → %s", (n, want) => {
    expect(voucherCount(n)).toBe(want);
  });

  it.each([
    [[{ debit: "", credit: "" }], "text-slate-600"],
    [[{ debit: "100", credit: "" }, { debit: "", credit: "100.00" }], "text-emerald-700"],
    [[{ debit: "100", credit: "" }, { debit: "", credit: "99.99" }], "text-red-700"],
    [[{ debit: "", credit: "5" }], "text-red-700"],
  ])("balance of %o is coloured %s", (lines, want) => {
    expect(balanceTone(journalBalance(lines))).toBe(want);
  });

  it("a new voucher starts on the day given with two distinct blank lines", () => {
    const j = blankJournal("2026-12-13");
    expect(j.date).toBe("2026-12-13");
    expect(j.lines).toHaveLength(2);
    expect(j.lines[0].key).not.toBe(j.lines[1].key);
  });
});
