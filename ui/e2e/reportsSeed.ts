// The store the report and accounting tests read: masters, one purchase,
// two months of bills (cash, credit, a registered buyer, Schedule H and a
// narcotic), a return, a cancelled bill and receipts, all made through the
// commands the screens themselves call.

import { callOk, TEST_STORE, type Server } from "./harness";

type Row = Record<string, unknown> & { id: string };

export interface ReportsStore {
  supplier: Row;
  customers: { ravi: Row; meena: Row; traders: Row };
  products: { pcm: Row; azee: Row; codeine: Row };
  doctor: Row;
  /** Bills in date order; the credit bills' ids by customer. */
  bills: Row[];
  creditBill: Row;
  b2bBill: Row;
  cancelledBill: Row;
  returnBillNo: string;
  receiptNo: string;
}

/** A local calendar date n days before today, as "YYYY-MM-DD". */
export function daysAgo(n: number, now = new Date()): string {
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() - n);
  const p = (x: number) => String(x).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

export const product = (name: string, extra: Record<string, unknown> = {}) => ({
  input: {
    name, generic_name: null, manufacturer: "Acme Pharma", hsn_code: "3004", gst_rate: "12", schedule: null,
    is_narcotic: false, is_refrigerated: false, pack_label: "strip of 10", base_unit: "tab", pack_unit: "strip",
    conv_pack_to_base: 10, box_unit: null, conv_box_to_base: null, reorder_level_base: null, default_rack_id: null,
    default_supplier_id: null, barcode: null, is_active: true, notes: null, ...extra,
  },
});

export const customer = (name: string, extra: Record<string, unknown> = {}) => ({
  input: {
    name, phone: null, email: null, address: null, gstin: null, state_code: "27", date_of_birth: null,
    opening_balance: null, credit_limit: null, notes: null, ...extra,
  },
});

type Line = [productId: string, packs: number];

export function bill(
  date: string,
  customerId: string | null,
  lines: Line[],
  mode = "CASH",
  rx: { doctor_id: string; patient: string } | null = null,
) {
  return {
    input: {
      bill_date: date, customer_id: customerId, customer_name: customerId ? null : "Walk-in",
      customer_phone: null, doctor_id: rx?.doctor_id ?? null, prescription_no: rx ? "RX-11" : null,
      prescription_date: rx ? date : null, patient_name: rx?.patient ?? null, patient_address: null,
      payment_mode: mode, payment_received: mode === "CREDIT" ? "0" : null, payment_ref: null, salesman_id: null,
      notes: null,
      lines: lines.map(([product_id, pack_qty]) => ({
        product_id, batch_id: null, pack_qty, pack_rate: null, discount_pct: null, gst_rate: null,
      })),
    },
  };
}

/** Sets the store up (as TEST_STORE, with a GSTIN) and fills it. */
export async function seedReportsStore(server: Server): Promise<ReportsStore> {
  const call = <T = Row>(cmd: string, args: object = {}) => callOk<T>(server, cmd, args);
  await call("complete_setup", { input: { ...TEST_STORE, gstin: "27AAPFU0939F1ZV", address: "14 MG Road, Pune" } });

  const supplier = await call("create_supplier", {
    input: {
      name: "Acme Distributors", gstin: null, state_code: "27", address: null, phone: "9800000001",
      email: "accounts@acme.example", drug_license_no: null, drug_license_expiry: null, opening_balance: null,
      payment_terms_days: 30, notes: null,
    },
  });
  const doctor = await call("create_doctor", {
    input: { name: "Dr. Mehta", registration_no: "MH-4411", hospital_or_clinic: null, phone: null, notes: null },
  });
  const pcm = await call("create_product", product("Paracetamol 500"));
  const azee = await call("create_product", product("Azee 500", { schedule: "H", gst_rate: "5" }));
  const codeine = await call("create_product", product("Codeine Syrup", { schedule: "H1", is_narcotic: true }));
  await call("create_grn", {
    input: {
      supplier_id: supplier.id, supplier_invoice_no: "ACME-1", supplier_invoice_date: daysAgo(70), ref_no: null,
      payment_terms_days: null, notes: null,
      lines: [
        [pcm.id, "PCM1", "20", "30", "12"],
        [azee.id, "AZ1", "60", "100", "5"],
        [codeine.id, "COD1", "40", "80", "12"],
      ].map(([product_id, batch_no, pack_rate, mrp, gst_rate]) => ({
        product_id, batch_no, mfg_date: null, expiry_date: "2029-12-31", pack_qty: 500, free_qty_packs: null,
        pack_rate, mrp, discount_pct: null, gst_rate, po_line_id: null,
      })),
    },
  });

  const ravi = await call("create_customer", customer("Ravi Kumar", { phone: "9876543210", email: "ravi@example.in" }));
  const meena = await call("create_customer", customer("Meena Shah", { phone: "9876500000" }));
  const traders = await call("create_customer", customer("A/B Traders", { gstin: "27AAACB1234C1Z5", email: "ab@example.in" }));

  const rx = { doctor_id: doctor.id, patient: "Sunil Rao" };
  const bills: Row[] = [];
  const make = async (args: ReturnType<typeof bill>) => {
    const made = await call("create_bill", args);
    bills.push(made);
    return made;
  };
  // Two months of sales, oldest first.
  for (const n of [58, 45, 33, 20, 9, 4, 1]) await make(bill(daysAgo(n), null, [[pcm.id, 2]]));
  const creditBill = await make(bill(daysAgo(40), ravi.id, [[pcm.id, 5], [azee.id, 1]], "CREDIT", rx));
  await make(bill(daysAgo(12), meena.id, [[pcm.id, 3]], "CREDIT"));
  const b2bBill = await make(bill(daysAgo(6), traders.id, [[pcm.id, 10]], "CREDIT"));
  await make(bill(daysAgo(3), null, [[azee.id, 2]], "UPI", rx));
  await make(bill(daysAgo(2), null, [[codeine.id, 1]], "CASH", rx));
  const returned = await make(bill(daysAgo(5), null, [[pcm.id, 4]]));
  const cancelledBill = await make(bill(daysAgo(0), null, [[pcm.id, 1]]));
  await make(bill(daysAgo(0), null, [[azee.id, 1]], "CASH", rx));
  await call("cancel_bill", { id: cancelledBill.id });
  const full = await call<Row & { lines: Row[] }>("get_bill", { id: returned.id });
  const ret = await call<{ bill_no: string }>("create_sales_return", {
    input: { original_bill_id: returned.id, lines: [{ original_line_id: full.lines[0].id, return_pack_qty: 1 }], notes: null },
  });
  const receipt = await call<{ receipt_no: string }>("create_receipt", {
    input: { receipt_date: daysAgo(10), customer_id: ravi.id, amount: "50", payment_mode: "CASH", payment_ref: null, notes: null },
  });
  return {
    supplier, customers: { ravi, meena, traders }, products: { pcm, azee, codeine }, doctor, bills, creditBill, b2bBill,
    cancelledBill, returnBillNo: ret.bill_no, receiptNo: receipt.receipt_no,
  };
}
