import { useQueries, useQuery } from "@tanstack/react-query";
import { customers, doctors, products } from "../../api/client";
import type { Bill, Branch } from "../../api/types";
import { invoiceDocument, type InvoiceDocument } from "./invoiceDocument";

/**
 * The bill's tax invoice from what the invoice PDF reads too: the bill, the
 * store, the customer on record, the doctor and the products' HSN codes.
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
  const ids = [...new Set(bill.lines.map((l) => l.product_id))];
  const found = useQueries({
    queries: ids.map((id) => ({
      queryKey: ["masters", "products", "one", id],
      queryFn: () => products.get(id),
      staleTime: 5 * 60_000,
    })),
  });
  const hsn: Record<string, string | null> = {};
  ids.forEach((id, i) => {
    hsn[id] = found[i]?.data?.hsn_code ?? null;
  });
  return invoiceDocument({ bill, store, customer: customer.data, doctor: doctor.data, hsn });
}
