import { useState } from "react";
import { useNavigate } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { toast } from "sonner";
import { bills, branch, grns, products, purchaseReturns } from "../../api/client";
import { keys } from "../../api/keys";
import type { BatchForProduct, Product, Supplier } from "../../api/types";
import { PartyPicker } from "../../components/picker/PartyPicker";
import { Card, CardBody, CardHeader, PageHeader, SelectField, TextField } from "../../components/ui";
import { showDate, todayText } from "../../lib/dates";
import { amountText, readDecimal } from "../../lib/decimal";
import { formatRupees } from "../../lib/money";
import { askConfirmation } from "../../lib/platform";
import { newUid, orNull, useDocLines, useDocWrite } from "../sales/docLines";
import { CancelLink, cell, LineStartCells, LinesCard, RemoveLineCell, SaveBox, showMoney } from "./purchaseKit";
import { batchesWithStock, checkReturnLines, returnLineTotal, returnTotals, type ReturnDraftLine } from "./purchaseMath";

export const RETURN_REASONS: [value: string, label: string][] = [
  ["EXPIRY", "Expired stock"],
  ["DAMAGE", "Damaged in transit / storage"],
  ["WRONG_DELIVERY", "Wrong delivery / wrong product"],
  ["SURPLUS", "Surplus / over-stock"],
  ["OTHER", "Other"],
];

const newLine = (): ReturnDraftLine => ({
  uid: newUid(),
  grn_line_id: null,
  product: null,
  batches: null,
  batch_id: "",
  batch_no: "",
  expiry_date: "",
  pack_qty: "",
  pack_rate: "",
  gst_rate: "",
});

const batchFields = (b: BatchForProduct | undefined) =>
  b ? { batch_id: b.batch_id, batch_no: b.batch_no, expiry_date: b.expiry_date ?? "" } : { batch_id: "", batch_no: "", expiry_date: "" };

const typedQty = (l: ReturnDraftLine) => !!l.product && readDecimal(l.pack_qty).gt(0);

/** Goods sent back to a supplier: a debit note that takes the packs out of the chosen batches. */
export function ReturnEntryScreen() {
  const navigate = useNavigate();
  const { lines, current, set, update, add, remove } = useDocLines(newLine, 1);
  const [supplier, setSupplier] = useState<Supplier | null>(null);
  const [supplierField, setSupplierField] = useState(0);
  const [date, setDate] = useState(todayText());
  const [reason, setReason] = useState("EXPIRY");
  const [grnId, setGrnId] = useState("");
  const [notes, setNotes] = useState("");

  const store = useQuery({ queryKey: keys.branch, queryFn: branch.get, staleTime: 300_000 });
  const supplierGrns = useQuery({
    queryKey: ["purchase", "grns", "by-supplier", supplier?.id],
    queryFn: () => grns.list({ supplier_id: supplier!.id, limit: 50 }),
    enabled: !!supplier,
  });
  const totals = returnTotals(lines);

  // The product's batches, for the choice and the stock check; a failed lookup leaves the row without a batch.
  const loadBatches = (productId: string) => bills.batchesForProduct(productId).catch(() => null);

  // Rows loaded from a GRN belong to its supplier: a new supplier drops them (asking when quantities were typed).
  const chooseSupplier = async (s: Supplier | null) => {
    if (s?.id === supplier?.id) return;
    const fromGrn = current.current.filter((l) => l.grn_line_id);
    if (fromGrn.some(typedQty) && !(await askConfirmation("Changing the supplier drops the lines loaded from the GRN. Continue?"))) {
      setSupplierField((n) => n + 1);
      return;
    }
    if (fromGrn.length) {
      const rest = current.current.filter((l) => !l.grn_line_id);
      set(rest.length ? rest : [newLine()]);
    }
    setSupplier(s);
    setGrnId("");
  };

  const chooseGrn = async (id: string) => {
    if (id === grnId) return;
    if (current.current.some(typedQty) && !(await askConfirmation("Replace the lines you have entered with this GRN's items?"))) return;
    setGrnId(id);
    if (!id) return;
    const grn = await grns.get(id).catch(() => null);
    if (!grn) return;
    const rows = await Promise.all(
      grn.lines.map(async (gl) => {
        const [p, batches] = await Promise.all([products.get(gl.product_id).catch(() => null), loadBatches(gl.product_id)]);
        return {
          ...newLine(),
          grn_line_id: gl.id,
          product: { id: gl.product_id, name: gl.product_name || "—", gst_rate: gl.gst_rate, conv_pack_to_base: p?.conv_pack_to_base ?? 1 },
          batches,
          batch_id: gl.batch_id,
          batch_no: gl.batch_no,
          expiry_date: gl.expiry_date ?? "",
          pack_rate: gl.pack_rate,
          gst_rate: gl.gst_rate,
        };
      }),
    );
    set(rows.length ? rows : [newLine()]);
    toast.success(`Loaded ${rows.length} lines from GRN ${grn.grn_no} — set quantities to return`);
  };

  // A chosen product takes its first-expiring batch that has stock; one without stock leaves the row without a batch.
  const pick = async (uid: string, p: Product) => {
    const before = current.current.find((l) => l.uid === uid);
    update(uid, {
      product: { id: p.id, name: p.name, gst_rate: p.gst_rate, conv_pack_to_base: p.conv_pack_to_base },
      grn_line_id: null,
      batches: null,
      ...batchFields(undefined),
      ...(before && before.gst_rate.trim() === "" ? { gst_rate: p.gst_rate ?? "" } : {}),
    });
    const batches = await loadBatches(p.id);
    const line = current.current.find((l) => l.uid === uid);
    if (!line || line.product?.id !== p.id) return;
    const first = batches ? batchesWithStock(batches)[0] : undefined;
    update(uid, { batches, ...batchFields(first), ...(first && before?.gst_rate.trim() === "" ? { gst_rate: first.gst_rate } : {}) });
    if (batches && !first) toast.error(`No stock of ${p.name} to return`);
  };

  const post = useDocWrite({
    write: purchaseReturns.create,
    family: ["purchase", "returns"],
    also: [["purchase"], ["dash"], ["ledger"], ["inventory"]],
    success: (r) => `Return ${r.return_no} posted · ${formatRupees(r.grand_total)}`,
    failure: "Could not post return",
    then: () => navigate("/purchase/returns", { replace: true }),
  });

  const onPost = () => {
    if (!supplier) {
      toast.error("Pick a supplier");
      return;
    }
    const checked = checkReturnLines(lines, store.data?.allow_negative_stock === true);
    if (!checked.ok) {
      toast.error(checked.message);
      return;
    }
    post.mutate({
      return_date: orNull(date),
      supplier_id: supplier.id,
      grn_id: grnId || null,
      reason,
      notes: orNull(notes),
      lines: checked.lines.map((l) => ({
        grn_line_id: l.grn_line_id,
        product_id: l.product!.id,
        batch_id: l.batch_id,
        pack_qty: l.qty,
        pack_rate: l.pack_rate.trim() === "" ? "0" : l.pack_rate,
        gst_rate: orNull(l.gst_rate),
      })),
    });
  };

  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="New purchase return"
        subtitle="Reduces stock at the chosen batch and posts a DEBIT to the supplier ledger (we owe them less)."
        actions={<CancelLink to="/purchase/returns" />}
      />
      <Card>
        <CardHeader title="Header" />
        <CardBody className="grid grid-cols-1 gap-3 md:grid-cols-3">
          <PartyPicker
            key={supplierField}
            kind="supplier"
            id="pr-supplier"
            label="Supplier"
            value={supplier}
            onChange={(s) => void chooseSupplier(s)}
            placeholder="— Select —"
          />
          <TextField label="Return date" type="date" markRequired value={date} onChange={(e) => setDate(e.target.value)} />
          <SelectField
            label="Reason"
            required
            value={reason}
            onChange={(e) => setReason(e.target.value)}
            options={RETURN_REASONS.map(([value, label]) => ({ value, label }))}
          />
          <SelectField
            label="Source GRN (optional)"
            hint="Pick to auto-fill lines from a specific GRN"
            disabled={!supplier}
            value={grnId}
            onChange={(e) => void chooseGrn(e.target.value)}
            placeholder="— Free-form return —"
            options={(supplierGrns.data ?? []).map((g) => ({
              value: g.id,
              label: `${g.grn_no} · ${showDate(g.supplier_invoice_date)} · ${formatRupees(g.grand_total)}`,
            }))}
          />
          <TextField label="Notes" className="md:col-span-2" placeholder="Optional" value={notes} onChange={(e) => setNotes(e.target.value)} />
        </CardBody>
      </Card>
      <LinesCard
        subtitle="Each line creates a stock OUT event from the chosen batch. Qty must not exceed on-hand stock."
        onAdd={add}
        columns={[
          ["#"],
          ["Product", "w-[30%]"],
          ["Batch"],
          ["Expiry"],
          ["Pack qty", "w-20"],
          ["Pack rate", "w-24"],
          ["GST %", "w-20"],
          ["Total", "text-right"],
        ]}
      >
        {lines.map((l, i) => {
          const n = i + 1;
          const total = returnLineTotal(l);
          const choices = !l.grn_line_id && l.batches ? batchesWithStock(l.batches) : [];
          return (
            <tr key={l.uid} className="border-t border-slate-100">
              <LineStartCells n={n} product={l.product} onSelect={(p) => void pick(l.uid, p)} />
              <td className={choices.length > 1 ? cell : `${cell} pt-3`}>
                {choices.length > 1 ? (
                  <SelectField
                    aria-label={`Batch, line ${n}`}
                    value={l.batch_id}
                    onChange={(e) => update(l.uid, batchFields(choices.find((b) => b.batch_id === e.target.value)))}
                    options={choices.map((b) => ({ value: b.batch_id, label: `${b.batch_no} · ${b.stock_packs} pk` }))}
                  />
                ) : (
                  <span className="font-mono" data-testid={`batch-${n}`}>
                    {l.batch_no || (l.product && l.batches ? "No stock" : "—")}
                  </span>
                )}
              </td>
              <td className={`${cell} pt-3`}>{l.expiry_date ? showDate(l.expiry_date) : "—"}</td>
              <td className={cell}>
                <TextField aria-label={`Pack qty, line ${n}`} type="number" min={0} inputMode="numeric" value={l.pack_qty} onChange={(e) => update(l.uid, { pack_qty: e.target.value })} />
              </td>
              <td className={cell}>
                <TextField aria-label={`Pack rate, line ${n}`} inputMode="decimal" value={l.pack_rate} onChange={(e) => update(l.uid, { pack_rate: e.target.value })} />
              </td>
              <td className={cell}>
                <TextField aria-label={`GST %, line ${n}`} inputMode="decimal" value={l.gst_rate} onChange={(e) => update(l.uid, { gst_rate: e.target.value })} />
              </td>
              <td className={`${cell} pt-3 text-right font-mono`}>{total.gt(0) ? formatRupees(amountText(total)) : "—"}</td>
              <RemoveLineCell onRemove={() => remove(l.uid)} />
            </tr>
          );
        })}
      </LinesCard>
      <SaveBox
        note="On save: each line writes a stock OUT event for the chosen batch and the supplier ledger gets a DEBIT (reducing what we owe). To undo, cancel from the return view — stock and ledger entries are reversed."
        label="Debit note total"
        total={showMoney(totals.total)}
        testId="return-total"
        sub={`Subtotal ${formatRupees(amountText(totals.subtotal))} · GST ${formatRupees(amountText(totals.gst))}`}
        cancelTo="/purchase/returns"
        saveLabel="Post return"
        busyLabel="Posting…"
        busy={post.isPending}
        onSave={onPost}
        className="border-red-200 bg-red-50"
        tone="text-red-900"
      />
    </div>
  );
}
