import { useCallback, useMemo, useRef, useState } from "react";
import { useForm } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { z } from "../lib/zod";
import { products } from "../api/client";
import type { Product } from "../api/types";
import { ComposeEmailDialog, useMailSignOff } from "../components/mail/ComposeEmailDialog";
import { ProductPicker, type PickedProduct } from "../components/picker/ProductPicker";
import { Button, Card, CardBody, CardHeader, DataTable, EmptyState, PageHeader, TextField, type DataColumn } from "../components/ui";
import { askConfirmation } from "../lib/platform";
import { ScanBox, type ScanStatus } from "../scan/ScanBox";
import { useScanKeyBuffer } from "../scan/useScanKeyBuffer";
import { registerUnsavedGuard } from "../shell/unsavedGuard";

interface ScanLine {
  key: string;
  product: Product;
  qty: string;
  note: string;
  via: "scan" | "hand";
}

/** Whole-number part of a quantity text (0 when empty or not a number). */
export function wholeQty(text: string): number {
  const n = Number.parseInt(text.trim(), 10);
  return Number.isFinite(n) ? n : 0;
}

const manualSchema = z.object({
  product_id: z.string().min(1, "Choose a product"),
  qty: z
    .string()
    .trim()
    .regex(/^\d+$/, "Quantity must be a whole number")
    .refine((v) => Number(v) >= 1, "Quantity must be at least 1"),
  note: z.string().trim().max(120, "Invalid input"),
});
type ManualForm = z.input<typeof manualSchema>;

/**
 * A small screen that takes scans the way the billing and goods-received
 * screens will: a scan box that keeps the focus, and the keystroke buffer
 * for scans made while no field has the focus. Each code is looked up by
 * barcode, then by name; scanning the same product again adds one.
 */
export function ScanTestScreen() {
  const [lines, setLines] = useState<ScanLine[]>([]);
  const linesRef = useRef(lines);
  const [status, setStatus] = useState<ScanStatus | null>(null);
  const [picked, setPicked] = useState<Product | null>(null);
  const [mailOpen, setMailOpen] = useState(false);
  const [scanCount, setScanCount] = useState(0);

  registerUnsavedGuard(lines.length > 0, "scan list");

  const update = useCallback((next: ScanLine[]) => {
    linesRef.current = next;
    setLines(next);
  }, []);

  const onScan = useCallback(
    async (code: string) => {
      setScanCount((c) => c + 1);
      try {
        let product = await products.findByBarcode(code);
        if (!product) {
          product =
            (await products.list({ q: code, limit: 1, only_active: true, only_with_stock: true }))[0] ?? null;
        }
        if (!product) {
          const any = (await products.list({ q: code, limit: 1, only_active: true }))[0];
          setStatus(
            any
              ? { kind: "warn", text: `${any.name} — out of stock`, detail: "Record a GRN first (Purchase → New GRN)" }
              : { kind: "err", text: `No product matches barcode ${code}` },
          );
          return;
        }
        const current = linesRef.current;
        const i = current.findIndex((l) => l.product.id === product.id);
        if (i >= 0) {
          const qty = String(wholeQty(current[i].qty) + 1);
          update(current.map((l, j) => (j === i ? { ...l, qty } : l)));
          setStatus({ kind: "ok", text: product.name, detail: `qty ${qty}` });
          return;
        }
        update([...current, { key: crypto.randomUUID(), product, qty: "1", note: "", via: "scan" }]);
        setStatus({ kind: "ok", text: product.name, detail: "added · qty 1" });
      } catch {
        setStatus({ kind: "err", text: "Scan failed — please try again" });
      }
    },
    [update],
  );

  useScanKeyBuffer({ onScan });

  const form = useForm<ManualForm>({
    resolver: zodResolver(manualSchema),
    defaultValues: { product_id: "", qty: "1", note: "" },
    reValidateMode: "onChange",
  });
  const addByHand = form.handleSubmit((v) => {
    if (!picked) return;
    const qty = String(Number(v.qty));
    update([...linesRef.current, { key: crypto.randomUUID(), product: picked, qty, note: v.note.trim(), via: "hand" }]);
    setPicked(null);
    form.reset({ product_id: "", qty: "1", note: "" });
    // Ready for the next line.
    document.getElementById("f-product")?.focus();
  });

  const columns = useMemo<DataColumn<ScanLine>[]>(
    () => [
      { id: "name", header: "Product", value: (l) => l.product.name, cell: (l) => <span className="font-medium">{l.product.name}</span> },
      { id: "barcode", header: "Barcode", value: (l) => l.product.barcode ?? "", cell: (l) => <span className="font-mono text-xs">{l.product.barcode ?? "—"}</span> },
      {
        id: "qty",
        header: "Qty",
        value: (l) => wholeQty(l.qty),
        cell: (l) => (
          <input
            aria-label={`Qty of ${l.product.name}`}
            className="h-7 w-16 rounded border border-slate-300 px-1.5 text-right font-mono text-sm"
            value={l.qty}
            onChange={(e) => update(linesRef.current.map((x) => (x.key === l.key ? { ...x, qty: e.target.value } : x)))}
          />
        ),
      },
      { id: "via", header: "Added by", value: (l) => l.via },
      { id: "note", header: "Note", sortable: false },
      {
        id: "remove",
        header: "",
        sortable: false,
        cell: (l) => (
          <Button size="sm" variant="ghost" onClick={() => update(linesRef.current.filter((x) => x.key !== l.key))}>
            Remove
          </Button>
        ),
      },
    ],
    [update],
  );

  const signOff = useMailSignOff();
  const pickedValue: PickedProduct | null = picked ? { id: picked.id, name: picked.name } : null;
  const totalQty = lines.reduce((s, l) => s + wholeQty(l.qty), 0);
  const mailBody = [
    "Scanned items:",
    ...lines.map((l) => `- ${l.product.name} × ${wholeQty(l.qty)}`),
    "",
    signOff,
  ].join("\n");

  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="Scanner test"
        subtitle="Scan barcodes to check the scanner and the product lookup. The billing and goods-received screens take scans the same way."
        actions={
          <>
            <Button variant="secondary" disabled={lines.length === 0} onClick={() => setMailOpen(true)}>
              ✉️ Email list
            </Button>
            <Button
              variant="danger"
              disabled={lines.length === 0}
              onClick={async () => {
                if (await askConfirmation("Clear the scanned list?")) update([]);
              }}
            >
              Clear list
            </Button>
          </>
        }
      />
      <ScanBox
        onScan={onScan}
        status={status}
        summary={`${lines.length} item${lines.length === 1 ? "" : "s"} · ${totalQty} qty · ${scanCount} scan${scanCount === 1 ? "" : "s"}`}
      />
      <DataTable
        data={lines}
        columns={columns}
        rowKey={(l) => l.key}
        emptyState={<EmptyState size="sm" icon="🔎" title="Nothing scanned yet" description="Scan a product's barcode, or add one by hand below." />}
      />
      <Card className="max-w-3xl">
        <CardHeader title="Add by hand" subtitle="Press Enter to move from field to field." />
        <CardBody>
          <form onSubmit={addByHand} className="grid grid-cols-1 items-start gap-3 md:grid-cols-[2fr_1fr_2fr_auto]" aria-label="Add by hand">
            <div className="flex flex-col gap-1">
              <label htmlFor="f-product" className="text-xs font-medium text-slate-700">
                Product
              </label>
              <ProductPicker
                id="f-product"
                value={pickedValue}
                onSelect={(p) => {
                  setPicked(p);
                  form.setValue("product_id", p.id, { shouldValidate: form.formState.isSubmitted });
                }}
              />
              {form.formState.errors.product_id && (
                <p className="text-xs text-red-600">{form.formState.errors.product_id.message}</p>
              )}
            </div>
            <TextField label="Quantity" inputMode="numeric" {...form.register("qty")} error={form.formState.errors.qty?.message} />
            <TextField label="Note" {...form.register("note")} error={form.formState.errors.note?.message} />
            <Button type="submit" className="md:mt-5">
              Add line
            </Button>
          </form>
        </CardBody>
      </Card>
      <ComposeEmailDialog
        open={mailOpen}
        onClose={() => setMailOpen(false)}
        prefill={{ to: "", subject: "Scanned items", body: mailBody }}
      />
    </div>
  );
}
