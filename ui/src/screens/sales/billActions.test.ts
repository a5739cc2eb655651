import { describe, expect, it } from "vitest";
import { billActionState, paymentAddress, receiptPrinter } from "./billActions";

const sale: { bill_type: string; status: string; credit_due: string; customer_id: string | null; payment_mode: string } = {
  bill_type: "SALE",
  status: "POSTED",
  credit_due: "0.00",
  customer_id: "c1",
  payment_mode: "CASH",
};

describe("billActionState", () => {
  // [case, bill changes, live sale, record payment, cancelled]
  const cases: [string, Partial<typeof sale>, boolean, boolean, boolean][] = [
    ["a paid posted sale", {}, true, false, false],
    ["a paisa still owed", { credit_due: "0.01" }, true, true, false],
    ["owed by a walk-in: no one to record it against", { credit_due: "250.00", customer_id: null }, true, false, false],
    ["an unreadable amount owed counts as nothing", { credit_due: "abc" }, true, false, false],
    ["a cancelled sale still owing", { status: "CANCELLED", credit_due: "10" }, false, true, true],
    ["a sales return", { bill_type: "SALES_RETURN", credit_due: "10" }, false, false, false],
  ];
  it.each(cases)("%s", (_, over, live, pay, cancelled) => {
    const s = billActionState({ ...sale, ...over });
    expect([s.liveSale, s.canRecordPayment, s.cancelled]).toEqual([live, pay, cancelled]);
  });

  it("knows cash on delivery", () => {
    expect(billActionState({ ...sale, payment_mode: "COD" }).cod).toBe(true);
  });
});

describe("paymentAddress", () => {
  it("carries the customer, the amount owed and the bill number, escaped", () => {
    expect(paymentAddress({ customer_id: "c 1", credit_due: "1200.50", bill_no: "INV/2026-27/00042" })).toBe(
      "/accounting/receipts?customer=c%201&amount=1200.50&ref=INV%2F2026-27%2F00042",
    );
  });
});

describe("receiptPrinter", () => {
  it.each([
    ["none set up", undefined, false],
    ["only a backup printer", [{ document_type: "SALES_INVOICE", printer_role: "BACKUP" }], false],
    ["a primary printer for another document", [{ document_type: "PURCHASE_ORDER", printer_role: "PRIMARY" }], false],
    ["the primary printer for sale invoices", [{ document_type: "SALES_INVOICE", printer_role: "PRIMARY" }], true],
  ])("%s", (_, configs, ready) => {
    const r = receiptPrinter(configs);
    expect(r.ready).toBe(ready);
    expect(r.hint).toMatch(ready ? /^Print to the configured/ : /^No receipt printer configured yet/);
  });
});
