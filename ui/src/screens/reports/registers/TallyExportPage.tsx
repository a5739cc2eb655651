import { useState } from "react";
import { useMutation } from "@tanstack/react-query";
import { toast } from "sonner";
import { reports } from "../../../api/client";
import type { DateRange, TallyExport } from "../../../api/types";
import { Button, Card, CardBody, CardHeader, PageHeader, TextField } from "../../../components/ui";
import type { AppError } from "../../../lib/bridge";
import { cn } from "../../../lib/cn";
import { daysAgoText, todayText } from "../../../lib/dates";
import { saveFileDialog } from "../../../lib/platform";
import { DateRangeBar } from "../frame";
import { BackToReports } from "../statements/kit";
import { ALL_NOW, rangeName } from "./registers";

const PREVIEW_CHARS = 1500;

/** "{n} vouchers ready · {k} KB" for the file written. */
export function tallyCaption(r: Pick<TallyExport, "voucher_count" | "bytes">): string {
  return `${r.voucher_count} vouchers ready · ${((r.bytes ?? 0) / 1024).toFixed(1)} KB`;
}

/**
 * Tally XML of the period's sales and purchases. A year's XML is far too big
 * to pass through the page, so the file is chosen first and the backend
 * writes it; the page shows the counts, the size and the first characters.
 */
export function TallyExportPage() {
  const [range, setRange] = useState<DateRange>(() => ({ from_date: daysAgoText(30), to_date: todayText() }));
  const [company, setCompany] = useState("");
  const [walkIn, setWalkIn] = useState("Walk-in Customer");
  const [sales, setSales] = useState(true);
  const [purchases, setPurchases] = useState(true);
  const [result, setResult] = useState<TallyExport | null>(null);

  const orNull = (t: string) => (t.trim() === "" ? null : t.trim());
  const writeTo = async (): Promise<{ written: TallyExport; path: string } | null> => {
    const fileName = rangeName("tamro-tally-", range, ALL_NOW, "xml");
    const path = await saveFileDialog({ title: "Save Tally XML", defaultPath: fileName, filters: [{ name: "XML", extensions: ["xml"] }] });
    if (!path) return null;
    const written = await reports.exportTallyXml(
      {
        from_date: range.from_date,
        to_date: range.to_date,
        company_name: orNull(company),
        walkin_ledger_name: orNull(walkIn),
        include_sales: sales,
        include_purchases: purchases,
      },
      path,
    );
    return { written, path };
  };
  const generate = useMutation({
    mutationFn: writeTo,
    onSuccess: (saved) => {
      if (!saved) return;
      const r = saved.written;
      setResult(r);
      toast.success(`Generated ${r.voucher_count} voucher${r.voucher_count === 1 ? "" : "s"}`, {
        description: `${r.sales_count} sales · ${r.purchase_count} purchases · saved to ${saved.path}`,
      });
    },
    onError: (e: AppError) => toast.error("Could not generate XML", { description: e.message }),
  });
  const download = useMutation({
    mutationFn: writeTo,
    onSuccess: (saved) => saved && toast.success("File saved", { description: saved.path }),
    onError: (e: AppError) => toast.error("Could not generate XML", { description: e.message }),
  });

  const preview = result?.preview ?? result?.xml?.slice(0, PREVIEW_CHARS) ?? "";
  const longer = (result?.bytes ?? result?.xml?.length ?? 0) > preview.length;
  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="Tally export"
        subtitle="Export Day Book vouchers (sales + purchases) as Tally Prime / ERP 9 XML."
        actions={<BackToReports />}
      />
      <Card>
        <CardHeader title="Step 1 — Date range + options" subtitle="The XML will include one voucher per bill / GRN dated inside this window." />
        <CardBody className="flex flex-col gap-3">
          <DateRangeBar value={range} onChange={setRange} autoFocus />
          <div className="grid gap-3 md:grid-cols-2">
            <TextField
              label="Company name (overrides branch name in envelope)"
              placeholder="(default: your branch name)"
              value={company}
              onChange={(e) => setCompany(e.target.value)}
            />
            <TextField label="Walk-in customer ledger name" value={walkIn} onChange={(e) => setWalkIn(e.target.value)} />
          </div>
          <label className="flex items-center gap-2 text-sm text-slate-700">
            <input type="checkbox" checked={sales} onChange={(e) => setSales(e.target.checked)} />
            Include sales vouchers
          </label>
          <label className="flex items-center gap-2 text-sm text-slate-700">
            <input type="checkbox" checked={purchases} onChange={(e) => setPurchases(e.target.checked)} />
            Include purchase vouchers (from GRNs)
          </label>
          <div>
            <Button disabled={generate.isPending} onClick={() => generate.mutate()}>
              {generate.isPending ? "Generating…" : "🔁 Generate XML"}
            </Button>
          </div>
        </CardBody>
      </Card>
      {result && (
        <Card>
          <CardHeader title="Step 2 — Download + import to Tally" subtitle={tallyCaption({ voucher_count: result.voucher_count, bytes: result.bytes ?? result.xml?.length })} />
          <CardBody className="flex flex-col gap-3">
            <div className="grid grid-cols-3 gap-3">
              {[
                ["Sales vouchers", result.sales_count],
                ["Purchase vouchers", result.purchase_count],
                ["Total vouchers", result.voucher_count],
              ].map(([label, n], i) => (
                <div key={label} className={cn("rounded-lg border border-slate-200 p-3", i === 2 && result.voucher_count > 0 && "border-blue-300 bg-blue-50")}>
                  <div className="text-xs text-slate-600">{label}</div>
                  <div className="font-mono text-xl font-semibold text-slate-900">{n}</div>
                </div>
              ))}
            </div>
            <div>
              <Button variant="secondary" disabled={result.voucher_count === 0 || download.isPending} onClick={() => download.mutate()}>
                💾 Download XML
              </Button>
            </div>
            <details className="text-sm text-slate-700">
              <summary className="cursor-pointer font-medium">How to import this into Tally</summary>
              <ol className="mt-2 list-decimal pl-5">
                <li>Open Tally Prime / ERP 9, select your company.</li>
                <li>
                  Gateway of Tally → <b>Import Data</b> → <b>Vouchers</b>.
                </li>
                <li>Paste the path of the downloaded XML and press Enter.</li>
                <li>
                  Tally will create any missing ledgers (e.g. <code>Sales 12%</code>, <code>CGST 6%</code>, customer / supplier names) under the
                  default groups. Re-categorise them in your chart of accounts before reconciling.
                </li>
                <li>
                  Re-running with the same date range creates duplicate vouchers — Tally doesn't dedupe by voucher number on import. Don't
                  re-import the same period twice.
                </li>
              </ol>
            </details>
            <details className="text-sm text-slate-700">
              <summary className="cursor-pointer font-medium">Preview (first 1.5 KB of XML)</summary>
              <pre className="mt-2 max-h-80 overflow-auto rounded-md bg-slate-100 p-3 font-mono text-xs whitespace-pre-wrap">
                {preview}
                {longer ? "\n…" : ""}
              </pre>
            </details>
          </CardBody>
        </Card>
      )}
    </div>
  );
}
