import { useState } from "react";
import { useNavigate } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { toast } from "sonner";
import { bills, branch, grns, products, purchaseReturns } from "../../api/client";
import { keys } from "../../api/keys";
import type { Product, Supplier } from "../../api/types";
import { PartyPicker } from "../../components/picker/PartyPicker";
import { Card, CardBody, CardHeader, PageHeader, SelectField, TextField } from "../../components/ui";
import { showDate, todayText } from "../../lib/dates";
import { amountText } from "../../lib/decimal";
import { formatRupees } from "../../lib/money";
import { askConfirmation } from "../../lib/platform";
import { newUid, useDocLines, useDocWrite } from "../sales/docLines";
import { CancelLink, LinesCard, SaveBox, showMoney } from "./purchaseKit";
import { checkReturnLines, returnTotals } from "./purchaseMath";
import { RETURN_COLUMNS, ReturnLineRow } from "./ReturnEntryParts";
import {
  afterSupplierChange,
  blankReturnLine,
  returnBatchesLoaded,
  returnInput,
  returnProductChosen,
  RETURN_REASONS,
  rowsFromGrn,
  typedQty,
} from "./returnEntry";

export { RETURN_REASONS };

const newLine = () => blankReturnLine(newUid());
const productOf = (id: string) => products.get(id);
// The product's batches, for the choice and the stock check; a failed lookup leaves the row without a batch.
const loadBatches = (productId: string) => bills.batchesForProduct(productId).catch(() => null);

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

  // Rows loaded from a GRN belong to its supplier: a new supplier drops them (asking when quantities were typed).
  const chooseSupplier = async (s: Supplier | null) => {
    if (s?.id === supplier?.id) return;
    const after = afterSupplierChange(current.current, newUid);
    if (after.ask && !(await askConfirmation("Changing the supplier drops the lines loaded from the GRN. Continue?"))) {
      setSupplierField((n) => n + 1);
      return;
    }
    if (after.rows !== current.current) set(after.rows);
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
    const rows = await rowsFromGrn(grn.lines, productOf, loadBatches, newUid);
    set(rows.length ? rows : [newLine()]);
    toast.success(`Loaded ${rows.length} lines from GRN ${grn.grn_no} — set quantities to return`);
  };

  // A chosen product takes its first-expiring batch that has stock; one without stock leaves the row without a batch.
  const pick = async (uid: string, p: Product) => {
    const before = current.current.find((l) => l.uid === uid);
    update(uid, returnProductChosen(before, p));
    const batches = await loadBatches(p.id);
    const line = current.current.find((l) => l.uid === uid);
    if (!line || line.product?.id !== p.id) return;
    const loaded = returnBatchesLoaded(before?.gst_rate.trim() !== "", batches);
    update(uid, loaded.change);
    if (loaded.noStock) toast.error(`No stock of ${p.name} to return`);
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
    if (!supplier) return void toast.error("Pick a supplier");
    const checked = checkReturnLines(lines, store.data?.allow_negative_stock === true);
    if (!checked.ok) return void toast.error(checked.message);
    post.mutate(returnInput({ date, supplierId: supplier.id, grnId, reason, notes }, checked.lines));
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
        columns={RETURN_COLUMNS}
      >
        {lines.map((l, i) => (
          <ReturnLineRow
            key={l.uid}
            n={i + 1}
            line={l}
            onChange={(change) => update(l.uid, change)}
            onPick={(p) => void pick(l.uid, p)}
            onRemove={() => remove(l.uid)}
          />
        ))}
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
