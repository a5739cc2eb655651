import { useState, type ReactNode } from "react";
import { useMutation, useQuery } from "@tanstack/react-query";
import { toast } from "sonner";
import { commands, reports } from "../../../api/client";
import type { DateRange, GstrExportInput } from "../../../api/types";
import { Button, Card, CardBody, CardHeader } from "../../../components/ui";
import { ComposeEmailDialog } from "../../../components/mail/ComposeEmailDialog";
import type { AppError } from "../../../lib/bridge";
import { monthStartText, todayText } from "../../../lib/dates";
import { showRupees } from "../../../lib/money";
import { fileWentOut, LoadFailureRow, saveFileAs } from "../frame";
import { ExportButton } from "../statements/kit";
import { ReportPage, useRange } from "./ReportPage";
import { ALL_NOW, gstr1JsonName, gstSummaryCsv, gstSummaryEmail, rangeName } from "./registers";

interface Gstr1Reply {
  json: unknown;
  summary?: { gstin?: string | null; fp?: string | null; b2b_invoice_count?: number; b2cs_row_count?: number; hsn_row_count?: number };
}

const exportInput = (r: DateRange): GstrExportInput => ({ from_date: r.from_date, to_date: r.to_date, fp: null, gt: null, cur_gt: null });

function Lines({ title, subtitle, lines, note }: { title: string; subtitle: string; lines: [string, string | undefined, boolean?][]; note?: ReactNode }) {
  return (
    <Card>
      <CardHeader title={title} subtitle={subtitle} />
      <CardBody className="flex flex-col gap-1 text-sm">
        {lines.map(([label, value, bold]) => (
          <div key={label} className="flex justify-between">
            <span className="text-slate-600">{label}</span>
            <span className={bold ? "font-mono font-bold" : "font-mono"}>{value === undefined ? "—" : showRupees(value)}</span>
          </div>
        ))}
        {note && <p className="mt-2 text-xs text-slate-500">{note}</p>}
      </CardBody>
    </Card>
  );
}

/** Outward supplies by rate (B2C and B2B), input credit, net liability, and the three GST return files. */
export function GstSummaryPage() {
  const [range, setRange] = useRange(() => ({ from_date: monthStartText(), to_date: todayText() }));
  const [mail, setMail] = useState(false);
  const q = useQuery({ queryKey: ["reports", "gst", range], queryFn: () => reports.gstSummary(range) });
  const g = q.data;
  const hasRates = !!g && g.by_rate.length > 0;

  // The success notice waits for the file: a cancelled save dialog or a refused write shows nothing more.
  const json = useMutation({
    mutationFn: async () => {
      const reply = (await commands.exportGstr1Json(exportInput(range))) as unknown as Gstr1Reply;
      const outcome = await saveFileAs(gstr1JsonName(reply.summary), JSON.stringify(reply.json, null, 2), "application/json");
      return { reply, outcome };
    },
    onSuccess: ({ reply, outcome }) => {
      if (!fileWentOut(outcome)) return;
      const s = reply.summary ?? {};
      toast.success("GSTR-1 JSON downloaded", {
        description: `${s.b2b_invoice_count ?? 0} B2B · ${s.b2cs_row_count ?? 0} B2CS · ${s.hsn_row_count ?? 0} HSN rows`,
      });
    },
    onError: (e: AppError) => toast.error("GSTR-1 JSON failed", { description: e.message }),
  });
  const csvExport = (kind: "1" | "3b") =>
    async () => {
      const text = kind === "1" ? await commands.exportGstr1Csv(exportInput(range)) : await commands.exportGstr3bCsv(exportInput(range));
      const name = rangeName(kind === "1" ? "GSTR1_review_" : "GSTR3B_", range, ALL_NOW, "csv", "_to_");
      return saveFileAs(name, text);
    };
  const gstr1Csv = useMutation({
    mutationFn: csvExport("1"),
    onSuccess: (outcome) => fileWentOut(outcome) && toast.success("GSTR-1 CSV downloaded"),
    onError: (e: AppError) => toast.error("GSTR-1 CSV failed", { description: e.message }),
  });
  const gstr3b = useMutation({
    mutationFn: csvExport("3b"),
    onSuccess: (outcome) => fileWentOut(outcome) && toast.success("GSTR-3B CSV downloaded"),
    onError: (e: AppError) => toast.error("GSTR-3B CSV failed", { description: e.message }),
  });

  const th = "px-2 py-1.5 text-right text-[11px] font-semibold tracking-wide text-slate-500 uppercase";
  return (
    <ReportPage
      title="GST summary"
      subtitle="GSTR-1 (outward, B2B/B2C) + GSTR-3B (net liability) preview. Numbers are computed; file via the GST portal."
      range={range}
      onRange={setRange}
      actions={
        <>
          <Button variant="secondary" disabled={!hasRates} onClick={() => setMail(true)}>
            📧 Email summary
          </Button>
          <ExportButton csv={hasRates ? () => gstSummaryCsv(g, range) : null} label="Summary CSV" />
          <Button variant="secondary" disabled={gstr1Csv.isPending} title="Multi-section CSV (B2B, B2CS, HSN) for accountant review before filing" onClick={() => gstr1Csv.mutate()}>
            {gstr1Csv.isPending ? "…" : "📊 GSTR-1 CSV"}
          </Button>
          <Button disabled={json.isPending} title="Schema-compliant JSON for upload to GSTN's offline tool / portal" onClick={() => json.mutate()}>
            {json.isPending ? "Building…" : "📤 GSTR-1 JSON"}
          </Button>
          <Button variant="secondary" disabled={gstr3b.isPending} title="Type these figures into the GSTR-3B form on the GST portal" onClick={() => gstr3b.mutate()}>
            {gstr3b.isPending ? "…" : "📋 GSTR-3B CSV"}
          </Button>
        </>
      }
    >
      <Card>
        <CardHeader title="By rate (GSTR-1 preview)" />
        <div className="overflow-auto">
          <table className="w-full text-sm">
            <thead className="bg-slate-50">
              <tr className="border-b border-slate-200">
                <th rowSpan={2} className={th + " text-left"}>Rate</th>
                <th colSpan={4} className={th + " text-center"}>B2C (no GSTIN)</th>
                <th colSpan={4} className={th + " text-center"}>B2B (with GSTIN)</th>
                <th rowSpan={2} className={th}>Bills</th>
              </tr>
              <tr className="border-b border-slate-200">
                {["Taxable", "CGST", "SGST", "IGST", "Taxable", "CGST", "SGST", "IGST"].map((h, i) => (
                  <th key={i} className={th}>{h}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {q.isError ? (
                <LoadFailureRow colSpan={10} />
              ) : q.isLoading ? (
                <tr><td colSpan={10} className="px-3 py-6 text-center text-slate-500">Loading…</td></tr>
              ) : !hasRates ? (
                <tr><td colSpan={10} className="px-3 py-6 text-center text-slate-500">No sales in this date range.</td></tr>
              ) : (
                g.by_rate.map((r) => (
                  <tr key={r.gst_rate} className="border-b border-slate-100 font-mono">
                    <td className="px-2 py-1.5">{r.gst_rate}%</td>
                    {[r.b2c_taxable, r.b2c_cgst, r.b2c_sgst, r.b2c_igst, r.b2b_taxable, r.b2b_cgst, r.b2b_sgst, r.b2b_igst].map((v, i) => (
                      <td key={i} className="px-2 py-1.5 text-right">{showRupees(v)}</td>
                    ))}
                    <td className="px-2 py-1.5 text-right">{r.bill_count}</td>
                  </tr>
                ))
              )}
            </tbody>
          </table>
        </div>
      </Card>
      <div className="mt-4 grid gap-4 md:grid-cols-3">
        <Lines title="Outward (sales)" subtitle="GSTR-3B 3.1(a)" lines={[["Taxable", g?.outward_taxable], ["CGST", g?.outward_cgst], ["SGST", g?.outward_sgst], ["IGST", g?.outward_igst]]} />
        <Lines title="Inward (ITC available)" subtitle="from GRNs" lines={[["Taxable", g?.inward_taxable], ["CGST", g?.inward_cgst], ["SGST", g?.inward_sgst], ["IGST", g?.inward_igst]]} />
        <Lines
          title="Net liability"
          subtitle="Outward − ITC"
          lines={[["CGST", g?.net_cgst, true], ["SGST", g?.net_sgst, true], ["IGST", g?.net_igst, true]]}
          note="Negative values indicate excess credit available."
        />
      </div>
      {mail && g && <ComposeEmailDialog open prefill={gstSummaryEmail(g, range)} onClose={() => setMail(false)} />}
    </ReportPage>
  );
}
