import { useState } from "react";
import { useNavigate } from "react-router";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { bills, branch, stockAdjustments } from "../../api/client";
import { families, invalidate, keys } from "../../api/keys";
import type { Product, StockAdjustmentInput } from "../../api/types";
import { Card, CardBody, PageHeader, SelectField, TextField } from "../../components/ui";
import type { AppError } from "../../lib/bridge";
import { showDate, todayText } from "../../lib/dates";
import { newUid, useDocLines } from "../sales/docLines";
import { CancelLink, cell, LineStartCells, LinesCard, RemoveLineCell, SaveButtons } from "../purchase/purchaseKit";
import { checkAdjustment, offeredBatches, REASONS, type AdjustmentLine } from "./inventoryRules";

const newLine = (): AdjustmentLine => ({
  uid: newUid(),
  product: null,
  batches: [],
  batch_id: "",
  on_hand: 0,
  counted_qty: "",
  delta_base: "",
  notes: "",
});

/** A stock correction: a physical count per batch, or a signed change with its reason. */
export function AdjustmentEntryScreen() {
  const navigate = useNavigate();
  const client = useQueryClient();
  const { lines, current, update, add, remove } = useDocLines(newLine, 1);
  const [date, setDate] = useState(todayText());
  const [reason, setReason] = useState("CYCLE_COUNT");
  const [notes, setNotes] = useState("");
  const counting = reason === "CYCLE_COUNT";
  const store = useQuery({ queryKey: keys.branch, queryFn: branch.get, staleTime: 300_000 });

  const pick = async (uid: string, p: Product) => {
    update(uid, { product: { id: p.id, name: p.name }, batches: [], batch_id: "", on_hand: 0 });
    try {
      const batches = offeredBatches(await bills.batchesForProduct(p.id));
      if (current.current.find((l) => l.uid === uid)?.product?.id !== p.id) return;
      const first = batches[0];
      update(uid, { batches, batch_id: first?.batch_id ?? "", on_hand: first?.stock_base ?? 0 });
    } catch {
      // The line stays without batches and cannot be posted until a product with batches is chosen.
    }
  };

  const chooseBatch = (l: AdjustmentLine, batchId: string) => {
    const b = l.batches.find((x) => x.batch_id === batchId);
    update(l.uid, { batch_id: batchId, on_hand: b?.stock_base ?? 0 });
  };

  const post = useMutation({
    mutationFn: (input: StockAdjustmentInput) => stockAdjustments.create(input),
    onSuccess: async (a) => {
      toast.success(`Adjustment ${a.adjustment_no} posted`);
      await invalidate(client, families.inventory, families.dash);
      navigate("/inventory/adjustments", { replace: true });
    },
    onError: (e: AppError) => {
      toast.error("Could not post", { description: e.message });
    },
  });

  const onPost = () => {
    // Until the store's policy is read, a reduction past stock is refused.
    const checked = checkAdjustment({ date, reason, notes }, lines, store.data?.allow_negative_stock ?? false);
    if (!checked.ok) {
      toast.error(checked.message, checked.description ? { description: checked.description } : undefined);
      return;
    }
    post.mutate(checked.input);
  };

  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="New stock adjustment"
        subtitle={
          counting
            ? "Cycle count: enter the physical count for each batch — system computes the delta."
            : "Enter the +/- delta in base units. Negative reduces stock, positive increases."
        }
        actions={<CancelLink to="/inventory/adjustments" />}
      />
      <Card>
        <CardBody className="grid grid-cols-1 gap-3 md:grid-cols-3">
          <TextField label="Date" type="date" markRequired value={date} onChange={(e) => setDate(e.target.value)} />
          <SelectField
            label="Reason"
            required
            options={REASONS.map((r) => ({ value: r.value, label: r.entry }))}
            value={reason}
            onChange={(e) => setReason(e.target.value)}
          />
          <TextField label="Notes" placeholder="Optional" value={notes} onChange={(e) => setNotes(e.target.value)} />
        </CardBody>
      </Card>
      <LinesCard
        onAdd={add}
        columns={[["#"], ["Product", "w-[30%]"], ["Batch", "w-[24%]"], ["On hand", "text-right"], [counting ? "Counted" : "Delta", "w-28"], ["Notes"]]}
      >
        {lines.map((l, i) => {
          const n = i + 1;
          return (
            <tr key={l.uid} className="border-t border-slate-100">
              <LineStartCells n={n} product={l.product} onSelect={(p) => void pick(l.uid, p)} />
              <td className={cell}>
                <SelectField
                  aria-label={`Batch, line ${n}`}
                  disabled={l.batches.length === 0}
                  options={
                    l.batches.length === 0
                      ? [{ value: "", label: "—" }]
                      : l.batches.map((b) => ({
                          value: b.batch_id,
                          label: `${b.batch_no} · exp ${showDate(b.expiry_date)} · ${b.stock_base}`,
                        }))
                  }
                  value={l.batch_id}
                  onChange={(e) => chooseBatch(l, e.target.value)}
                />
              </td>
              <td className={`${cell} pt-3 text-right font-mono`} data-testid={`on-hand-${n}`}>
                {l.on_hand}
              </td>
              <td className={cell}>
                {counting ? (
                  <TextField
                    aria-label={`Counted, line ${n}`}
                    type="number"
                    placeholder="physical"
                    value={l.counted_qty}
                    onChange={(e) => update(l.uid, { counted_qty: e.target.value })}
                  />
                ) : (
                  <TextField
                    aria-label={`Delta, line ${n}`}
                    type="number"
                    placeholder="+/- delta"
                    value={l.delta_base}
                    onChange={(e) => update(l.uid, { delta_base: e.target.value })}
                  />
                )}
              </td>
              <td className={cell}>
                <TextField
                  aria-label={`Notes, line ${n}`}
                  placeholder="Optional"
                  value={l.notes}
                  onChange={(e) => update(l.uid, { notes: e.target.value })}
                />
              </td>
              <RemoveLineCell onRemove={() => remove(l.uid)} />
            </tr>
          );
        })}
      </LinesCard>
      <div className="flex justify-end gap-2">
        <SaveButtons cancelTo="/inventory/adjustments" saveLabel="Post adjustment" busyLabel="Posting…" busy={post.isPending} onSave={onPost} />
      </div>
    </div>
  );
}
