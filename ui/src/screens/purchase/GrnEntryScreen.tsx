import { useEffect, useRef, useState } from "react";
import { Link, useNavigate, useSearchParams } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { toast } from "sonner";
import { branch, grns, products, purchaseOrders, suppliers } from "../../api/client";
import { keys } from "../../api/keys";
import type { Product, Supplier } from "../../api/types";
import { Button, buttonClasses, PageHeader } from "../../components/ui";
import { todayText } from "../../lib/dates";
import { formatRupees } from "../../lib/money";
import { askConfirmation } from "../../lib/platform";
import { useScanKeyBuffer } from "../../scan/useScanKeyBuffer";
import { NEW_KEY_HINT, SAVE_KEY_HINT, useScreenKeys } from "../../shell/screenKeys";
import { clearUnsaved, registerUnsavedGuard } from "../../shell/unsavedGuard";
import { isInterState } from "../sales/billMath";
import { newUid, useDocLines, useDocWrite } from "../sales/docLines";
import { productChosen, rowsFromPendingOrder, unlinkedRows, withScannedProduct } from "./grnEntry";
import { GRN_COLUMNS, GrnHeaderCard, GrnLineRow, GrnTotalsCard, PoBanner, type GrnHeaderTexts } from "./GrnEntryParts";
import { LinesCard, plural } from "./purchaseKit";
import { blankGrnLine, checkGrn, grnTotals } from "./purchaseMath";

const newLine = () => blankGrnLine(newUid());
const productOf = (id: string) => products.get(id);

interface LinkedPo {
  id: string;
  po_no: string;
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
  const [texts, setTexts] = useState<GrnHeaderTexts>({ invoiceNo: "", invoiceDate: todayText(), refNo: "", terms: "0", notes: "" });
  const onText = (change: Partial<GrnHeaderTexts>) => setTexts((t) => ({ ...t, ...change }));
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
        onText({ terms: String(s.payment_terms_days ?? 0) });
      }
      setLinked({ id: po.id, po_no: po.po_no });
      const rows = await rowsFromPendingOrder(po, productOf, newUid);
      if (rows.length > 0) {
        set(rows);
        toast.success(`Loaded ${plural(rows.length, "item")} from PO ${po.po_no}`);
      }
    })();
  }, [poParam, set]);

  const unlink = () => {
    setLinked(null);
    set(unlinkedRows(current.current));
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
    if (s) onText({ terms: String(s.payment_terms_days ?? 0) });
  };

  const pickPo = async (id: string) => {
    const po = pendingPos.data?.find((p) => p.id === id);
    if (!po) return;
    if (current.current.some((l) => l.product) && !(await askConfirmation("Replace current lines with PO items?"))) return;
    const rows = await rowsFromPendingOrder(po, productOf, newUid);
    setLinked({ id: po.id, po_no: po.po_no });
    set(rows.length ? rows : [newLine(), newLine(), newLine()]);
    toast.success(`Loaded ${plural(rows.length, "pending item")} from ${po.po_no}`);
  };

  const pick = (uid: string, p: Product) => update(uid, productChosen(current.current.find((l) => l.uid === uid), p));

  useScanKeyBuffer({
    onScan: async (code: string) => {
      const p = await productForCode(code);
      if (!p) return void toast.error(`No product matches barcode ${code}`);
      set(withScannedProduct(current.current, p, newUid));
      toast.success(`Added ${p.name}`, { description: `Barcode ${code}` });
    },
  });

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
        supplier_invoice_no: texts.invoiceNo,
        supplier_invoice_date: texts.invoiceDate,
        ref_no: texts.refNo,
        payment_terms_days: texts.terms,
        notes: texts.notes,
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

  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="New purchase entry"
        subtitle="Type in the supplier's invoice, one line per batch received. Saving adds the goods to stock."
        actions={
          <Link to="/purchase" className={buttonClasses("ghost")}>
            Cancel
          </Link>
        }
      />
      <PoBanner
        linked={linked}
        pending={supplier && pendingPos.isSuccess ? pendingPos.data : null}
        onUnlink={unlink}
        onPick={(id) => void pickPo(id)}
      />
      <GrnHeaderCard supplierKey={supplierField} supplier={supplier} onSupplier={(s) => void chooseSupplier(s)} texts={texts} onText={onText} />
      <LinesCard
        subtitle={inter ? "Inter-state — IGST will apply" : "Intra-state — CGST + SGST split"}
        onAdd={addLine}
        footer={
          <p className="px-4 py-2 text-xs text-slate-600">
            {NEW_KEY_HINT} adds a line · Enter goes to the next field · {SAVE_KEY_HINT} saves the GRN
          </p>
        }
        columns={GRN_COLUMNS}
      >
        {lines.map((l, i) => (
          <GrnLineRow
            key={l.uid}
            n={i + 1}
            line={l}
            inter={inter}
            onChange={(change) => update(l.uid, change)}
            onPick={(p) => pick(l.uid, p)}
            onRemove={() => remove(l.uid)}
          />
        ))}
      </LinesCard>
      <GrnTotalsCard totals={totals} inter={inter} />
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
