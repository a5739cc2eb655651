import { customers, payments, receipts, suppliers } from "../../api/client";
import { fromPayment, fromReceipt } from "./partyVouchers";
import { partyVoucherSchema, type PartyVoucherValues } from "./voucherForms";

// What sets receipts and payments apart: their words, their party, and the
// calls that list, post and cancel them.

export const KINDS = {
  receipt: {
    party: "customer" as const,
    Party: "Customer",
    title: "Receipts",
    subtitle: "Record customer payments received outside the bill (cash, UPI, bank transfer, cheque).",
    ledger: ["📒 Customer ledger", "/reports/customer-ledger"] as const,
    newLabel: "+ New receipt",
    card: "Recent receipts",
    noLabel: "Receipt no.",
    mailTip: "Email receipt confirmation to customer",
    emptyIcon: "🧾",
    emptyTitle: "No receipts yet",
    emptyText: "Record cash, UPI or bank transfers received from customers against credit bills or as advance.",
    formTitle: "New receipt",
    formText: "Record a customer payment. Posts a CREDIT to the customer ledger and a DEBIT to cash/bank.",
    save: "Save receipt",
    schema: partyVoucherSchema("Select a customer"),
    noun: "Receipt",
    cancelQuestion: (no: string) => `Cancel receipt ${no}? This will reverse the customer credit and cash entries.`,
    listKey: ["accounting", "receipts"],
    // The hub's "Outstanding" card reads the ageing under a key of its own.
    invalidates: [["accounting", "receipts"], ["ledger"], ["dash"], ["reports", "aging"], ["reports", "aging-summary"], ["financials"]],
    list: () => receipts.list({ limit: 100 }).then((rows) => rows.map(fromReceipt)),
    create: (v: PartyVoucherValues) =>
      receipts
        .create({ receipt_date: v.date, customer_id: v.partyId, amount: v.amount, payment_mode: v.mode, payment_ref: v.ref, notes: v.notes })
        .then((r) => ({ no: r.receipt_no, amount: r.amount })),
    cancel: (id: string) => receipts.cancel(id).then(() => undefined),
    getParty: (id: string) => customers.get(id),
  },
  payment: {
    party: "supplier" as const,
    Party: "Supplier",
    title: "Payments",
    subtitle: "Record payments made to suppliers outside the GRN (cash, UPI, bank transfer, cheque).",
    ledger: ["📒 Supplier ledger", "/reports/supplier-ledger"] as const,
    newLabel: "+ New payment",
    card: "Recent payments",
    noLabel: "Payment no.",
    mailTip: "Email payment confirmation to supplier",
    emptyIcon: "💸",
    emptyTitle: "No payments yet",
    emptyText: "Record cash, UPI or bank transfers paid to suppliers against GRNs or as advance.",
    formTitle: "New payment",
    formText: "Record a payment to a supplier. Posts a DEBIT to the supplier ledger and a CREDIT to cash/bank.",
    save: "Save payment",
    schema: partyVoucherSchema("Select a supplier"),
    noun: "Payment",
    cancelQuestion: (no: string) => `Cancel payment ${no}? This will reverse the supplier debit and cash entries.`,
    listKey: ["accounting", "payments"],
    invalidates: [["accounting", "payments"], ["ledger"], ["dash"], ["financials"]],
    list: () => payments.list({ limit: 100 }).then((rows) => rows.map(fromPayment)),
    create: (v: PartyVoucherValues) =>
      payments
        .create({ payment_date: v.date, supplier_id: v.partyId, amount: v.amount, payment_mode: v.mode, payment_ref: v.ref, notes: v.notes })
        .then((p) => ({ no: p.payment_no, amount: p.amount })),
    cancel: (id: string) => payments.cancel(id).then(() => undefined),
    getParty: (id: string) => suppliers.get(id),
  },
};

export type VoucherKind = (typeof KINDS)[keyof typeof KINDS];
