import { useState } from "react";
import { Link } from "react-router";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { branch, commands, products } from "../../api/client";
import { keys } from "../../api/keys";
import type { BatchForProduct, Product } from "../../api/types";
import { ProductPicker } from "../../components/picker/ProductPicker";
import { Button, buttonClasses, Card, CardBody, CardHeader, PageHeader, SelectField, TextField } from "../../components/ui";
import { printWindow } from "../../lib/platform";
import { LabelItemsTable, LabelSheet } from "./LabelParts";
import { inStoreCode, LABEL_LAYOUTS, labelPageCss, labelsOf, type LabelItem } from "./labels";
import { productAsInput } from "./productForm";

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

  const labels = labelsOf(items);
  const missingCode = items.filter((it) => !it.product.barcode?.trim());
  const pageCss = labelPageCss(layout);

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
            <LabelItemsTable items={items} onChange={update} onRemove={(uid) => setItems((old) => old.filter((x) => x.uid !== uid))} />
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
            <LabelSheet labels={labels} layout={layout} storeText={storeText} show={{ mrp: showMrp, batch: showBatch, maker: showMaker }} />
          )}
        </CardBody>
      </Card>
    </div>
  );
}
