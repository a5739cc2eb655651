import { useMemo, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { commands } from "../../../api/client";
import type { RefillReminder } from "../../../api/types";
import { BulkEmailButton } from "../../../components/BulkEmailButton";
import { BulkWhatsAppButton } from "../../../components/BulkWhatsAppButton";
import { ComposeEmailDialog, type MailPrefill } from "../../../components/mail/ComposeEmailDialog";
import { Badge, SelectField, type DataColumn } from "../../../components/ui";
import { todayText } from "../../../lib/dates";
import { num, ReportPage, ReportTable } from "../registers/ReportPage";
import { ExportButton } from "../statements/kit";
import { refillChatText, refillCounts, refillEmail, refillStatus, refillWhatsApp } from "./outreach";
import { LOOKAHEADS, refillCsv, refillEmptyText } from "./outreachCsv";
import { ChatLink, EmailRowButton } from "./outreachParts";

/** Customers due for a refill of a chronic medicine within the look-ahead chosen, each with its reminder. */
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
            csv={rows.length ? () => ({ fileName: `refill-reminders-${todayText()}.csv`, rows: refillCsv(rows) }) : null}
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
          refillEmptyText(days),
        ]}
      />
      {mail && <ComposeEmailDialog open prefill={mail} onClose={() => setMail(null)} />}
    </ReportPage>
  );
}
