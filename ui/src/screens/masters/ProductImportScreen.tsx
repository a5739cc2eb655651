import { useState } from "react";
import { Link } from "react-router";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { errorMessage } from "../../lib/bridge";
import { products } from "../../api/client";
import { keys } from "../../api/keys";
import type { CsvMapping, CsvPreview, ImportResult } from "../../api/types";
import { Button, buttonClasses, Card, CardBody, CardHeader, PageHeader, SelectField, TextField } from "../../components/ui";
import { openFileDialog } from "../../lib/platform";
import { IMPORT_FIELDS, importOutcome, importRequest, suggestedMapping, withColumn } from "./productImport";
import { ImportResultCard, PickFileCard } from "./ProductImportParts";

const s = (n: number) => (n === 1 ? "" : "s");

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
      setMapping(suggestedMapping(p));
    },
    onError: (e) => toast.error("Could not read CSV", { description: errorMessage(e) }),
  });

  const run = useMutation({
    mutationFn: products.importCsv,
    onSuccess: (r) => {
      setResult(r);
      const said = importOutcome(r);
      if (said.ok) toast.success(said.title, { description: said.description });
      else toast.error(said.title);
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
    const checked = importRequest(path, mapping, { gst: defaultGst, unit: defaultUnit, hsn: defaultHsn });
    if (!checked.ok) return void toast.error(checked.message);
    setResult(null);
    run.mutate(checked.request);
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

      {!preview && <PickFileCard path={path} reading={read.isPending} onChoose={() => void choose()} />}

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
                      setMapping((m) => withColumn(m, field, header));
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

      {result && <ImportResultCard result={result} onAgain={startOver} />}
    </div>
  );
}

