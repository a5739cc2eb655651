import { useEffect, useRef, useState } from "react";
import { Link, useNavigate, useSearchParams } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { toast } from "sonner";
import { branch, grns, products, purchaseOrders, suppliers } from "../../api/client";
import { keys } from "../../api/keys";
import type { PendingPurchaseOrder, Product, PurchaseOrder, Supplier } from "../../api/types";
import { PartyPicker } from "../../components/picker/PartyPicker";
import { ProductPicker } from "../../components/picker/ProductPicker";
import { Badge, Button, buttonClasses, Card, CardBody, CardHeader, PageHeader, SelectField, TextField } from "../../components/ui";
import { todayText } from "../../lib/dates";
import { formatRupees } from "../../lib/money";
import { askConfirmation } from "../../lib/platform";
import { useScanKeyBuffer } from "../../scan/useScanKeyBuffer";
import { NEW_KEY_HINT, SAVE_KEY_HINT, useScreenKeys } from "../../shell/screenKeys";
import { clearUnsaved, registerUnsavedGuard } from "../../shell/unsavedGuard";
import { isInterState } from "../sales/billMath";
import { newUid, useDocLines, useDocWrite } from "../sales/docLines";
import { AmountList, cell, LinesCard, plural, RemoveLineCell, showMoney } from "./purchaseKit";
import { blankGrnLine, checkGrn, grnLineAmounts, grnTotals, type GrnDraftLine, type GrnProduct } from "./purchaseMath";

const newLine = () => blankGrnLine(newUid());

interface LinkedPo {
  id: string;
  po_no: string;
}

const asProduct = (p: Product): GrnProduct => ({ id: p.id, name: p.name, gst_rate: p.gst_rate, conv_pack_to_base: p.conv_pack_to_base });

/** The rows of an order's pending lines, each with its product fetched (a failed fetch leaves none). */
async function poLines(po: Pick<PurchaseOrder, "po_no"> & { lines: PendingPurchaseOrder["lines"] }): Promise<GrnDraftLine[]> {
  const pending = po.lines.filter((l) => l.pending_qty > 0);
  return Promise.all(
    pending.map(async (l) => {
      const p = await products.get(l.product_id).catch(() => null);
      return {
        ...newLine(),
        product: p ? asProduct(p) : null,
        pack_qty: String(l.pending_qty),
        pack_rate: l.pack_rate ?? "",
        gst_rate: p?.gst_rate ?? "",
        po_line_id: l.id,
        po_label: `${po.po_no} · ${l.pending_qty} pending`,
      };
    }),
  );
}

/** The product of a scanned code: the barcode's owner first, else the best match of the product search. */
async function productForCode(code: string): Promise<Product | null> {
  const owner = await products.findByBarcode(code);
  if (owner) return owner;
  const found = await products.list({ q: code, limit: 1, only_active: true });
  return found[0] ?? null;
}

/** Puts the focus into the product field of line `n` once it is drawn. */
function focusProductOfLine(n: number, tries = 10) {
  const field = document.querySelector<HTMLInputElement>(`input[aria-label="Product, line ${n}"]`);
  if (field) field.focus();
  else if (tries > 0) requestAnimationFrame(() => focusProductOfLine(n, tries - 1));
}

/** A goods received note typed from the supplier's invoice, optionally receiving an open purchase order. */
export function GrnEntryScreen() {
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const poParam = params.get("po");
  const { lines, current, set, update, add, remove } = useDocLines(newLine, 3);
  const [supplier, setSupplier] = useState<Supplier | null>(null);
  const [invoiceNo, setInvoiceNo] = useState("");
  const [invoiceDate, setInvoiceDate] = useState(todayText());
  const [refNo, setRefNo] = useState("");
  const [terms, setTerms] = useState("0");
  const [notes, setNotes] = useState("");
  const [linked, setLinked] = useState<LinkedPo | null>(null);
  // Bumped when a supplier change is refused: the chooser is drawn afresh and shows the kept supplier.
  const [supplierField, setSupplierField] = useState(0);

  registerUnsavedGuard(lines.some((l) => l.product), "GRN");

  // The supplier comes first on the supplier's invoice: the screen opens
  // there, or on the invoice number when an order brings its supplier.
  const openedOnPo = useRef(poParam !== null);
  useEffect(() => {
    const first = openedOnPo.current ? document.querySelector<HTMLElement>("[data-first-field]") : document.getElementById("grn-supplier");
    first?.focus();
  }, []);

  const store = useQuery({ queryKey: keys.branch, queryFn: branch.get, staleTime: 300_000 });
  const inter = isInterState(store.data?.state_code, supplier?.state_code);
  const totals = grnTotals(lines, inter);

  const pendingPos = useQuery({
    queryKey: ["purchase", "pending-pos", supplier?.id],
    queryFn: () => purchaseOrders.pendingForSupplier(supplier!.id),
    enabled: !!supplier && !linked,
  });

  // Opening with ?po=: the order's supplier, the link, and its pending lines.
  const prefilled = useRef<string | null>(null);
  useEffect(() => {
    if (!poParam || prefilled.current === poParam) return;
    prefilled.current = poParam;
    void (async () => {
      const po = await purchaseOrders.get(poParam).catch(() => null);
      if (!po) return;
      const s = await suppliers.get(po.supplier_id).catch(() => null);
      if (s) {
        setSupplier(s);
        setTerms(String(s.payment_terms_days ?? 0));
      }
      setLinked({ id: po.id, po_no: po.po_no });
      const rows = await poLines(po);
      if (rows.length > 0) {
        set(rows);
        toast.success(`Loaded ${plural(rows.length, "item")} from PO ${po.po_no}`);
      }
    })();
  }, [poParam, set]);

  const unlink = () => {
    setLinked(null);
    set(current.current.map((l) => ({ ...l, po_line_id: null, po_label: null })));
  };

  // A supplier other than the linked order's would have its lines refused: ask to unlink, or keep the supplier.
  const chooseSupplier = async (s: Supplier | null) => {
    if (s?.id === supplier?.id) return;
    if (linked) {
      if (!(await askConfirmation(`Unlink PO ${linked.po_no}?`))) {
        setSupplierField((n) => n + 1);
        return;
      }
      unlink();
    }
    setSupplier(s);
    if (s) setTerms(String(s.payment_terms_days ?? 0));
  };

  const pickPo = async (id: string) => {
    const po = pendingPos.data?.find((p) => p.id === id);
    if (!po) return;
    if (current.current.some((l) => l.product) && !(await askConfirmation("Replace current lines with PO items?"))) return;
    const rows = await poLines(po);
    setLinked({ id: po.id, po_no: po.po_no });
    set(rows.length ? rows : [newLine(), newLine(), newLine()]);
    toast.success(`Loaded ${plural(rows.length, "pending item")} from ${po.po_no}`);
  };

  // A different product in a row ends that row's link to its order line.
  const pick = (uid: string, p: Product) => {
    const before = current.current.find((l) => l.uid === uid);
    const changed = before?.product?.id !== p.id;
    update(uid, {
      product: asProduct(p),
      ...(before && before.gst_rate.trim() === "" ? { gst_rate: p.gst_rate ?? "" } : {}),
      ...(changed ? { po_line_id: null, po_label: null } : {}),
    });
  };

  const scanIntoGrn = async (code: string) => {
    const p = await productForCode(code);
    if (!p) {
      toast.error(`No product matches barcode ${code}`);
      return;
    }
    const empty = current.current.find((l) => !l.product);
    if (empty) pick(empty.uid, p);
    else set([...current.current, { ...newLine(), product: asProduct(p), gst_rate: p.gst_rate ?? "" }]);
    toast.success(`Added ${p.name}`, { description: `Barcode ${code}` });
  };
  useScanKeyBuffer({ onScan: scanIntoGrn });

  const save = useDocWrite({
    write: grns.create,
    family: ["purchase"],
    also: [["inventory"], ["dash"], ["ledger"]],
    success: (g) => `GRN ${g.grn_no} saved · ${formatRupees(g.grand_total)}`,
    then: () => {
      clearUnsaved();
      navigate("/purchase", { replace: true });
    },
  });

  const onSave = () => {
    const checked = checkGrn(
      {
        supplier_id: supplier?.id ?? null,
        supplier_invoice_no: invoiceNo,
        supplier_invoice_date: invoiceDate,
        ref_no: refNo,
        payment_terms_days: terms,
        notes,
      },
      lines,
    );
    if (!checked.ok) {
      toast.error(checked.refusal.title, checked.refusal.description ? { description: checked.refusal.description } : undefined);
      return;
    }
    save.mutate(checked.input);
  };

  const addLine = () => {
    add();
    focusProductOfLine(current.current.length);
  };
  useScreenKeys({
    onNew: addLine,
    onSave: () => {
      if (!save.isPending) onSave();
    },
  });

  const pending = pendingPos.data ?? [];
  const cancelLink = (
    <Link to="/purchase" className={buttonClasses("ghost")}>
      Cancel
    </Link>
  );

  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="New purchase entry"
        subtitle="Type in the supplier's invoice, one line per batch received. Saving adds the goods to stock."
        actions={cancelLink}
      />
      {linked ? (
        <div className="flex flex-wrap items-center gap-3 rounded-lg border border-emerald-300 bg-emerald-50 px-4 py-2 text-sm text-emerald-900">
          <Badge tone="emerald">✓ Linked to PO</Badge>
          <span className="font-mono">{linked.po_no}</span>
          <span>This GRN will update the PO's received quantities and status on save.</span>
          <Button variant="ghost" size="sm" onClick={unlink}>
            Unlink
          </Button>
        </div>
      ) : (
        supplier &&
        pendingPos.isSuccess && (
          <div className="flex flex-wrap items-center gap-3 rounded-lg border border-blue-200 bg-blue-50 px-4 py-2 text-sm text-slate-800">
            {pending.length > 0 ? (
              <>
                <Badge tone="blue">{`${pending.length} pending PO${pending.length === 1 ? "" : "s"}`}</Badge>
                <span>for this supplier — load items?</span>
                <SelectField
                  aria-label="Pending purchase order"
                  className="w-80"
                  value=""
                  onChange={(e) => void pickPo(e.target.value)}
                  placeholder="— Pick a PO —"
                  options={pending.map((p) => ({
                    value: p.id,
                    label: `${p.po_no} · ${p.lines.length} pending · ₹${p.total_estimated_value}`,
                  }))}
                />
              </>
            ) : (
              <>
                <Badge tone="neutral">No pending PO</Badge>
                <span>— direct GRN ok (PO is optional). Or create a PO first to track procurement.</span>
                <Link to="/purchase/po/new" className={buttonClasses("secondary", "sm")}>
                  + Create PO
                </Link>
              </>
            )}
            <Link to="/purchase/po" className={buttonClasses("ghost", "sm")}>
              View all POs →
            </Link>
          </div>
        )
      )}
      <Card>
        <CardHeader title="Header" />
        <CardBody className="grid grid-cols-1 gap-3 md:grid-cols-3">
          <PartyPicker
            key={supplierField}
            kind="supplier"
            id="grn-supplier"
            label="Supplier"
            value={supplier}
            onChange={(s) => void chooseSupplier(s)}
            placeholder="— Select —"
          />
          <TextField
            label="Supplier invoice no."
            markRequired
            placeholder="As printed on vendor's bill"
            data-first-field
            value={invoiceNo}
            onChange={(e) => setInvoiceNo(e.target.value)}
          />
          <TextField label="Invoice date" type="date" markRequired value={invoiceDate} onChange={(e) => setInvoiceDate(e.target.value)} />
          <TextField label="Ref / LR no." placeholder="Transport, LR, eway" value={refNo} onChange={(e) => setRefNo(e.target.value)} />
          <TextField
            label="Payment terms (days)"
            type="number"
            min={0}
            inputMode="numeric"
            value={terms}
            onChange={(e) => setTerms(e.target.value)}
          />
          <TextField label="Notes" placeholder="Optional" value={notes} onChange={(e) => setNotes(e.target.value)} />
        </CardBody>
      </Card>
      <LinesCard
        subtitle={inter ? "Inter-state — IGST will apply" : "Intra-state — CGST + SGST split"}
        onAdd={addLine}
        footer={
          <p className="px-4 py-2 text-xs text-slate-600">
            {NEW_KEY_HINT} adds a line · Enter goes to the next field · {SAVE_KEY_HINT} saves the GRN
          </p>
        }
        columns={[
          ["#"],
          ["Product", "min-w-56"],
          ["Batch"],
          ["Expiry"],
          ["Pack qty"],
          ["Free"],
          ["Pack rate"],
          ["MRP"],
          ["Disc %"],
          ["GST %"],
          ["Total", "text-right"],
        ]}
      >
        {lines.map((l, i) => {
          const n = i + 1;
          const field = (key: keyof GrnDraftLine, label: string, extra: Record<string, unknown> = {}) => (
            <TextField
              aria-label={`${label}, line ${n}`}
              value={l[key] as string}
              onChange={(e) => update(l.uid, { [key]: e.target.value } as Partial<GrnDraftLine>)}
              {...extra}
            />
          );
          return (
            <tr key={l.uid} className="border-t border-slate-100">
              <td className={`${cell} pt-3 text-slate-600`}>{n}</td>
              <td className={cell}>
                <ProductPicker aria-label={`Product, line ${n}`} value={l.product} onSelect={(p) => pick(l.uid, p)} />
                {l.po_label && (
                  <p className="mt-1 flex items-center gap-1 text-xs text-slate-600">
                    <Badge tone="emerald">PO</Badge>
                    {l.po_label}
                  </p>
                )}
              </td>
              <td className={`${cell} w-28`}>{field("batch_no", "Batch")}</td>
              <td className={`${cell} w-36`}>{field("expiry_date", "Expiry", { type: "date" })}</td>
              <td className={`${cell} w-20`}>{field("pack_qty", "Pack qty", { type: "number", min: 0, inputMode: "numeric" })}</td>
              <td className={`${cell} w-20`}>{field("free_qty_packs", "Free", { type: "number", min: 0, inputMode: "numeric" })}</td>
              <td className={`${cell} w-24`}>{field("pack_rate", "Pack rate", { inputMode: "decimal" })}</td>
              <td className={`${cell} w-24`}>{field("mrp", "MRP", { inputMode: "decimal" })}</td>
              <td className={`${cell} w-20`}>{field("discount_pct", "Disc %", { inputMode: "decimal" })}</td>
              <td className={`${cell} w-20`}>
                {field("gst_rate", "GST %", { inputMode: "decimal", placeholder: l.product?.gst_rate ?? "" })}
              </td>
              <td className={`${cell} pt-3 text-right font-mono`} data-testid={`line-total-${n}`}>
                {showMoney(grnLineAmounts(l, inter).line_total)}
              </td>
              <RemoveLineCell onRemove={() => remove(l.uid)} />
            </tr>
          );
        })}
      </LinesCard>
      <Card>
        <CardBody className="grid grid-cols-1 gap-4 md:grid-cols-3">
          <AmountList
            title="Summary"
            rows={[
              ["Subtotal", totals.subtotal],
              ["Discount", totals.discount],
              ["Taxable", totals.taxable],
            ]}
          />
          <AmountList
            title="Tax"
            rows={[
              ...(inter
                ? [["IGST", totals.igst] as const]
                : [["CGST", totals.cgst] as const, ["SGST", totals.sgst] as const]),
              ["Round off", totals.roundOff],
            ]}
          />
          <div className="flex flex-col gap-2 rounded-lg bg-slate-900 p-4 text-white">
            <span className="text-xs tracking-wide uppercase">Grand total</span>
            <span className="font-mono text-3xl font-bold" data-testid="grn-grand-total">
              ₹ {showMoney(totals.grandTotal)}
            </span>
          </div>
        </CardBody>
      </Card>
      <div className="flex justify-end gap-2">
        <Button variant="secondary" disabled={save.isPending} onClick={() => navigate("/purchase")}>
          Cancel
        </Button>
        {/* A submit button, so Enter on the last field walks on to it. */}
        <Button type="submit" onClick={onSave} disabled={save.isPending} title={`Save GRN (${SAVE_KEY_HINT})`} aria-keyshortcuts="Control+S">
          {save.isPending ? "Saving…" : "Save GRN"}
        </Button>
      </div>
    </div>
  );
}
