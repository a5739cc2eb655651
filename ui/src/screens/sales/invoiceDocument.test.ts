import { describe, expect, it } from "vitest";
import type { Bill, Branch, Customer, Doctor } from "../../api/types";
import particulars from "../../../../tests/fixtures/invoice_particulars.json";
import { againstText, creditNoteMoney, gstStateName, invoiceDocument, prescriberText, rupeesInWords } from "./invoiceDocument";

// The cases the backend's invoice document answers too (tests/invoice_pdf_test.cpp).
const shared = particulars as unknown as { rupees_in_words: [string, string][]; state_names: [string, string | null][] };

describe("particulars shared with the invoice PDF", () => {
  it.each(shared.rupees_in_words)("%j in words", (amount, words) => {
    expect(rupeesInWords(amount)).toBe(words);
  });
  it.each(shared.state_names)("state %j", (code, name) => {
    expect(gstStateName(code)).toBe(name);
  });
});

const store = {
  name: "Sharma Medicals",
  address: "12 MG Road, Pune",
  phone: "020 2345678",
  gstin: "27ABCDE1234F1Z5",
  state_code: null,
  drug_license_no: "MH-PZ-123456",
} as Branch;

const bill = (extra: Partial<Bill> = {}): Bill =>
  ({
    id: "b1",
    bill_no: "INV-26-27-00001",
    bill_date: "2026-04-10",
    bill_type: "SALE",
    status: "POSTED",
    is_inter_state: false,
    customer_id: null,
    customer_name_snapshot: null,
    customer_phone_snapshot: null,
    doctor_id: null,
    doctor_name: null,
    grand_total: "120000",
    lines: [
      { id: "l1", line_no: 1, product_id: "p1", product_name: "Paracetamol 650", schedule: null, hsn_code: "3004" },
      { id: "l2", line_no: 2, product_id: "p2", product_name: "", schedule: "H", hsn_code: null },
      { id: "l3", line_no: 3, product_id: "p1", product_name: "Paracetamol 650", schedule: null, hsn_code: "3004" },
      { id: "l4", line_no: 4, product_id: "p3", product_name: "Cotton", schedule: null, hsn_code: " " },
    ],
    ...extra,
  }) as unknown as Bill;

const customer = { id: "c1", name: "Asha Traders", address: "4 Residency Road, Bengaluru", gstin: "29AAACA1111A1Z1", state_code: " " } as Customer;

describe("the invoice document", () => {
  it("a B2B bill to another state: the buyer's particulars, its state from the GSTIN, supply in the buyer's state", () => {
    const doc = invoiceDocument({
      bill: bill({ is_inter_state: true, customer_id: "c1", customer_name_snapshot: "Asha Traders" }),
      store,
      customer,
    });
    expect(doc.supplier).toEqual({
      name: "Sharma Medicals",
      address: "12 MG Road, Pune",
      phone: "020 2345678",
      gstin: "27ABCDE1234F1Z5",
      state: "Maharashtra (27)",
      drugLicenseNo: "MH-PZ-123456",
    });
    expect(doc.buyerOnRecord).toBe(true);
    expect(doc.buyer).toMatchObject({ name: "Asha Traders", address: "4 Residency Road, Bengaluru", gstin: "29AAACA1111A1Z1", state: "Karnataka (29)" });
    expect(doc.placeOfSupply).toBe("Karnataka (29)");
    expect(doc.amountInWords).toBe("Rupees One Lakh Twenty Thousand Only");
    expect(doc.lines.map((l) => [l.description, l.hsn, l.schedule])).toEqual([
      ["Paracetamol 650", "3004", null],
      ["Item", "", "H"],
      ["Paracetamol 650", "3004", null],
      ["Cotton", "", null],
    ]);
  });

  it("a walk-in bill within the state: no buyer particulars, supply in the store's state, no mark", () => {
    const doc = invoiceDocument({ bill: bill({ customer_phone_snapshot: "  " }), store: { ...store, state_code: "27" } });
    expect(doc.buyer).toEqual({ name: "Walk-in", address: null, phone: null, gstin: null, state: null, drugLicenseNo: null });
    expect(doc.buyerOnRecord).toBe(false);
    expect(doc.placeOfSupply).toBe("Maharashtra (27)");
    expect(doc.mark).toBeNull();
  });

  it("a customer who has not loaded yet gives no buyer particulars rather than wrong ones", () => {
    const doc = invoiceDocument({ bill: bill({ is_inter_state: true, customer_id: "c1", customer_name_snapshot: "Asha" }), store });
    expect(doc.buyerOnRecord).toBe(false);
    expect(doc.placeOfSupply).toBeNull();
  });

  it.each([
    ["SALE", "CANCELLED", "TAX INVOICE", "CANCELLED"],
    ["RETURN", "POSTED", "CREDIT NOTE", null],
    ["RETURN", "CANCELLED", "CREDIT NOTE", "CANCELLED"],
    ["SALE", "POSTED", "TAX INVOICE", null],
  ])("a %s bill %s is headed %j and marked %j", (bill_type, status, title, mark) => {
    const doc = invoiceDocument({ bill: bill({ bill_type, status }) });
    expect([doc.title, doc.mark]).toEqual([title, mark]);
    expect(doc.creditNote === null).toBe(bill_type === "SALE");
  });

  it("a prescription: the doctor with his registration number, the patient's address; the store's name falls back", () => {
    const doctor = { id: "d1", name: "Dr. Rao", registration_no: "MMC-55123" } as Doctor;
    const doc = invoiceDocument({
      bill: bill({ doctor_id: "d1", doctor_name: "Dr. Rao", prescription_no: "RX-9", patient_address: "Nashik" }),
      doctor,
    });
    expect(prescriberText(doc)).toBe("Dr. Rao (Reg. no. MMC-55123)");
    expect(doc.prescriptionNo).toBe("RX-9");
    expect(doc.patientAddress).toBe("Nashik");
    expect(doc.supplier.name).toBe("Medical Store");
    expect(prescriberText(invoiceDocument({ bill: bill({ doctor_name: "Dr. Iyer" }) }))).toBe("Dr. Iyer");
  });
});

describe("a sales return as a credit note", () => {
  const notes = (o: object) => JSON.stringify({ lines: [], original_bill_id: "s1", original_bill_no: "INV/26-27/00042", user_note: null, ...o });
  const sale = { id: "s1", bill_no: "INV/26-27/00042", bill_date: "2026-04-01" } as unknown as Bill;

  it.each([
    // notes, payment mode, what the sheet says of the money
    [{ original_bill_date: "2026-04-01", credited: "0.00", refunded: "3520.00" }, "CASH", ["Refunded to the customer: ₹3,520.00 (CASH)"]],
    [{ original_bill_date: "2026-04-01", credited: "3520.00", refunded: "0.00" }, "CREDIT", ["Credited to the customer's account: ₹3,520.00"]],
    // A credit sale partly paid: some off the outstanding, the rest paid back in cash.
    [
      { original_bill_date: "2026-04-01", credited: "1000.00", refunded: "2520.00" },
      "CREDIT",
      ["Refunded to the customer: ₹2,520.00 (CASH)", "Credited to the customer's account: ₹1,000.00"],
    ],
    // Returns noted before the money was: by the mode.
    [{}, "UPI", ["Refunded to the customer: ₹3,520.00 (UPI)"]],
    [{}, "CREDIT", ["Credited to the customer's account: ₹3,520.00"]],
  ])("notes %j on a %s return", (extra, payment_mode, money) => {
    const doc = invoiceDocument({ bill: bill({ bill_type: "RETURN", payment_mode, grand_total: "3520", notes: notes(extra) }), originalBill: sale });
    expect(doc.creditNote && creditNoteMoney(doc.creditNote)).toEqual(money);
    expect(doc.creditNote && againstText(doc.creditNote)).toBe("Against invoice INV/26-27/00042 dated 2026-04-01");
    expect(money.join(" ")).not.toMatch(/Received/);
  });

  it("cites the sale bill's date from the sale itself when the notes lack it, and nothing when the notes name no sale", () => {
    const noDate = bill({ bill_type: "RETURN", notes: notes({}) });
    expect(againstText(invoiceDocument({ bill: noDate }).creditNote!)).toBe("Against invoice INV/26-27/00042");
    expect(againstText(invoiceDocument({ bill: noDate, originalBill: { ...sale, id: "other" } }).creditNote!)).toBe("Against invoice INV/26-27/00042");
    for (const bad of [null, "not json", "[1]", JSON.stringify({ user_note: "x" })])
      expect(againstText(invoiceDocument({ bill: bill({ bill_type: "RETURN", notes: bad }) }).creditNote!)).toBeNull();
  });
});
