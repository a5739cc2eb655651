import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import { commands, reports } from "../../../api/client";
import { families } from "../../../api/keys";
import type { CustomerAgingRow, RefillReminder, SupplierAgingRow } from "../../../api/types";
import { BulkEmailButton } from "../../../components/BulkEmailButton";
import { BulkWhatsAppButton } from "../../../components/BulkWhatsAppButton";
import { ComposeEmailDialog, type MailPrefill } from "../../../components/mail/ComposeEmailDialog";
import { Badge, Button, Card, DataTable, EmptyState, SelectField, StatCard, type DataColumn } from "../../../components/ui";
import type { Dec } from "../../../lib/decimal";
import { todayText } from "../../../lib/dates";
import { formatRupees, showRupees } from "../../../lib/money";
import { openExternal } from "../../../lib/platform";
import { whatsAppChatLink } from "../../../lib/whatsapp";
import { flat, num, ReportPage, ReportTable } from "../registers/ReportPage";
import { ExportButton } from "../statements/kit";
import {
  agingSums,
  BUCKETS,
  bucketCell,
  duesChatText,
  duesEmail,
  duesWhatsApp,
  payableEmail,
  refillChatText,
  refillCounts,
  refillEmail,
  refillStatus,
  refillWhatsApp,
} from "./outreach";

// The pages that reach out to people: customer dues, supplier payables and
// refill reminders, each row with its own message and the page in bulk.

const BUCKET_HEADERS = ["0-30 days", "31-60 days", "61-90 days", "90+ days"];

/** The list, a Tab stop focused on open so the rows' links follow by Tab. */
function ListRegion({ label, children }: { label: string; children: ReactNode }) {
  const ref = useRef<HTMLElement>(null);
  useEffect(() => ref.current?.focus(), []);
  return (
    <section ref={ref} tabIndex={0} aria-label={label} className="rounded-b-xl focus:outline-none focus-visible:ring-2 focus-visible:ring-blue-500">
      {children}
    </section>
  );
}

function ChatLink({ phone, text }: { phone: string | null; text: string }) {
  const href = whatsAppChatLink(phone, text);
  if (!href) return null;
  return (
    <a href={href} onClick={(e) => openExternal(href, e)} className="text-sm font-medium text-emerald-700 hover:underline">
      💬 WA
    </a>
  );
}

function EmailRowButton({ title, onClick }: { title: string; onClick: () => void }) {
  return (
    <Button size="sm" variant="ghost" title={title} onClick={onClick}>
      📧 Email
    </Button>
  );
}

/** The bucket columns: each amount above zero, else "—"; the 90+ amounts in red, an empty bucket's dash not. */
const bucketColumns = <R extends CustomerAgingRow | SupplierAgingRow>(): DataColumn<R>[] =>
  BUCKETS.map((b) => ({
    id: b.key,
    header: b.column,
    ...num,
    cell: (r: R) => {
      const v = bucketCell(r[b.key]);
      if (v === null) return "—";
      return b.key === "bucket_90_plus" ? <span className="text-red-700">{showRupees(v)}</span> : showRupees(v);
    },
  }));

type AgingRow = CustomerAgingRow | SupplierAgingRow;

/** What sets the customer and supplier ageing pages apart: their words, their row's fields and their actions. */
interface AgingPageProps<R extends AgingRow> {
  title: string;
  subtitle: string;
  query: { queryKey: readonly unknown[]; queryFn: () => Promise<R[]> };
  /** The party column's header ("Customer") and the documents column's ("Bills"). */
  party: string;
  documents: string;
  row: { key: (r: R) => string; name: (r: R) => string; phone: (r: R) => string | null; documents: (r: R) => number };
  /**
   * The first tile's label, and the space between the rupee sign and the
   * tiles' digits: each page keeps its own form ("₹370.00" for dues,
   * "₹ 370.00" for payables).
   */
  totalTile: string;
  tileGap: "" | " ";
  /** Columns after the documents column (the customer page's "Notify"). */
  extraColumns?: DataColumn<R>[];
  actions: (rows: R[]) => ReactNode;
  csv: { fileStem: string; header: string[] };
  listLabel: string;
  empty: { title: string; description: string };
  children?: ReactNode;
}

/** An ageing page: the bucket tiles, the parties with their buckets, bulk actions and the CSV. */
function AgingPage<R extends AgingRow>(p: AgingPageProps<R>) {
  const q = useQuery({ queryKey: p.query.queryKey, queryFn: p.query.queryFn });
  const rows = q.data ?? [];
  const { row, party, documents, extraColumns } = p;
  const columns = useMemo<DataColumn<R>[]>(
    () => [
      { id: "party", header: party, value: row.name, cell: row.name },
      { id: "phone", header: "Phone", value: row.phone, cell: (r) => row.phone(r) || "—" },
      ...bucketColumns<R>(),
      { id: "total_outstanding", header: "Total", ...num, cell: (r) => <b>{formatRupees(r.total_outstanding)}</b> },
      { id: "documents", header: documents, ...num, value: row.documents, cell: row.documents },
      ...(extraColumns ?? []),
    ],
    [row, party, documents, extraColumns],
  );
  const sums = agingSums(rows);
  const tile = (d: Dec) => formatRupees(d.toFixed(2), p.tileGap);
  return (
    <ReportPage
      title={p.title}
      subtitle={p.subtitle}
      actions={
        <>
          {p.actions(rows)}
          <ExportButton
            csv={
              rows.length
                ? () => ({
                    fileName: `${p.csv.fileStem}-${todayText()}.csv`,
                    rows: [
                      p.csv.header,
                      ...rows.map((r) => [
                        row.name(r), row.phone(r), r.bucket_0_30, r.bucket_31_60, r.bucket_61_90, r.bucket_90_plus,
                        r.total_outstanding, row.documents(r),
                      ]),
                    ],
                  })
                : null
            }
          />
        </>
      }
    >
      <div className="mb-4 grid gap-4 md:grid-cols-5">
        <StatCard label={p.totalTile} value={tile(sums[0])} accent="red" />
        {BUCKET_HEADERS.map((l, i) => (
          <StatCard key={l} label={l} value={tile(sums[i + 1])} accent={i === 3 ? "red" : undefined} />
        ))}
      </div>
      <Card>
        <ListRegion label={p.listLabel}>
          <DataTable
            className={flat}
            data={rows}
            columns={columns}
            isLoading={q.isLoading}
            isError={q.isError}
            rowKey={row.key}
            emptyState={<EmptyState size="sm" icon="✅" title={p.empty.title} description={p.empty.description} />}
          />
        </ListRegion>
      </Card>
      {p.children}
    </ReportPage>
  );
}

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
      tileGap=""
      extraColumns={notify}
      actions={(rows) => (
        <>
          <BulkEmailButton items={rows.map(duesEmail)} noun="customers" />
          <BulkWhatsAppButton items={rows.map(duesWhatsApp)} templateName="dues_reminder" language="en" noun="customers" />
        </>
      )}
      csv={{ fileStem: "customer-aging", header: ["Customer", "Phone", ...BUCKET_HEADERS, "Total outstanding", "Bills with due"] }}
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
      tileGap=" "
      actions={(rows) => <BulkEmailButton items={rows.map(payableEmail)} noun="suppliers" />}
      csv={{ fileStem: "supplier-aging", header: ["Supplier", "Phone", ...BUCKET_HEADERS, "Total payable", "GRNs with due"] }}
      listLabel="Suppliers we owe"
      empty={{
        title: "No outstanding supplier dues",
        description: "All GRNs are settled. New GRNs with payment terms will surface here as their due dates approach.",
      }}
    />
  );
}

const LOOKAHEADS: [number, string][] = [
  [0, "Only overdue"],
  [3, "+3 days"],
  [7, "+7 days"],
  [14, "+14 days"],
  [30, "+30 days"],
];

export function RefillRemindersPage() {
  const [days, setDays] = useState(7);
  const q = useQuery({ queryKey: ["reports", "refills", days], queryFn: () => commands.reportRefillReminders({ lookahead_days: days }) });
  const rows = q.data ?? [];
  const [mail, setMail] = useState<MailPrefill | null>(null);
  const counts = refillCounts(rows);
  const columns = useMemo<DataColumn<RefillReminder>[]>(
    () => [
      { id: "customer_name", header: "Customer" },
      { id: "customer_phone", header: "Phone", cell: (r) => r.customer_phone || "—" },
      { id: "product_name", header: "Product" },
      { id: "last_sale_date", header: "Last sold" },
      { id: "last_pack_qty", header: "Qty", ...num },
      { id: "due_date", header: "Due" },
      {
        id: "days_overdue",
        header: "Status",
        cell: (r) => {
          const st = refillStatus(r.days_overdue);
          return <Badge tone={st.tone}>{st.badge}</Badge>;
        },
      },
      {
        id: "notify",
        header: "Notify",
        sortable: false,
        cell: (r) => (
          <span className="flex items-center gap-2">
            <ChatLink phone={r.customer_phone} text={refillChatText(r)} />
            <EmailRowButton title="Email this refill reminder" onClick={() => setMail(refillEmail(r))} />
          </span>
        ),
      },
    ],
    [],
  );
  return (
    <ReportPage
      title="Refill Reminders"
      subtitle="Customers who bought a chronic medicine and are due for a refill. Mark products as chronic in Masters → Products."
      beside={
        <>
          <SelectField
            label="Lookahead"
            autoFocus
            className="w-40"
            options={LOOKAHEADS.map(([v, l]) => ({ value: String(v), label: l }))}
            value={String(days)}
            onChange={(e) => setDays(Number(e.target.value))}
          />
          <Badge tone="red">{counts.overdue} overdue</Badge>
          <Badge tone="amber">{counts.today} due today</Badge>
          <Badge tone="blue">{counts.upcoming} upcoming</Badge>
        </>
      }
      actions={
        <>
          <BulkEmailButton items={rows.map(refillEmail)} noun="customers" />
          <BulkWhatsAppButton items={rows.map(refillWhatsApp)} templateName="refill_reminder" language="en" noun="customers" />
          <ExportButton
            csv={
              rows.length
                ? () => ({
                    fileName: `refill-reminders-${todayText()}.csv`,
                    rows: [
                      ["Customer", "Phone", "Product", "Last sale", "Last qty", "Refill cycle (days)", "Due date", "Days overdue"],
                      ...rows.map((r) => [
                        r.customer_name, r.customer_phone, r.product_name, r.last_sale_date, r.last_pack_qty, r.refill_days,
                        r.due_date, r.days_overdue,
                      ]),
                    ],
                  })
                : null
            }
          />
        </>
      }
    >
      <ReportTable
        title={`${rows.length} customer-product pairs`}
        data={rows}
        columns={columns}
        query={q}
        rowKey={(r) => `${r.customer_id}:${r.product_id}`}
        empty={[
          "✅",
          "No refill reminders due",
          days === 0
            ? "No chronic-medicine customer is overdue. Mark products as chronic to enable this report."
            : "No customer is due in the selected window. Try widening the lookahead.",
        ]}
      />
      {mail && <ComposeEmailDialog open prefill={mail} onClose={() => setMail(null)} />}
    </ReportPage>
  );
}
