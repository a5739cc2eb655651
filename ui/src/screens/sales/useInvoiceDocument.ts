import { useQuery } from "@tanstack/react-query";
import { bills, customers, doctors } from "../../api/client";
import type { Bill, Branch } from "../../api/types";
import { creditNote, invoiceDocument, type InvoiceDocument } from "./invoiceDocument";

/**
 * The bill's tax invoice from what the invoice PDF reads too: the bill, the
 * store, the customer on record and the doctor; each line brings its
 * product's HSN code with the bill; a return made before its notes kept the
 * sale's date reads it from the sale bill.
 * Lookups that have not answered (or failed) leave their particulars out.
 */
export function useInvoiceDocument(bill: Bill, store?: Branch): InvoiceDocument {
  const customer = useQuery({
    queryKey: ["masters", "customers", "one", bill.customer_id],
    queryFn: () => customers.get(bill.customer_id!),
    enabled: !!bill.customer_id,
    staleTime: 5 * 60_000,
  });
  const doctor = useQuery({
    queryKey: ["masters", "doctors", "one", bill.doctor_id],
    queryFn: () => doctors.get(bill.doctor_id!),
    enabled: !!bill.doctor_id,
    staleTime: 5 * 60_000,
  });
  const note = bill.bill_type === "RETURN" ? creditNote(bill) : null;
  const saleId = note && note.originalBillNo && !note.originalBillDate ? note.originalBillId : null;
  const original = useQuery({
    queryKey: ["bill", saleId],
    queryFn: () => bills.get(saleId!),
    enabled: !!saleId,
    staleTime: 5 * 60_000,
  });
  return invoiceDocument({ bill, store, customer: customer.data, doctor: doctor.data, originalBill: original.data });
}
