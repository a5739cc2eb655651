// The sections of the product CSV import: picking the file and the report
// of a finished import.

import { Link } from "react-router";
import { toast } from "sonner";
import type { ImportResult } from "../../api/types";
import { Button, buttonClasses, Card, CardBody, CardHeader } from "../../components/ui";
import { cn } from "../../lib/cn";
import { SAMPLE_CSV } from "./productImport";

function downloadSample() {
  const url = URL.createObjectURL(new Blob([SAMPLE_CSV], { type: "text/csv;charset=utf-8" }));
  const a = document.createElement("a");
  a.href = url;
  a.download = "tamro-products-sample.csv";
  a.click();
  URL.revokeObjectURL(url);
  toast.success("Sample CSV downloaded", {
    description: "tamro-products-sample.csv — open in Excel / LibreOffice, edit, then come back here.",
  });
}

/** Step 1: the file to import, the sample to start from and tips on preparing it. */
export function PickFileCard({ path, reading, onChoose }: { path: string | null; reading: boolean; onChoose: () => void }) {
  return (
    <Card>
      <CardHeader
        title="Step 1 — Pick a CSV file"
        subtitle="First row should be column headers (Name, HSN, GST, etc.). UTF-8 encoded."
        trailing={
          <Button variant="secondary" onClick={downloadSample}>
            ⬇ Download sample CSV
          </Button>
        }
      />
      <CardBody className="flex flex-col gap-4">
        <div className="flex flex-col items-center gap-2 rounded-lg border-2 border-dashed border-slate-300 p-6 text-center">
          <p className="text-sm text-slate-700">Choose the file to import.</p>
          <Button onClick={onChoose} disabled={reading}>
            {reading ? "Reading…" : "📂 Choose CSV file"}
          </Button>
          {path && <p className="font-mono text-xs text-slate-700">{path}</p>}
          <p className="text-xs text-slate-600">
            Not sure of the format? Click <strong>Download sample CSV</strong> above to get a template you can edit in
            Excel / LibreOffice.
          </p>
        </div>
        <details className="text-sm text-slate-700">
          <summary className="cursor-pointer font-medium">Tips for preparing the CSV</summary>
          <ul className="mt-2 list-disc pl-5">
            <li>
              Required column: <code>name</code> (headers such as Item Name or Brand Name are recognised too).
            </li>
            <li>
              Recommended: <code>hsn_code</code>, <code>gst_rate</code>, <code>manufacturer</code>,{" "}
              <code>generic_name</code>, <code>pack_label</code>, <code>schedule</code>.
            </li>
            <li>GST can be written as 12, 12% or 12.00.</li>
            <li>Schedule values are H, H1, X, G or OTC. Anything else is ignored.</li>
            <li>Existing products are not updated — re-imports will skip rows that conflict on barcode.</li>
          </ul>
        </details>
      </CardBody>
    </Card>
  );
}

/** The counts of a finished import, its first errors by row, and the way on. */
export function ImportResultCard({ result, onAgain }: { result: ImportResult; onAgain: () => void }) {
  return (
    <Card>
      <CardHeader
        title="Import complete"
        subtitle={`${result.created} created · ${result.skipped} skipped${result.error_count > 0 ? ` (${result.error_count} errors)` : ""}`}
      />
      <CardBody className="flex flex-col gap-4">
        <div className="grid grid-cols-3 gap-3">
          <Tile label="Created" value={result.created} tone="bg-emerald-50 text-emerald-800" />
          <Tile label="Skipped" value={result.skipped} tone={result.skipped > 0 ? "bg-amber-50 text-amber-900" : "bg-slate-50 text-slate-700"} />
          <Tile label="Errors" value={result.error_count} tone={result.error_count > 0 ? "bg-red-50 text-red-800" : "bg-slate-50 text-slate-700"} />
        </div>
        {result.errors.length > 0 && (
          <div>
            <p className="mb-1 text-sm text-slate-700">
              First {result.errors.length} errors{result.error_count > result.errors.length ? ` of ${result.error_count}` : ""}
            </p>
            <div className="max-h-64 overflow-y-auto rounded-md border border-red-200">
              <table className="w-full text-left text-sm text-red-900" aria-label="Import errors">
                <thead className="bg-red-50 text-xs uppercase">
                  <tr>
                    <th className="px-3 py-1.5">Row</th>
                    <th className="px-3 py-1.5">Reason</th>
                  </tr>
                </thead>
                <tbody>
                  {result.errors.map((er, i) => (
                    <tr key={i} className="border-t border-red-100">
                      <td className="px-3 py-1 font-mono">{er.row_number}</td>
                      <td className="px-3 py-1">{er.message}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          </div>
        )}
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={onAgain}>
            Import another file
          </Button>
          <Link to="/masters/products" className={buttonClasses("primary")}>
            View products
          </Link>
        </div>
      </CardBody>
    </Card>
  );
}

function Tile({ label, value, tone }: { label: string; value: number; tone: string }) {
  return (
    <div className={cn("rounded-lg p-3", tone)}>
      <div className="text-xs font-medium uppercase">{label}</div>
      <div className="font-mono text-2xl font-bold">{value}</div>
    </div>
  );
}
