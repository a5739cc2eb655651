import { useState } from "react";
import { useNavigate } from "react-router";
import { toast } from "sonner";
import { purchaseOrders } from "../../api/client";
import type { Supplier } from "../../api/types";
import { PartyPicker } from "../../components/picker/PartyPicker";
import { Card, CardBody, CardHeader, PageHeader, TextField } from "../../components/ui";
import { todayText } from "../../lib/dates";
import { formatRupees, showRupees } from "../../lib/money";
import { newUid, orNull, useDocLines, useDocWrite } from "../sales/docLines";
import { CancelLink, cell, LineStartCells, LinesCard, RemoveLineCell, SaveBox } from "./purchaseKit";
import { checkPoLines, poLineValue, poTotal, type PoDraftLine } from "./purchaseMath";
import { amountText } from "../../lib/decimal";

const newLine = (): PoDraftLine => ({ uid: newUid(), product: null, pack_qty: "", pack_rate: "", notes: "" });

/** A purchase order typed by hand: supplier, dates and lines in packs. */
export function PoEntryScreen() {
  const navigate = useNavigate();
  const { lines, update, add, remove } = useDocLines(newLine, 2);
  const [supplier, setSupplier] = useState<Supplier | null>(null);
  const [poDate, setPoDate] = useState(todayText());
  const [expected, setExpected] = useState("");
  const [notes, setNotes] = useState("");

  const save = useDocWrite({
    write: purchaseOrders.create,
    family: ["purchase", "po-list"],
    success: (po) => `PO ${po.po_no} created · ${formatRupees(po.total_estimated_value)}`,
    failure: "Could not save PO",
    then: (po) => navigate(`/purchase/po/${po.id}`, { replace: true }),
  });

  const onSave = () => {
    if (!supplier) {
      toast.error("Pick a supplier");
      return;
    }
    const checked = checkPoLines(lines);
    if (!checked.ok) {
      toast.error(checked.message);
      return;
    }
    save.mutate({
      po_date: orNull(poDate),
      supplier_id: supplier.id,
      expected_delivery_date: orNull(expected),
      notes: orNull(notes),
      lines: checked.lines.map((l) => ({
        product_id: l.product!.id,
        ordered_qty: l.qty,
        pack_rate: orNull(l.pack_rate),
        notes: orNull(l.notes),
      })),
    });
  };

  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="New purchase order"
        subtitle="Send to supplier. Status auto-updates from PENDING → PARTIAL → COMPLETED as GRNs are received against this PO."
        actions={<CancelLink to="/purchase/po" />}
      />
      <Card>
        <CardHeader title="Header" />
        <CardBody className="grid grid-cols-1 gap-3 md:grid-cols-4">
          <PartyPicker kind="supplier" id="po-supplier" label="Supplier" value={supplier} onChange={setSupplier} placeholder="— Select —" />
          <TextField label="PO date" type="date" markRequired value={poDate} onChange={(e) => setPoDate(e.target.value)} />
          <TextField label="Expected delivery" type="date" value={expected} onChange={(e) => setExpected(e.target.value)} />
          <TextField label="Notes" placeholder="Optional" value={notes} onChange={(e) => setNotes(e.target.value)} />
        </CardBody>
      </Card>
      <LinesCard
        onAdd={add}
        columns={[["#"], ["Product", "w-[36%]"], ["Qty", "w-24"], ["Pack rate", "w-28"], ["Estimated", "text-right"], ["Notes"]]}
      >
        {lines.map((l, i) => {
          const n = i + 1;
          const value = poLineValue(l);
          return (
            <tr key={l.uid} className="border-t border-slate-100">
              <LineStartCells n={n} product={l.product} onSelect={(p) => update(l.uid, { product: { id: p.id, name: p.name } })} />
              <td className={cell}>
                <TextField aria-label={`Qty, line ${n}`} type="number" min={0} inputMode="numeric" value={l.pack_qty} onChange={(e) => update(l.uid, { pack_qty: e.target.value })} />
              </td>
              <td className={cell}>
                <TextField aria-label={`Pack rate, line ${n}`} inputMode="decimal" value={l.pack_rate} onChange={(e) => update(l.uid, { pack_rate: e.target.value })} />
              </td>
              <td className={`${cell} pt-3 text-right font-mono`}>{value && value.gt(0) ? formatRupees(amountText(value)) : "—"}</td>
              <td className={cell}>
                <TextField aria-label={`Notes, line ${n}`} placeholder="Optional" value={l.notes} onChange={(e) => update(l.uid, { notes: e.target.value })} />
              </td>
              <RemoveLineCell onRemove={() => remove(l.uid)} />
            </tr>
          );
        })}
      </LinesCard>
      <SaveBox
        note="Lines below the supplier's pack-size threshold will be rounded up at GRN time. Status updates automatically as GRNs are entered against this PO."
        label="Estimated total"
        total={showRupees(poTotal(lines).toFixed(2))}
        testId="po-total"
        cancelTo="/purchase/po"
        saveLabel="Save PO"
        busyLabel="Saving…"
        busy={save.isPending}
        onSave={onSave}
      />
    </div>
  );
}
