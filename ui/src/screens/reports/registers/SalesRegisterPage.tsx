import { useMemo, useState } from "react";
import { useNavigate } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { reports } from "../../../api/client";
import type { SalesRegisterRow } from "../../../api/types";
import { Button, DataTable, type DataColumn } from "../../../components/ui";
import { ComposeEmailDialog } from "../../../components/mail/ComposeEmailDialog";
import { readDecimal } from "../../../lib/decimal";
import { todayText } from "../../../lib/dates";
import { ExportButton } from "../statements/kit";
import { formatRupees, showRupees } from "../../../lib/money";
import { money, num, ReportPage, useRange } from "./ReportPage";
import { salesRegisterCsv, salesRegisterEmail } from "./registers";

const due = (t: string) => (readDecimal(t).greaterThan(0) ? showRupees(t) : "");

/** Every bill of the period with its GST split, payment mode and credit due; a row opens its bill. */
export function SalesRegisterPage() {
  const navigate = useNavigate();
  const [range, setRange] = useRange(() => ({ from_date: todayText(), to_date: todayText() }));
  const [mail, setMail] = useState(false);
  const q = useQuery({ queryKey: ["reports", "sales", range], queryFn: () => reports.salesRegister(range) });
  const reg = q.data;
  const has = !!reg && reg.rows.length > 0;
  const columns = useMemo<DataColumn<SalesRegisterRow>[]>(
    () => [
      { id: "bill_date", header: "Date" },
      { id: "bill_no", header: "Bill no.", cell: (r) => <span className="font-mono">{r.bill_no}</span> },
      { id: "customer_name", header: "Customer", cell: (r) => r.customer_name ?? "Walk-in" },
      { id: "payment_mode", header: "Mode" },
      { id: "taxable_amount", header: "Taxable", ...money((r: SalesRegisterRow) => r.taxable_amount) },
      { id: "cgst_amount", header: "CGST", ...money((r: SalesRegisterRow) => r.cgst_amount) },
      { id: "sgst_amount", header: "SGST", ...money((r: SalesRegisterRow) => r.sgst_amount) },
      { id: "igst_amount", header: "IGST", ...money((r: SalesRegisterRow) => r.igst_amount) },
      { id: "grand_total", header: "Total", ...num, cell: (r) => formatRupees(r.grand_total) },
      { id: "credit_due", header: "Due", ...num, cell: (r) => due(r.credit_due) },
    ],
    [],
  );
  const t = reg?.totals;
  return (
    <ReportPage
      title="Sales register"
      subtitle="Bill-by-bill list with GST split, payment mode, and credit due."
      range={range}
      onRange={setRange}
      actions={
        <>
          <Button variant="secondary" disabled={!has} onClick={() => setMail(true)}>
            📧 Email summary
          </Button>
          <ExportButton csv={has ? () => salesRegisterCsv(reg, range) : null} />
        </>
      }
    >
      <DataTable
        data={reg?.rows ?? []}
        columns={columns}
        isLoading={q.isLoading}
        isError={q.isError}
        rowKey={(r) => r.bill_id}
        onRowClick={(r) => void navigate(`/sales/${r.bill_id}`)}
        focusableRows
        emptyState="No bills in this date range."
        footer={
          t && (
            <tr>
              <td colSpan={4} className="px-3 py-2">
                Totals · {t.bill_count} bills
              </td>
              {[...[t.taxable_amount, t.cgst_amount, t.sgst_amount, t.igst_amount].map(showRupees), formatRupees(t.grand_total), due(t.credit_due)].map((v, i) => (
                <td key={i} className="px-3 py-2 text-right font-mono">
                  {v}
                </td>
              ))}
            </tr>
          )
        }
      />
      {mail && reg && <ComposeEmailDialog open prefill={salesRegisterEmail(reg, range)} onClose={() => setMail(false)} />}
    </ReportPage>
  );
}
