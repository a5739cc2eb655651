import { useState } from "react";
import { useNavigate } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { toast } from "sonner";
import { bills, deliveryChallans } from "../../api/client";
import { Card, CardBody, CardFooter, CardHeader, PageHeader, SelectField, TextField } from "../../components/ui";
import type { AppError } from "../../lib/bridge";
import { showDate, todayText } from "../../lib/dates";
import { formatRupees } from "../../lib/money";
import { clearUnsaved, registerUnsavedGuard } from "../../shell/unsavedGuard";
import { CancelLink, cell, LineStartCells, LinesCard, RemoveLineCell, SaveButtons } from "../purchase/purchaseKit";
import { DocCustomerFields, useDocCustomer } from "./DocCustomer";
import { newUid, orNull, sendableLines, useDocLines, useDocWrite, type DocLine } from "./docLines";

interface ChallanLine extends DocLine {
  batch_no: string;
  notes: string;
}

const newLine = (): ChallanLine => ({ uid: newUid(), product: null, batch_no: "", pack_qty: "", notes: "" });

/** A new delivery challan, typed or copied from one of the customer's bills. */
export function ChallanFormScreen() {
  const navigate = useNavigate();
  const { lines, set, update, add, remove } = useDocLines(newLine);
  const [dcDate, setDcDate] = useState(todayText());
  const party = useDocCustomer();
  const customer = party.customer;
  const [address, setAddress] = useState("");
  const [transporter, setTransporter] = useState("");
  const [vehicle, setVehicle] = useState("");
  const [notes, setNotes] = useState("");

  registerUnsavedGuard(lines.some((l) => l.product), "delivery challan");

  const customerBills = useQuery({
    queryKey: ["sales", "bills", "of-customer", customer?.id],
    queryFn: () => bills.list({ customer_id: customer!.id, limit: 30 }),
    enabled: !!customer,
  });
  const saleBills = (customerBills.data ?? []).filter((b) => b.bill_type === "SALE");

  const loadBill = async (billId: string) => {
    if (!billId) return;
    try {
      const bill = await bills.get(billId);
      if (!bill || bill.lines.length === 0) {
        toast.error("That bill has no lines");
        return;
      }
      if (notes.trim() === "" && typeof bill.notes === "string") setNotes(bill.notes);
      set(
        bill.lines.map((l) => ({
          uid: newUid(),
          product: { id: l.product_id, name: l.product_name || "Item" },
          batch_no: l.batch_no ?? "",
          pack_qty: String(l.pack_qty ?? 1),
          notes: "",
        })),
      );
      const n = bill.lines.length;
      toast.success(`Loaded ${n} ${n === 1 ? "line" : "lines"} from ${bill.bill_no}`);
    } catch (e) {
      toast.error("Could not load bill", { description: (e as AppError).message });
    }
  };

  const save = useDocWrite({
    write: deliveryChallans.create,
    family: ["dc"],
    success: (dc) => `DC ${dc.dc_no} created`,
    failure: "Could not save DC",
    then: (dc) => {
      clearUnsaved();
      navigate(`/sales/dc/${dc.id}`, { replace: true });
    },
  });

  const onSave = () => {
    const send = sendableLines(lines);
    if (!send) return;
    save.mutate({
      dc_date: orNull(dcDate),
      ...party.input,
      delivery_address: orNull(address),
      transporter: orNull(transporter),
      vehicle_no: orNull(vehicle),
      notes: orNull(notes),
      lines: send.map((l) => ({
        product_id: l.product!.id,
        batch_no: orNull(l.batch_no),
        pack_qty: l.qty,
        notes: orNull(l.notes),
      })),
    });
  };

  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="New delivery challan"
        subtitle="Goods dispatch note. No stock or accounting impact — print and hand to the delivery person."
        actions={<CancelLink to="/sales/dc" />}
      />
      <Card>
        <CardHeader title="Delivery details" />
        <CardBody className="grid grid-cols-1 gap-3 md:grid-cols-3">
          <TextField label="DC date" type="date" markRequired value={dcDate} onChange={(e) => setDcDate(e.target.value)} />
          <DocCustomerFields party={party} id="dc-customer" noneLabel="— Walk-in / unspecified —" otherLabel="Recipient" />
          {customer && saleBills.length > 0 && (
            <SelectField
              label="Load from bill (optional)"
              className="md:col-span-3"
              value=""
              onChange={(e) => void loadBill(e.target.value)}
              placeholder="— Pick a bill to copy lines from —"
              options={saleBills.map((b) => ({ value: b.id, label: `${b.bill_no} · ${showDate(b.bill_date)} · ${formatRupees(b.grand_total)}` }))}
              hint="Copies the bill's product lines + batches into this DC"
            />
          )}
          <TextField label="Delivery address" placeholder="Full address" value={address} onChange={(e) => setAddress(e.target.value)} />
          <TextField label="Transporter" placeholder="Self / courier name" value={transporter} onChange={(e) => setTransporter(e.target.value)} />
          <TextField label="Vehicle no." placeholder="DL01AB1234" value={vehicle} onChange={(e) => setVehicle(e.target.value)} />
          <TextField label="Notes" className="md:col-span-3" placeholder="Optional" value={notes} onChange={(e) => setNotes(e.target.value)} />
        </CardBody>
      </Card>
      <LinesCard
        title="Items"
        onAdd={add}
        footer={
          <CardFooter>
            <SaveButtons cancelTo="/sales/dc" saveLabel="Save DC" busyLabel="Saving…" busy={save.isPending} onSave={onSave} />
          </CardFooter>
        }
        columns={[["#"], ["Product", "w-[40%]"], ["Batch"], ["Qty", "w-24"], ["Notes"]]}
      >
        {lines.map((l, i) => (
          <tr key={l.uid} className="border-t border-slate-100">
            <LineStartCells n={i + 1} product={l.product} onSelect={(p) => update(l.uid, { product: { id: p.id, name: p.name } })} />
            <td className={cell}>
              <TextField aria-label={`Batch, line ${i + 1}`} placeholder="(optional)" value={l.batch_no} onChange={(e) => update(l.uid, { batch_no: e.target.value })} />
            </td>
            <td className={cell}>
              <TextField aria-label={`Qty, line ${i + 1}`} type="number" min={0} step={1} value={l.pack_qty} onChange={(e) => update(l.uid, { pack_qty: e.target.value })} />
            </td>
            <td className={cell}>
              <TextField aria-label={`Notes, line ${i + 1}`} placeholder="Optional" value={l.notes} onChange={(e) => update(l.uid, { notes: e.target.value })} />
            </td>
            <RemoveLineCell onRemove={() => remove(l.uid)} />
          </tr>
        ))}
      </LinesCard>
    </div>
  );
}
