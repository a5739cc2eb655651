import { useMemo, useState } from "react";
import { reports } from "../../../api/client";
import { families } from "../../../api/keys";
import type { CustomerAgingRow, SupplierAgingRow } from "../../../api/types";
import { BulkEmailButton } from "../../../components/BulkEmailButton";
import { BulkWhatsAppButton } from "../../../components/BulkWhatsAppButton";
import { ComposeEmailDialog, type MailPrefill } from "../../../components/mail/ComposeEmailDialog";
import type { DataColumn } from "../../../components/ui";
import { AgingPage } from "./AgingPage";
import { duesChatText, duesEmail, duesWhatsApp, payableEmail } from "./outreach";
import { ChatLink, EmailRowButton } from "./outreachParts";

// The pages that reach out to people: customer dues, supplier payables and
// refill reminders, each row with its own message and the page in bulk.

export { RefillRemindersPage } from "./RefillRemindersPage";

const customerRow = {
  key: (r: CustomerAgingRow) => r.customer_id,
  name: (r: CustomerAgingRow) => r.customer_name,
  phone: (r: CustomerAgingRow) => r.customer_phone,
  documents: (r: CustomerAgingRow) => r.bills_with_due,
};
const supplierRow = {
  key: (r: SupplierAgingRow) => r.supplier_id,
  name: (r: SupplierAgingRow) => r.supplier_name,
  phone: (r: SupplierAgingRow) => r.supplier_phone,
  documents: (r: SupplierAgingRow) => r.grns_with_due,
};
export function CustomerAgingPage() {
  const [mail, setMail] = useState<MailPrefill | null>(null);
  const notify = useMemo<DataColumn<CustomerAgingRow>[]>(
    () => [
      {
        id: "notify",
        header: "Notify",
        sortable: false,
        cell: (r) => (
          <span className="flex items-center gap-2">
            <ChatLink phone={r.customer_phone} text={duesChatText(r)} />
            <EmailRowButton title="Email this customer a dues reminder" onClick={() => setMail(duesEmail(r))} />
          </span>
        ),
      },
    ],
    [],
  );
  return (
    <AgingPage
      title="Customer aging"
      subtitle="Outstanding balances bucketed by bill age. Worked out live from the unpaid part of each bill."
      query={{ queryKey: families.aging, queryFn: reports.customerAging }}
      party="Customer"
      documents="Bills"
      row={customerRow}
      totalTile="Total due"
      extraColumns={notify}
      actions={(rows) => (
        <>
          <BulkEmailButton items={rows.map(duesEmail)} noun="customers" />
          <BulkWhatsAppButton items={rows.map(duesWhatsApp)} templateName="dues_reminder" language="en" noun="customers" />
        </>
      )}
      csv={{ fileStem: "customer-aging", total: "Total outstanding", documents: "Bills with due" }}
      listLabel="Customers with dues"
      empty={{
        title: "No outstanding balances",
        description: "All customer ledgers are settled. Credit sales will appear here as they're created.",
      }}
    >
      {mail && <ComposeEmailDialog open prefill={mail} onClose={() => setMail(null)} />}
    </AgingPage>
  );
}

export function SupplierAgingPage() {
  return (
    <AgingPage
      title="Supplier Aging"
      subtitle="Payables aging — what we owe each supplier, bucketed by GRN due-date age. Mirrors customer aging."
      query={{ queryKey: ["reports", "supplier-aging"], queryFn: reports.supplierAging }}
      party="Supplier"
      documents="GRNs"
      row={supplierRow}
      totalTile="Total payable"
      actions={(rows) => <BulkEmailButton items={rows.map(payableEmail)} noun="suppliers" />}
      csv={{ fileStem: "supplier-aging", total: "Total payable", documents: "GRNs with due" }}
      listLabel="Suppliers we owe"
      empty={{
        title: "No outstanding supplier dues",
        description: "All GRNs are settled. New GRNs with payment terms will surface here as their due dates approach.",
      }}
    />
  );
}
