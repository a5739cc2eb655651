import { useLayoutEffect, useRef, useState } from "react";
import { Link } from "react-router";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import JsBarcode from "jsbarcode";
import { toast } from "sonner";
import { branch, commands, products } from "../../api/client";
import { keys } from "../../api/keys";
import type { BatchForProduct, Product } from "../../api/types";
import { ProductPicker } from "../../components/picker/ProductPicker";
import { Button, buttonClasses, Card, CardBody, CardHeader, PageHeader, SelectField, TextField } from "../../components/ui";
import { printWindow } from "../../lib/platform";
import { productAsInput } from "./productForm";

export interface LabelLayout {
  id: string;
  name: string;
  page: string;
  margin: string;
  columns: number;
  width: string;
  height: string;
  onePerPage: boolean;
}

export const LABEL_LAYOUTS: LabelLayout[] = [
  { id: "a4-21", name: "A4 sticker sheet — 21 labels (3×7, 70×30 mm) · Avery J8160 / DL21", page: "A4", margin: "8.5mm 7mm", columns: 3, width: "70mm", height: "30mm", onePerPage: false },
  { id: "a4-24", name: "A4 sticker sheet — 24 labels (3×8, 64×34 mm) · Avery L7159", page: "A4", margin: "12.7mm 7.6mm", columns: 3, width: "63.5mm", height: "33.9mm", onePerPage: false },
  { id: "a4-65", name: "A4 sticker sheet — 65 labels (5×13, 38.1×21.2 mm) · Avery L7651", page: "A4", margin: "13mm 4.8mm", columns: 5, width: "38.1mm", height: "21.2mm", onePerPage: false },
  { id: "roll-50x25", name: "Thermal roll — 50×25 mm (one label per page)", page: "50mm 25mm", margin: "1mm", columns: 1, width: "48mm", height: "23mm", onePerPage: true },
  { id: "roll-38x25", name: "Thermal roll — 38×25 mm (one label per page)", page: "38mm 25mm", margin: "1mm", columns: 1, width: "36mm", height: "23mm", onePerPage: true },
];

interface LabelItem {
  uid: string;
  product: Pick<Product, "id" | "name" | "manufacturer" | "barcode">;
  qty: number;
  batchId: string | null;
  batches: BatchForProduct[];
}

/** "2027-03-31" → "03/27"; any other text as it is. */
export function expiryMonthYear(text: string): string {
  const m = /^(\d{2})(\d{2})-(\d{2})/.exec(text);
  return m ? `${m[3]}/${m[2]}` : text;
}

/** A typed label count: whole, 1 when unreadable, at most 500. */
export function labelQty(text: string): number {
  const n = Number.parseInt(text, 10);
  return Number.isFinite(n) ? Math.min(500, Math.max(1, n)) : 1;
}

/** EAN-13 check digit of twelve digits. */
export function ean13CheckDigit(twelve: string): number {
  const sum = [...twelve].reduce((s, d, i) => s + Number(d) * (i % 2 === 0 ? 1 : 3), 0);
  return (10 - (sum % 10)) % 10;
}

/** A store's own code: 13 digits beginning with "2" (the range kept for in-store numbering), its check digit last. */
export function inStoreCode(random: () => number = Math.random): string {
  let twelve = "2";
  while (twelve.length < 12) twelve += String(Math.floor(random() * 10));
  return twelve + ean13CheckDigit(twelve);
}

function Bars({ value }: { value: string }) {
  const ref = useRef<SVGSVGElement>(null);
  useLayoutEffect(() => {
    const svg = ref.current;
    if (!svg) return;
    svg.replaceChildren();
    try {
      JsBarcode(svg, value, { format: "CODE128", displayValue: true, fontSize: 10, height: 28, margin: 0, textMargin: 1 });
    } catch {
      // A value the encoder refuses leaves the space empty.
      svg.replaceChildren();
    }
  }, [value]);
  return <svg ref={ref} role="img" aria-label={`Barcode ${value}`} className="h-[8mm] w-full" preserveAspectRatio="none" />;
}

export function LabelsScreen() {
  const queryClient = useQueryClient();
  const [items, setItems] = useState<LabelItem[]>([]);
  const [picked, setPicked] = useState<{ id: string; name: string } | null>(null);
  const [layoutId, setLayoutId] = useState("a4-21");
  const [showMrp, setShowMrp] = useState(true);
  const [showBatch, setShowBatch] = useState(true);
  const [showMaker, setShowMaker] = useState(false);
  const [showStore, setShowStore] = useState(true);
  const [storeOverride, setStoreOverride] = useState("");
  const store = useQuery({ queryKey: keys.branch, queryFn: branch.get, staleTime: 300_000 });
  const layout = LABEL_LAYOUTS.find((l) => l.id === layoutId) ?? LABEL_LAYOUTS[0];
  const configured = store.data?.name?.trim() ?? "";
  const storeText = showStore ? storeOverride.trim() || configured : "";

  const add = async (p: Product) => {
    setPicked({ id: p.id, name: p.name });
    if (items.some((it) => it.product.id === p.id && it.batchId === null)) return;
    const batches = await commands.batchesForProduct(p.id).catch(() => [] as BatchForProduct[]);
    setItems((old) => [...old, { uid: crypto.randomUUID(), product: p, qty: 1, batchId: null, batches }]);
  };
  const update = (uid: string, patch: Partial<LabelItem>) =>
    setItems((old) => old.map((it) => (it.uid === uid ? { ...it, ...patch } : it)));

  // Saves a code of the store's own that no other product has, keeping every other field as stored.
  const giveBarcode = useMutation({
    mutationFn: async (productId: string) => {
      let code = inStoreCode();
      for (let tries = 0; (await products.findByBarcode(code)) !== null; tries++) {
        if (tries >= 5) throw new Error("No free code found; try again");
        code = inStoreCode();
      }
      const current = await products.get(productId);
      if (!current) throw new Error("Product not found");
      return products.update(productId, productAsInput(current, { barcode: code }));
    },
    onSuccess: (p) => {
      setItems((old) => old.map((it) => (it.product.id === p.id ? { ...it, product: { ...it.product, barcode: p.barcode } } : it)));
      toast.success(`Barcode ${p.barcode} saved for ${p.name}`);
      void queryClient.invalidateQueries({ queryKey: keys.products });
    },
  });

  const labels = items.flatMap((it) => Array.from({ length: it.qty }, (_, i) => ({ key: `${it.uid}-${i}`, it })));
  const missingCode = items.filter((it) => !it.product.barcode?.trim());
  const pageCss =
    `@page { size: ${layout.page}; margin: ${layout.margin}; }\n` +
    "@media print {\n" +
    "  body * { visibility: hidden; }\n" +
    "  .label-sheet, .label-sheet * { visibility: visible; }\n" +
    "  .label-sheet { position: absolute; left: 0; top: 0; padding: 0 !important; border: 0 !important; background: #fff; }\n" +
    (layout.onePerPage ? "  .label { break-after: page; }\n  .label:last-child { break-after: auto; }\n" : "  .label { break-inside: avoid; }\n") +
    "}";

  return (
    <div className="flex flex-col gap-4 p-6">
      <style>{pageCss}</style>
      <PageHeader
        title="Print barcode labels"
        subtitle="Pick products + qty, choose a layout, and print to any laser (A4 sheets) or thermal label printer."
        actions={
          <>
            <Link to="/masters/products" className={buttonClasses("ghost")}>
              ← Products
            </Link>
            <Button disabled={labels.length === 0} onClick={() => void printWindow()}>
              {labels.length === 0 ? "🖨 Print labels" : `🖨 Print ${labels.length} label${labels.length === 1 ? "" : "s"}`}
            </Button>
          </>
        }
      />
      <Card>
        <CardHeader title="Step 1 — Add products" />
        <CardBody className="flex flex-col gap-3">
          <div className="flex max-w-xl flex-col gap-1">
            <label htmlFor="f-label-product" className="text-xs font-medium text-slate-700">
              Product
            </label>
            <ProductPicker id="f-label-product" value={picked} onSelect={(p) => void add(p)} />
          </div>
          {missingCode.length > 0 && (
            <div role="alert" className="flex flex-col gap-1.5 rounded-md border border-amber-200 bg-amber-50 px-3 py-2 text-sm text-amber-900">
              {missingCode.map((it) => (
                <div key={it.uid} className="flex flex-wrap items-center justify-between gap-2">
                  <span>
                    <strong>{it.product.name}</strong> has no barcode: its label would carry a code no scan can find.
                  </span>
                  <Button size="sm" variant="secondary" disabled={giveBarcode.isPending} onClick={() => giveBarcode.mutate(it.product.id)}>
                    Give barcode
                  </Button>
                </div>
              ))}
            </div>
          )}
          {items.length === 0 ? (
            <p className="text-sm text-slate-600">No products added yet.</p>
          ) : (
            <table className="w-full text-left text-sm">
              <thead className="text-xs text-slate-700 uppercase">
                <tr>
                  <th className="py-1.5">Product</th>
                  <th className="py-1.5">Batch (optional)</th>
                  <th className="py-1.5">Qty</th>
                  <th className="py-1.5" />
                </tr>
              </thead>
              <tbody>
                {items.map((it) => (
                  <tr key={it.uid} className="border-t border-slate-100">
                    <td className="py-1.5">
                      <div className="font-medium">{it.product.name}</div>
                      {it.product.manufacturer && <div className="text-xs text-slate-600">{it.product.manufacturer}</div>}
                    </td>
                    <td className="py-1.5">
                      <select
                        aria-label={`Batch of ${it.product.name}`}
                        className="h-8 rounded-md border border-slate-300 bg-white px-2 text-sm"
                        value={it.batchId ?? ""}
                        onChange={(e) => update(it.uid, { batchId: e.target.value || null })}
                      >
                        <option value="">— no batch (use product MRP) —</option>
                        {it.batches.map((b) => (
                          <option key={b.batch_id} value={b.batch_id}>
                            {`${b.batch_no} · exp ${b.expiry_date ?? "—"} · MRP ₹${b.mrp}${b.stock_base > 0 ? ` · stock ${b.stock_base}` : " · out of stock"}`}
                          </option>
                        ))}
                      </select>
                    </td>
                    <td className="py-1.5">
                      <input
                        aria-label={`Labels of ${it.product.name}`}
                        type="number"
                        min={1}
                        max={500}
                        className="h-8 w-20 rounded-md border border-slate-300 px-2 text-right text-sm"
                        value={it.qty}
                        onChange={(e) => update(it.uid, { qty: labelQty(e.target.value) })}
                      />
                    </td>
                    <td className="py-1.5 text-right">
                      <button
                        type="button"
                        className="text-sm text-red-700 hover:underline"
                        onClick={() => setItems((old) => old.filter((x) => x.uid !== it.uid))}
                      >
                        Remove
                      </button>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </CardBody>
      </Card>
      <Card>
        <CardHeader title="Step 2 — Layout + content" />
        <CardBody className="flex flex-col gap-3">
          <SelectField
            label="Label layout"
            options={LABEL_LAYOUTS.map((l) => ({ value: l.id, label: l.name }))}
            value={layoutId}
            onChange={(e) => setLayoutId(e.target.value)}
          />
          <div className="flex flex-wrap gap-4 text-sm text-slate-800">
            <label className="flex items-center gap-2">
              <input type="checkbox" checked={showMrp} onChange={(e) => setShowMrp(e.target.checked)} /> Show MRP
            </label>
            <label className="flex items-center gap-2">
              <input type="checkbox" checked={showBatch} onChange={(e) => setShowBatch(e.target.checked)} /> Show batch + expiry
              (when batch is selected)
            </label>
            <label className="flex items-center gap-2">
              <input type="checkbox" checked={showMaker} onChange={(e) => setShowMaker(e.target.checked)} /> Show manufacturer
            </label>
            <label className="flex items-center gap-2">
              <input type="checkbox" checked={showStore} onChange={(e) => setShowStore(e.target.checked)} /> Show store name
              {showStore && configured && !storeOverride.trim() && <span className="text-slate-600">— “{configured}”</span>}
            </label>
          </div>
          {showStore && (
            <TextField
              label="Override store name (optional — defaults to Settings → Store)"
              placeholder={configured || "leave blank to use configured store name"}
              value={storeOverride}
              onChange={(e) => setStoreOverride(e.target.value)}
            />
          )}
          <p className="text-xs text-slate-600">
            For thermal label printers (TSC / Zebra / Godex etc.): in the print dialog, select the label printer and set
            paper size to match the label roll (50×25 mm or 38×25 mm). For A4 sheets: any laser printer, paper size A4,
            scaling 100% (no fit-to-page).
          </p>
        </CardBody>
      </Card>
      <Card>
        <CardHeader title="Step 3 — Preview + print" subtitle={`${labels.length} label${labels.length === 1 ? "" : "s"} ready`} />
        <CardBody>
          {labels.length === 0 ? (
            <p className="text-sm text-slate-600">Add a product above to see the preview.</p>
          ) : (
            <div
              className="label-sheet grid w-max border border-dashed border-slate-300 bg-white p-1"
              style={{ gridTemplateColumns: `repeat(${layout.columns}, ${layout.width})` }}
            >
              {labels.map(({ key, it }) => {
                const batch = it.batches.find((b) => b.batch_id === it.batchId) ?? null;
                const code = it.product.barcode?.trim() || it.product.id.slice(0, 12).toUpperCase();
                return (
                  <div
                    key={key}
                    className="label flex flex-col gap-[0.4mm] overflow-hidden px-[2mm] py-[1.5mm] font-sans text-black"
                    style={{ width: layout.width, height: layout.height }}
                  >
                    {storeText && (
                      <div className="flex items-center justify-between gap-1 border-b-[0.4mm] border-black">
                        <span className="truncate text-[6.5pt] font-bold tracking-[0.02em] uppercase">{storeText}</span>
                        {showBatch && batch?.expiry_date && (
                          <span className="font-mono text-[6pt]">{expiryMonthYear(batch.expiry_date)}</span>
                        )}
                      </div>
                    )}
                    <div className="truncate text-[9pt] font-bold">{it.product.name}</div>
                    {showMaker && it.product.manufacturer && (
                      <div className="truncate text-[6pt] text-slate-700">{it.product.manufacturer}</div>
                    )}
                    <Bars value={code} />
                    <div className="flex items-center justify-between text-[6.5pt]">
                      <span className="truncate font-mono text-slate-800">{showBatch && batch ? `B: ${batch.batch_no}` : ""}</span>
                      {showMrp && batch?.mrp && <span className="font-mono text-[8pt] font-bold">₹{batch.mrp}</span>}
                    </div>
                  </div>
                );
              })}
            </div>
          )}
        </CardBody>
      </Card>
    </div>
  );
}
