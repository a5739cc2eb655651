import { useState, type FormEvent } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { commands, einvoice } from "../../api/client";
import { invalidate } from "../../api/keys";
import type { Bill, EInvoiceRecord, EwayBillRecord } from "../../api/types";
import { Badge, Button, SelectField, SideSheet, TextField } from "../../components/ui";
import type { AppError } from "../../lib/bridge";
import { ewbButton, generatedRecord, irnButton, readDistance } from "./billEInvoiceRules";

// The bill screen's e-invoice (IRN) and e-way bill: their record lists, the
// toolbar buttons' states, the panels above the invoice (printed with it)
// and the dialogs that generate, change the vehicle of and cancel them.

const irnKey = (id: string) => ["einvoice", "records", id];
const ewbKey = (id: string) => ["ewb", "records", id];

/** The e-invoice state of a sale bill and the two buttons' states. */
export function useEDocs(bill: Bill, registeredBuyer: boolean) {
  const isSale = bill.bill_type === "SALE";
  const status = useQuery({ queryKey: ["einvoice", "status"], queryFn: einvoice.status, enabled: isSale });
  const irns = useQuery({ queryKey: irnKey(bill.id), queryFn: () => einvoice.list(bill.id), enabled: isSale });
  const ewbs = useQuery({ queryKey: ewbKey(bill.id), queryFn: () => commands.ewbListRecords(bill.id), enabled: isSale });
  const irn = generatedRecord(irns.data);
  const ewb = generatedRecord(ewbs.data);
  const configured = status.data?.configured === true;
  const state = { cancelled: bill.status === "CANCELLED", registeredBuyer, configured, irnGenerated: !!irn, ewbGenerated: !!ewb };
  return { irn, ewb, configured, irnButton: irnButton(state), ewbButton: ewbButton(state) };
}

export function useGenerateIrn(bill: Bill) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: () => einvoice.generate(bill.id),
    onSuccess: async (r) => {
      const irn = r.record?.irn;
      toast.success("IRN generated", irn ? { description: `IRN: ${irn.slice(0, 16)}…` } : undefined);
      await invalidate(client, irnKey(bill.id));
    },
    onError: (e: AppError) => toast.error("IRN failed", { description: e.message }),
  });
}

const text = (v: unknown) => (v === null || v === undefined || v === "" ? "—" : String(v));

/** The green IRN panel, printed with the invoice (its link is not). */
export function IrnPanel({ record, onCancel, cancelling }: { record: EInvoiceRecord; onCancel: () => void; cancelling: boolean }) {
  return (
    <section className="rounded-lg border border-emerald-300 bg-emerald-50 px-4 py-3 text-sm text-emerald-900 print:bg-white">
      <p className="font-semibold">
        E-invoice registered with NIC IRP <Badge tone="emerald">IRN ✓</Badge>
      </p>
      <p className="font-mono text-xs break-all">IRN: {record.irn}</p>
      <p className="text-xs">
        Ack {text(record.ack_no)} on {text(record.ack_dt)}
      </p>
      {record.signed_qr_code && <p className="font-mono text-xs break-all">QR (signed): {record.signed_qr_code.slice(0, 80)}…</p>}
      <button type="button" className="mt-1 text-xs font-medium text-red-700 underline print:hidden" onClick={onCancel} disabled={cancelling}>
        {cancelling ? "Cancelling…" : "❌ Cancel IRN"}
      </button>
    </section>
  );
}

/** The blue e-way bill panel, printed with the invoice (its links are not). */
export function EwbPanel({
  record,
  onVehicle,
  onCancel,
  cancelling,
}: {
  record: EwayBillRecord;
  onVehicle: () => void;
  onCancel: () => void;
  cancelling: boolean;
}) {
  return (
    <section className="rounded-lg border border-blue-300 bg-blue-50 px-4 py-3 text-sm text-blue-900 print:bg-white">
      <p className="font-semibold">
        E-way bill <Badge tone="blue">EWB ✓</Badge>
      </p>
      <p className="text-xs">
        EWB: {text(record.ewb_no)} · valid till {text(record.ewb_valid_till)}
      </p>
      <p className="text-xs">
        Vehicle {text(record.vehicle_no)}
        {record.transporter_name ? ` · Transporter ${String(record.transporter_name)}` : ""} · {String(record.distance_km ?? 0)}km
      </p>
      <div className="mt-1 flex gap-3 print:hidden">
        <button type="button" className="text-xs font-medium text-blue-800 underline" onClick={onVehicle}>
          🚛 Change vehicle (Part-B)
        </button>
        <button type="button" className="text-xs font-medium text-red-700 underline" onClick={onCancel} disabled={cancelling}>
          {cancelling ? "Cancelling…" : "❌ Cancel EWB"}
        </button>
      </div>
    </section>
  );
}

const MODES = [
  { value: "1", label: "1 — Road" },
  { value: "2", label: "2 — Rail" },
  { value: "3", label: "3 — Air" },
  { value: "4", label: "4 — Ship" },
];
const VEHICLE_TYPES = [
  { value: "R", label: "R — Regular" },
  { value: "O", label: "O — Over-dimensional" },
];

export interface EwbForm {
  mode: string;
  distance: string;
  vehicle: string;
  vehicleType: string;
  transporterId: string;
  transporterName: string;
}
export const blankEwbForm: EwbForm = { mode: "1", distance: "0", vehicle: "", vehicleType: "R", transporterId: "", transporterName: "" };
const orNull = (t: string) => (t.trim() === "" ? null : t.trim());

/** "Generate e-way bill": the form keeps what was typed between openings while the bill is shown. */
export function EwbDialog({
  bill,
  open,
  onClose,
  configured,
  form,
  setForm,
}: {
  bill: Bill;
  open: boolean;
  onClose: () => void;
  configured: boolean;
  form: EwbForm;
  setForm: (f: EwbForm) => void;
}) {
  const client = useQueryClient();
  const generate = useMutation({
    mutationFn: (km: number) =>
      commands.ewbGenerate({
        bill_id: bill.id,
        supply_type: null,
        sub_supply_type: null,
        doc_type: null,
        transport_mode: form.mode,
        vehicle_no: orNull(form.vehicle),
        vehicle_type: form.vehicleType,
        transporter_id: orNull(form.transporterId),
        transporter_name: orNull(form.transporterName),
        distance_km: km,
      }),
    onSuccess: async (r) => {
      const no = r.record?.ewb_no;
      toast.success("E-way bill generated", no ? { description: `EWB no.: ${no}` } : undefined);
      onClose();
      await invalidate(client, ewbKey(bill.id));
    },
    onError: (e: AppError) => toast.error("EWB generation failed", { description: e.message }),
  });
  const submit = (ev: FormEvent) => {
    ev.preventDefault();
    if (generate.isPending || !configured) return;
    const d = readDistance(form.distance);
    if ("error" in d) return void toast.error(d.error);
    generate.mutate(d.km);
  };
  return (
    <SideSheet
      open={open}
      onOpenChange={(o) => !o && onClose()}
      title="Generate e-way bill"
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button type="submit" form="ewb-form" disabled={!configured || generate.isPending}>
            {generate.isPending ? "Generating…" : "🚚 Generate e-way bill"}
          </Button>
        </>
      }
    >
      <form id="ewb-form" className="flex flex-col gap-3" onSubmit={submit}>
        {!configured && (
          <p className="rounded-md border border-amber-300 bg-amber-50 px-3 py-2 text-sm text-amber-900">
            <b>GSP not configured.</b> Open <b>Settings → E-invoice</b> and save your GSP credentials first — the e-way bill API reuses the same
            login. You can fill this form, but generation will fail until that's done.
          </p>
        )}
        <SelectField label="Transport mode" autoFocus options={MODES} value={form.mode} onChange={(e) => setForm({ ...form, mode: e.target.value })} />
        <TextField
          label="Distance (km, max 4000)"
          inputMode="numeric"
          value={form.distance}
          onChange={(e) => setForm({ ...form, distance: e.target.value })}
        />
        <TextField
          label="Vehicle number"
          placeholder="e.g. MH12AB1234"
          value={form.vehicle}
          onChange={(e) => setForm({ ...form, vehicle: e.target.value.toUpperCase() })}
        />
        <SelectField label="Vehicle type" options={VEHICLE_TYPES} value={form.vehicleType} onChange={(e) => setForm({ ...form, vehicleType: e.target.value })} />
        <TextField
          label="Transporter ID (optional)"
          maxLength={15}
          placeholder="15-char GSTIN-format Transin"
          value={form.transporterId}
          onChange={(e) => setForm({ ...form, transporterId: e.target.value })}
        />
        <TextField label="Transporter name" value={form.transporterName} onChange={(e) => setForm({ ...form, transporterName: e.target.value })} />
      </form>
    </SideSheet>
  );
}

export interface VehicleForm {
  vehicle: string;
  reason: string;
  fromPlace: string;
  fromState: string;
  remarks: string;
}
export const blankVehicleForm: VehicleForm = { vehicle: "", reason: "2", fromPlace: "", fromState: "", remarks: "" };

/** "Update vehicle (Part-B)". */
export function VehicleDialog({
  bill,
  open,
  onClose,
  form,
  setForm,
}: {
  bill: Bill;
  open: boolean;
  onClose: () => void;
  form: VehicleForm;
  setForm: (f: VehicleForm) => void;
}) {
  const client = useQueryClient();
  const update = useMutation({
    mutationFn: () =>
      commands.ewbUpdateVehicle({
        bill_id: bill.id,
        vehicle_no: form.vehicle.trim().toUpperCase(),
        from_place: orNull(form.fromPlace),
        from_state_code: orNull(form.fromState),
        reason_code: form.reason,
        remarks: form.remarks.trim(),
        transport_mode: "1",
        vehicle_type: "R",
        trans_doc_no: null,
        trans_doc_date: null,
      }),
    onSuccess: async (r) => {
      const till = (r as { ewb_valid_till?: string | null }).ewb_valid_till;
      toast.success("Vehicle updated", till ? { description: `Valid till ${till}` } : undefined);
      onClose();
      await invalidate(client, ewbKey(bill.id));
    },
    onError: (e: AppError) => toast.error("Vehicle update failed", { description: e.message }),
  });
  const submit = (ev: FormEvent) => {
    ev.preventDefault();
    if (update.isPending) return;
    if (form.vehicle.trim() === "") return void toast.error("New vehicle number required");
    if (form.remarks.trim() === "") return void toast.error("Reason remarks required by NIC");
    update.mutate();
  };
  return (
    <SideSheet
      open={open}
      onOpenChange={(o) => !o && onClose()}
      title="Update vehicle (Part-B)"
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button type="submit" form="vehicle-form" disabled={update.isPending}>
            {update.isPending ? "Updating…" : "🚛 Update vehicle"}
          </Button>
        </>
      }
    >
      <form id="vehicle-form" className="flex flex-col gap-3" onSubmit={submit}>
        <TextField
          label="New vehicle number"
          autoFocus
          placeholder="MH12AB1234"
          value={form.vehicle}
          onChange={(e) => setForm({ ...form, vehicle: e.target.value.toUpperCase() })}
        />
        <SelectField
          label="Reason"
          options={[
            { value: "1", label: "1 — Break-down" },
            { value: "2", label: "2 — Trans-shipment" },
            { value: "3", label: "3 — Others" },
            { value: "4", label: "4 — First-time" },
          ]}
          value={form.reason}
          onChange={(e) => setForm({ ...form, reason: e.target.value })}
        />
        <TextField label="From place (current)" value={form.fromPlace} onChange={(e) => setForm({ ...form, fromPlace: e.target.value })} />
        <TextField label="From state code (2 digits)" maxLength={2} value={form.fromState} onChange={(e) => setForm({ ...form, fromState: e.target.value })} />
        <TextField
          label="Remarks (required)"
          placeholder="Why is the vehicle being changed?"
          value={form.remarks}
          onChange={(e) => setForm({ ...form, remarks: e.target.value })}
        />
      </form>
    </SideSheet>
  );
}

const CANCEL = {
  irn: {
    title: "Cancel IRN",
    description: "Cancels the e-invoice with NIC IRP. Allowed only within NIC's 24-hour window.",
    reasons: ["1 — Duplicate", "2 — Data entry mistake", "3 — Order cancelled", "4 — Other"],
    run: (input: { bill_id: string; reason_code: string; remarks: string }) => einvoice.cancel(input).then(() => undefined),
    done: "IRN cancelled with NIC IRP",
    failed: "IRN cancel failed",
  },
  ewb: {
    title: "Cancel e-way bill",
    description: "Cancels the e-way bill with NIC. Remarks are mandatory.",
    reasons: ["1 — Duplicate", "2 — Order cancelled", "3 — Data entry mistake", "4 — Others"],
    run: (input: { bill_id: string; reason_code: string; remarks: string }) => commands.ewbCancel(input).then(() => undefined),
    done: "E-way bill cancelled",
    failed: "Cancel failed",
  },
};

/** The cancel dialog of an IRN or an e-way bill: reason "4" and empty remarks each time it opens. */
export function CancelDocDialog({ bill, which, onClose }: { bill: Bill; which: "irn" | "ewb" | null; onClose: () => void }) {
  const client = useQueryClient();
  const [reason, setReason] = useState("4");
  const [remarks, setRemarks] = useState("");
  const [shownFor, setShownFor] = useState<typeof which>(null);
  if (which !== shownFor) {
    setShownFor(which);
    setReason("4");
    setRemarks("");
  }
  const c = CANCEL[which ?? "irn"];
  const run = useMutation({
    mutationFn: () => c.run({ bill_id: bill.id, reason_code: reason, remarks: remarks.trim() }),
    onSuccess: async () => {
      toast.success(c.done);
      onClose();
      await invalidate(client, which === "ewb" ? ewbKey(bill.id) : irnKey(bill.id));
    },
    onError: (e: AppError) => toast.error(c.failed, { description: e.message }),
  });
  const submit = (ev: FormEvent) => {
    ev.preventDefault();
    if (run.isPending) return;
    if (remarks.trim() === "") return void toast.error("Remarks are required by NIC");
    run.mutate();
  };
  return (
    <SideSheet
      open={which !== null}
      onOpenChange={(o) => !o && onClose()}
      title={c.title}
      description={c.description}
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            Close
          </Button>
          <Button type="submit" form="cancel-doc-form" variant="danger" disabled={run.isPending}>
            {run.isPending ? "Cancelling…" : "Confirm cancel"}
          </Button>
        </>
      }
    >
      <form id="cancel-doc-form" className="flex flex-col gap-3" onSubmit={submit}>
        <SelectField
          label="Reason"
          autoFocus
          options={c.reasons.map((label, i) => ({ value: String(i + 1), label }))}
          value={reason}
          onChange={(e) => setReason(e.target.value)}
        />
        <TextField
          label="Remarks (required by NIC)"
          placeholder="Why is this being cancelled?"
          value={remarks}
          onChange={(e) => setRemarks(e.target.value)}
        />
      </form>
    </SideSheet>
  );
}
