import { useState } from "react";
import { useNavigate } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { bills, branch, estimates } from "../../api/client";
import { keys } from "../../api/keys";
import type { Doctor, Product } from "../../api/types";
import { PartyPicker } from "../../components/picker/PartyPicker";
import { Card, CardBody, CardHeader, PageHeader, TextField } from "../../components/ui";
import { todayText } from "../../lib/dates";
import { formatRupees } from "../../lib/money";
import { clearUnsaved, registerUnsavedGuard } from "../../shell/unsavedGuard";
import { CancelLink, cell, LineStartCells, LinesCard, RemoveLineCell, SaveButtons } from "../purchase/purchaseKit";
import { isInterState, showAmount } from "./billMath";
import { DocCustomerFields, useDocCustomer } from "./DocCustomer";
import { newUid, orNull, sendableLines, useDocLines, useDocWrite, type DocLine } from "./docLines";
import { estimateLineAmounts, estimateTotals, type EstimateDraftLine } from "./estimateMath";

interface FormLine extends DocLine, EstimateDraftLine {
  /** The user typed a rate or GST before picking: the pick keeps it. */
  rateTyped: boolean;
  gstTyped: boolean;
}

const newLine = (): FormLine => ({
  uid: newUid(),
  product: null,
  pack_qty: "1",
  pack_rate: "",
  discount_pct: "",
  gst_rate: "",
  rateTyped: false,
  gstTyped: false,
});

/** A price quote: lines priced as the backend prices them, saved as a draft estimate. */
export function EstimateFormScreen() {
  const navigate = useNavigate();
  const { lines, current, update, add, remove } = useDocLines(newLine);
  const [date, setDate] = useState(todayText());
  const [validTill, setValidTill] = useState("");
  const party = useDocCustomer();
  const customer = party.customer;
  const [doctor, setDoctor] = useState<Doctor | null>(null);
  const [notes, setNotes] = useState("");

  registerUnsavedGuard(lines.some((l) => l.product), "estimate");

  const store = useQuery({ queryKey: keys.branch, queryFn: branch.get, staleTime: 300_000 });
  // The backend prices an estimate with the customer's GST split: IGST when the states differ.
  const inter = isInterState(store.data?.state_code, customer?.state_code);
  const totals = estimateTotals(lines, inter);

  const pick = async (uid: string, p: Product) => {
    const before = current.current.find((l) => l.uid === uid);
    update(uid, {
      product: { id: p.id, name: p.name },
      ...(before && !before.gstTyped && before.gst_rate.trim() === "" ? { gst_rate: p.gst_rate ?? "" } : {}),
    });
    try {
      const batches = await bills.batchesForProduct(p.id);
      const batch = batches.find((b) => b.stock_base > 0) ?? batches[0];
      const line = current.current.find((l) => l.uid === uid);
      if (!batch || !line || line.product?.id !== p.id || !batch.mrp) return;
      update(uid, {
        ...(line.rateTyped ? {} : { pack_rate: batch.mrp }),
        ...(line.gstTyped ? {} : { gst_rate: batch.gst_rate || p.gst_rate || "" }),
      });
    } catch {
      // The line keeps what the pick set; the rate stays to be typed.
    }
  };

  const save = useDocWrite({
    write: estimates.create,
    family: ["estimates"],
    success: (e) => `Estimate ${e.estimate_no} saved · ${formatRupees(e.grand_total)}`,
    failure: "Could not save estimate",
    then: (e) => {
      clearUnsaved();
      navigate(`/sales/estimates/${e.id}`, { replace: true });
    },
  });

  const onSave = () => {
    const send = sendableLines(lines);
    if (!send) return;
    save.mutate({
      estimate_date: orNull(date),
      valid_till: orNull(validTill),
      ...party.input,
      doctor_id: doctor?.id ?? null,
      notes: orNull(notes),
      lines: send.map((l) => ({
        product_id: l.product!.id,
        pack_qty: l.qty,
        pack_rate: orNull(l.pack_rate),
        discount_pct: orNull(l.discount_pct),
        gst_rate: orNull(l.gst_rate),
        notes: null,
      })),
    });
  };

  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="New estimate / quotation"
        subtitle="Customer asks for prices before billing? Save here as a quote, share via WhatsApp, convert to bill when accepted. No stock or accounting impact."
        actions={<CancelLink to="/sales/estimates" />}
      />
      <Card>
        <CardHeader title="Header" />
        <CardBody className="grid grid-cols-1 gap-3 md:grid-cols-3">
          <TextField label="Estimate date" type="date" markRequired value={date} onChange={(e) => setDate(e.target.value)} />
          <TextField label="Valid till" type="date" value={validTill} onChange={(e) => setValidTill(e.target.value)} />
          <DocCustomerFields party={party} id="est-customer" noneLabel="— Walk-in —" otherLabel="Walk-in" />
          <PartyPicker kind="doctor" id="est-doctor" label="Doctor" value={doctor} onChange={setDoctor} placeholder="— None —" />
          <TextField label="Notes" className="md:col-span-3" placeholder="Optional" value={notes} onChange={(e) => setNotes(e.target.value)} />
        </CardBody>
      </Card>
      <LinesCard
        subtitle={inter ? "Inter-state — IGST" : "Intra-state — CGST + SGST"}
        onAdd={add}
        columns={[["#"], ["Product", "w-[36%]"], ["Qty", "w-20"], ["Rate", "w-28"], ["Disc %", "w-20"], ["GST %", "w-20"], ["Total", "text-right"]]}
      >
        {lines.map((l, i) => {
          const total = estimateLineAmounts(l, inter).line_total;
          const n = i + 1;
          return (
            <tr key={l.uid} className="border-t border-slate-100">
              <LineStartCells n={n} product={l.product} onSelect={(p) => void pick(l.uid, p)} />
              <td className={cell}>
                <TextField aria-label={`Qty, line ${n}`} type="number" min={0} value={l.pack_qty} onChange={(e) => update(l.uid, { pack_qty: e.target.value })} />
              </td>
              <td className={cell}>
                <TextField aria-label={`Rate, line ${n}`} inputMode="decimal" value={l.pack_rate} onChange={(e) => update(l.uid, { pack_rate: e.target.value, rateTyped: true })} />
              </td>
              <td className={cell}>
                <TextField aria-label={`Disc %, line ${n}`} inputMode="decimal" value={l.discount_pct} onChange={(e) => update(l.uid, { discount_pct: e.target.value })} />
              </td>
              <td className={cell}>
                <TextField aria-label={`GST %, line ${n}`} inputMode="decimal" value={l.gst_rate} onChange={(e) => update(l.uid, { gst_rate: e.target.value, gstTyped: true })} />
              </td>
              <td className={`${cell} pt-3 text-right font-mono`} data-testid={`line-total-${n}`}>
                {total.gt(0) ? formatRupees(total) : "—"}
              </td>
              <RemoveLineCell onRemove={() => remove(l.uid)} />
            </tr>
          );
        })}
      </LinesCard>
      <div className="grid grid-cols-1 gap-4 md:grid-cols-[1fr_22rem]">
        <p className="self-center text-sm text-slate-600">
          Customer can review this quote and decide. To convert into a real bill (which reduces stock and posts accounting
          entries), open the saved estimate and click "Convert to bill".
        </p>
        <Card>
          <CardBody className="flex flex-col gap-2">
            <p className="text-xs font-medium tracking-wide text-slate-600 uppercase">Estimate total</p>
            <p className="font-mono text-3xl font-bold" data-testid="estimate-total">
              ₹ {showAmount(totals.grandTotal)}
            </p>
            <p className="text-xs text-slate-600">
              Subtotal ₹{showAmount(totals.subtotal)} · Discount ₹{showAmount(totals.discount)} · GST ₹
              {showAmount(totals.cgst.plus(totals.sgst).plus(totals.igst))} · Round off ₹{showAmount(totals.roundOff)}
            </p>
            <div className="mt-2 flex justify-end gap-2">
              <SaveButtons cancelTo="/sales/estimates" saveLabel="Save estimate" busyLabel="Saving…" busy={save.isPending} onSave={onSave} />
            </div>
          </CardBody>
        </Card>
      </div>
    </div>
  );
}
