import { useState } from "react";
import { useNavigate } from "react-router";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { commands } from "../../api/client";
import { families, invalidate } from "../../api/keys";
import type { OpeningStockInput } from "../../api/types";
import { Card, CardBody, PageHeader, TextField } from "../../components/ui";
import type { AppError } from "../../lib/bridge";
import { todayText } from "../../lib/dates";
import { newUid, useDocLines } from "../sales/docLines";
import { CancelLink, cell, LineStartCells, LinesCard, RemoveLineCell, SaveButtons } from "../purchase/purchaseKit";
import { checkOpeningStock, type OpeningLine } from "./inventoryRules";
import { useSaveOnce } from "../../lib/useSaveOnce";

const newLine = (): OpeningLine => ({
  uid: newUid(),
  product: null,
  batch_no: "",
  mfg_date: "",
  expiry_date: "",
  pack_qty: "",
  pack_rate: "",
  mrp: "",
});

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

/** Stock already on the shelf, loaded batch by batch without a supplier invoice. */
export function OpeningStockScreen() {
  const navigate = useNavigate();
  const client = useQueryClient();
  const { lines, update, add, remove } = useDocLines(newLine, 1);
  const [date, setDate] = useState(todayText());
  const [notes, setNotes] = useState("");

  const save = useSaveOnce(useMutation({
    mutationFn: (input: OpeningStockInput) => commands.createOpeningStock(input),
    onSuccess: async (r) => {
      toast.success(`${r.batches_created} ${plural(r.batches_created, "batch", "batches")} loaded`, {
        description: `${r.total_units} ${plural(r.total_units, "unit", "units")} added to stock`,
      });
      await invalidate(client, families.inventory, families.dash);
      navigate("/inventory", { replace: true });
    },
    onError: (e: AppError) => {
      toast.error("Could not save opening stock", { description: e.message });
    },
  }));

  const onSave = () => {
    const checked = checkOpeningStock({ date, notes }, lines);
    if (!checked.ok) {
      toast.error(checked.message, checked.description ? { description: checked.description } : undefined);
      return;
    }
    save.mutate(checked.input);
  };

  const field = (l: OpeningLine, n: number, key: keyof OpeningLine, label: string, extra: object = {}) => (
    <TextField
      aria-label={`${label}, line ${n}`}
      value={l[key] as string}
      onChange={(e) => update(l.uid, { [key]: e.target.value })}
      {...extra}
    />
  );

  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="Opening stock entry"
        subtitle="Bootstrap inventory without a supplier invoice — for first-time setup or migration from another system. Each line creates a batch + writes a positive stock-ledger event."
        actions={<CancelLink to="/inventory" />}
      />
      <p className="rounded-lg border border-amber-300 bg-amber-50 px-4 py-3 text-sm text-amber-900">
        <b>When to use this:</b> opening balance only — for stock already on the shelf with no supplier invoice
        (migration, new branch, etc.). For normal incoming goods, use <b>Purchase → New GRN</b> instead so GST input
        credit and supplier ledger work correctly.
      </p>
      <Card>
        <CardBody className="grid grid-cols-1 gap-3 md:grid-cols-3">
          <TextField label="Entry date" type="date" markRequired value={date} onChange={(e) => setDate(e.target.value)} />
          <TextField
            label="Notes (optional)"
            className="md:col-span-2"
            placeholder="e.g. Migrated from old billing software, counted on 1 April"
            value={notes}
            onChange={(e) => setNotes(e.target.value)}
          />
        </CardBody>
      </Card>
      <LinesCard
        onAdd={add}
        columns={[["#"], ["Product", "w-[26%]"], ["Batch no."], ["Mfg date"], ["Expiry"], ["Pack qty", "w-20"], ["Pack rate ₹", "w-24"], ["MRP ₹", "w-24"]]}
      >
        {lines.map((l, i) => {
          const n = i + 1;
          return (
            <tr key={l.uid} className="border-t border-slate-100">
              <LineStartCells n={n} product={l.product} onSelect={(p) => update(l.uid, { product: { id: p.id, name: p.name } })} />
              <td className={cell}>{field(l, n, "batch_no", "Batch no.", { placeholder: "Batch no." })}</td>
              <td className={cell}>{field(l, n, "mfg_date", "Mfg date", { type: "date" })}</td>
              <td className={cell}>{field(l, n, "expiry_date", "Expiry", { type: "date" })}</td>
              <td className={cell}>{field(l, n, "pack_qty", "Pack qty", { type: "number", min: 1, placeholder: "qty" })}</td>
              <td className={cell}>{field(l, n, "pack_rate", "Pack rate", { inputMode: "decimal", placeholder: "cost" })}</td>
              <td className={cell}>{field(l, n, "mrp", "MRP", { inputMode: "decimal", placeholder: "MRP" })}</td>
              <RemoveLineCell onRemove={() => remove(l.uid)} />
            </tr>
          );
        })}
      </LinesCard>
      <div className="flex justify-end gap-2">
        <SaveButtons cancelTo="/inventory" saveLabel="Save opening stock" busyLabel="Saving…" busy={save.isPending} onSave={onSave} />
      </div>
    </div>
  );
}
