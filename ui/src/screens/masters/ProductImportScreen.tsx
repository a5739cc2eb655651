import { useState } from "react";
import { Link } from "react-router";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { errorMessage } from "../../lib/bridge";
import { products } from "../../api/client";
import { keys } from "../../api/keys";
import type { CsvMapping, CsvPreview, ImportResult } from "../../api/types";
import { Button, buttonClasses, Card, CardBody, CardHeader, PageHeader, SelectField, TextField } from "../../components/ui";
import { cn } from "../../lib/cn";
import { openFileDialog } from "../../lib/platform";

export const IMPORT_FIELDS: [field: string, label: string][] = [
  ["name", "Product name (required)"],
  ["generic_name", "Generic / salt"],
  ["manufacturer", "Manufacturer"],
  ["hsn_code", "HSN code"],
  ["gst_rate", "GST rate (%)"],
  ["schedule", "Schedule (H / H1 / X / G / OTC)"],
  ["pack_label", "Pack label (e.g. 1x10)"],
  ["base_unit", "Base unit (e.g. tab, ml)"],
  ["barcode", "Barcode"],
];

const SAMPLE_CSV =
  [
    "name,generic_name,manufacturer,hsn_code,gst_rate,schedule,pack_label,base_unit,barcode",
    "Paracetamol 500mg Tablet,Paracetamol,Generic Labs,3004,12,OTC,1x15,tab,8901234567894",
    "Cetirizine 10mg Tablet,Cetirizine,Generic Labs,3004,12,OTC,1x10,tab,",
    "Amoxicillin 500mg Capsule,Amoxicillin,Generic Labs,3004,12,H,1x10,cap,",
    "Azithromycin 500mg Tablet,Azithromycin,Generic Labs,3004,12,H,1x3,tab,",
    "Pantoprazole 40mg Tablet,Pantoprazole,Generic Labs,3004,12,H,1x15,tab,",
    "Cough Syrup 100ml,Dextromethorphan,Generic Labs,3004,12,OTC,100ml bottle,ml,",
    "ORS Powder 21g,Oral rehydration salts,Generic Labs,3004,12,OTC,21g sachet,g,",
  ].join("\n") + "\n";

const s = (n: number) => (n === 1 ? "" : "s");
const nullIfBlank = (v: string) => (v.trim() === "" ? null : v.trim());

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

export function ProductImportScreen() {
  const queryClient = useQueryClient();
  const [path, setPath] = useState<string | null>(null);
  const [preview, setPreview] = useState<CsvPreview | null>(null);
  const [mapping, setMapping] = useState<CsvMapping>({});
  const [defaultGst, setDefaultGst] = useState("12");
  const [defaultUnit, setDefaultUnit] = useState("tab");
  const [defaultHsn, setDefaultHsn] = useState("3004");
  const [result, setResult] = useState<ImportResult | null>(null);

  const startOver = () => {
    setPath(null);
    setPreview(null);
    setMapping({});
    setResult(null);
  };

  const read = useMutation({
    mutationFn: products.previewCsv,
    onSuccess: (p) => {
      setPreview(p);
      setMapping(Object.fromEntries(Object.entries(p.suggested_mapping).filter(([, h]) => h)));
    },
    onError: (e) => toast.error("Could not read CSV", { description: errorMessage(e) }),
  });

  const run = useMutation({
    mutationFn: products.importCsv,
    onSuccess: (r) => {
      setResult(r);
      if (r.created > 0) {
        toast.success(`Imported ${r.created} product${s(r.created)}`, {
          description: r.error_count > 0 ? `${r.error_count} row${s(r.error_count)} skipped — see report below` : undefined,
        });
      } else {
        toast.error("Nothing imported — see error report");
      }
      void queryClient.invalidateQueries({ queryKey: keys.products });
    },
    onError: (e) => toast.error("Import failed", { description: errorMessage(e) }),
  });

  const choose = async () => {
    const picked = await openFileDialog({ title: "Choose CSV file", filters: [{ name: "CSV", extensions: ["csv", "tsv", "txt"] }] });
    if (!picked) return;
    startOver();
    setPath(picked);
    read.mutate(picked);
  };

  const startImport = () => {
    if (!preview || !path) return;
    if (!mapping.name) {
      toast.error("Map a CSV column to 'Product name' first");
      return;
    }
    if (!mapping.hsn_code && defaultHsn.trim() === "") {
      toast.error("Either map HSN code, or set a default HSN code");
      return;
    }
    setResult(null);
    run.mutate({
      path,
      mapping,
      trim: true,
      default_gst_rate: nullIfBlank(defaultGst),
      default_base_unit: nullIfBlank(defaultUnit),
      default_hsn_code: nullIfBlank(defaultHsn),
    });
  };

  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="Import products from CSV"
        subtitle="Bulk-load your medicine catalog from a CSV exported by your wholesaler or previous software."
        actions={
          <Link to="/masters/products" className={buttonClasses("ghost")}>
            ← Products
          </Link>
        }
      />

      {!preview && (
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
              <Button onClick={() => void choose()} disabled={read.isPending}>
                {read.isPending ? "Reading…" : "📂 Choose CSV file"}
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
      )}

      {preview && !result && (
        <>
          <Card>
            <CardHeader
              title="Step 2 — Match columns"
              subtitle={`${preview.total_rows} row${s(preview.total_rows)} detected. Showing first ${preview.rows.length}.`}
              trailing={
                <Button variant="secondary" onClick={startOver}>
                  Pick another file
                </Button>
              }
            />
            <CardBody className="flex flex-col gap-4">
              <div className="grid grid-cols-1 gap-3 md:grid-cols-3">
                {IMPORT_FIELDS.map(([field, label]) => (
                  <SelectField
                    key={field}
                    id={`map-${field}`}
                    label={label}
                    options={[{ value: "", label: "— skip —" }, ...preview.headers.map((h) => ({ value: h, label: h }))]}
                    value={mapping[field] ?? ""}
                    onChange={(e) => {
                      const header = e.target.value;
                      setMapping((m) => {
                        const next = { ...m };
                        if (header === "") delete next[field];
                        else next[field] = header;
                        return next;
                      });
                    }}
                  />
                ))}
              </div>
              <div>
                <h3 className="mb-2 text-sm font-semibold text-slate-800">Defaults (used when a row's value is empty)</h3>
                <div className="grid grid-cols-1 gap-3 md:grid-cols-3">
                  <TextField label="Default HSN code" placeholder="3004" value={defaultHsn} onChange={(e) => setDefaultHsn(e.target.value)} />
                  <TextField label="Default GST rate" placeholder="12" value={defaultGst} onChange={(e) => setDefaultGst(e.target.value)} />
                  <TextField label="Default base unit" placeholder="tab" value={defaultUnit} onChange={(e) => setDefaultUnit(e.target.value)} />
                </div>
              </div>
            </CardBody>
          </Card>
          <Card>
            <CardHeader title="Preview rows" subtitle="First few rows after parsing." />
            <div className="overflow-x-auto">
              <table className="w-full text-left text-sm">
                <thead className="bg-slate-50 text-xs text-slate-700 uppercase">
                  <tr>
                    {preview.headers.map((h, i) => (
                      <th key={i} className="px-3 py-2 font-semibold">
                        {h}
                      </th>
                    ))}
                  </tr>
                </thead>
                <tbody>
                  {preview.rows.map((row, r) => (
                    <tr key={r} className="border-t border-slate-100">
                      {preview.headers.map((_, i) => (
                        <td key={i} className="px-3 py-1.5">
                          {row[i] ?? ""}
                        </td>
                      ))}
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          </Card>
          <div className="flex justify-end gap-2">
            <Button variant="secondary" onClick={startOver}>
              Cancel
            </Button>
            <Button onClick={startImport} disabled={run.isPending}>
              {run.isPending ? `Importing ${preview.total_rows} rows…` : `Import ${preview.total_rows} rows`}
            </Button>
          </div>
        </>
      )}

      {result && (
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
              <Button variant="secondary" onClick={startOver}>
                Import another file
              </Button>
              <Link to="/masters/products" className={buttonClasses("primary")}>
                View products
              </Link>
            </div>
          </CardBody>
        </Card>
      )}
    </div>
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
