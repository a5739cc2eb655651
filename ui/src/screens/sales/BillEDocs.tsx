import { useEffect } from "react";
import { useForm, type FieldErrors, type FieldValues } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { commands, einvoice } from "../../api/client";
import { invalidate } from "../../api/keys";
import type { Bill, EInvoiceRecord, EwayBillRecord, GenerateEwbInput, UpdateVehicleInput } from "../../api/types";
import { Badge, Button, SelectField, SideSheet, TextField } from "../../components/ui";
import type { AppError } from "../../lib/bridge";
import { firstProblem } from "../accounting/voucherForms";
import { ewbButton, generatedRecord, irnButton } from "./billEInvoiceRules";
import { CANCEL_ORDER, cancelDocSchema, EWB_ORDER, ewbSchema, VEHICLE_ORDER, vehicleSchema } from "./eDocForms";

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

/** Shows a refused form's first problem, in the order of its fields. */
const complain =
  <F extends FieldValues>(order: readonly (keyof F & string)[]) =>
  (errors: FieldErrors<F>) => {
    const problem = firstProblem(errors, order);
    if (problem) toast.error(problem);
  };

/** Hands every change of a dialog's fields to the bill screen, which keeps them between openings. */
function useKeptValues<F extends FieldValues>(watch: (cb: (v: Partial<F>) => void) => { unsubscribe: () => void }, keep: (f: F) => void) {
  useEffect(() => {
    const sub = watch((v) => keep(v as F));
    return () => sub.unsubscribe();
  }, [watch, keep]);
}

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
  const f = useForm<EwbForm, unknown, Omit<GenerateEwbInput, "bill_id" | "supply_type" | "sub_supply_type" | "doc_type">>({
    resolver: zodResolver(ewbSchema),
    defaultValues: form,
  });
  useKeptValues<EwbForm>(f.watch, setForm);
  const generate = useMutation({
    mutationFn: (request: Omit<GenerateEwbInput, "bill_id" | "supply_type" | "sub_supply_type" | "doc_type">) =>
      commands.ewbGenerate({ bill_id: bill.id, supply_type: null, sub_supply_type: null, doc_type: null, ...request }),
    onSuccess: async (r) => {
      const no = r.record?.ewb_no;
      toast.success("E-way bill generated", no ? { description: `EWB no.: ${no}` } : undefined);
      onClose();
      await invalidate(client, ewbKey(bill.id));
    },
    onError: (e: AppError) => toast.error("EWB generation failed", { description: e.message }),
  });
  const submit = f.handleSubmit((request) => {
    if (!generate.isPending && configured) generate.mutate(request);
  }, complain<EwbForm>(EWB_ORDER));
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
        <SelectField label="Transport mode" autoFocus options={MODES} {...f.register("mode")} />
        <TextField label="Distance (km, max 4000)" inputMode="numeric" {...f.register("distance")} />
        <TextField
          label="Vehicle number"
          placeholder="e.g. MH12AB1234"
          {...f.register("vehicle", { onChange: (e) => f.setValue("vehicle", e.target.value.toUpperCase()) })}
        />
        <SelectField label="Vehicle type" options={VEHICLE_TYPES} {...f.register("vehicleType")} />
        <TextField label="Transporter ID (optional)" maxLength={15} placeholder="15-char GSTIN-format Transin" {...f.register("transporterId")} />
        <TextField label="Transporter name" {...f.register("transporterName")} />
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
  const f = useForm<VehicleForm, unknown, Omit<UpdateVehicleInput, "bill_id">>({ resolver: zodResolver(vehicleSchema), defaultValues: form });
  useKeptValues<VehicleForm>(f.watch, setForm);
  const update = useMutation({
    mutationFn: (request: Omit<UpdateVehicleInput, "bill_id">) => commands.ewbUpdateVehicle({ bill_id: bill.id, ...request }),
    onSuccess: async (r) => {
      const till = (r as { ewb_valid_till?: string | null }).ewb_valid_till;
      toast.success("Vehicle updated", till ? { description: `Valid till ${till}` } : undefined);
      onClose();
      await invalidate(client, ewbKey(bill.id));
    },
    onError: (e: AppError) => toast.error("Vehicle update failed", { description: e.message }),
  });
  const submit = f.handleSubmit((request) => {
    if (!update.isPending) update.mutate(request);
  }, complain<VehicleForm>(VEHICLE_ORDER));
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
          {...f.register("vehicle", { onChange: (e) => f.setValue("vehicle", e.target.value.toUpperCase()) })}
        />
        <SelectField
          label="Reason"
          options={[
            { value: "1", label: "1 — Break-down" },
            { value: "2", label: "2 — Trans-shipment" },
            { value: "3", label: "3 — Others" },
            { value: "4", label: "4 — First-time" },
          ]}
          {...f.register("reason")}
        />
        <TextField label="From place (current)" {...f.register("fromPlace")} />
        <TextField label="From state code (2 digits)" maxLength={2} {...f.register("fromState")} />
        <TextField label="Remarks (required)" placeholder="Why is the vehicle being changed?" {...f.register("remarks")} />
      </form>
    </SideSheet>
  );
}

interface CancelForm {
  reason: string;
  remarks: string;
}
const blankCancel: CancelForm = { reason: "4", remarks: "" };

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
  const f = useForm<CancelForm, unknown, { reason_code: string; remarks: string }>({
    resolver: zodResolver(cancelDocSchema),
    defaultValues: blankCancel,
  });
  // Afresh each time it opens: reason "4", no remarks.
  useEffect(() => {
    if (which) f.reset(blankCancel);
  }, [which, f]);
  const c = CANCEL[which ?? "irn"];
  const run = useMutation({
    mutationFn: (input: { reason_code: string; remarks: string }) => c.run({ bill_id: bill.id, ...input }),
    onSuccess: async () => {
      toast.success(c.done);
      onClose();
      await invalidate(client, which === "ewb" ? ewbKey(bill.id) : irnKey(bill.id));
    },
    onError: (e: AppError) => toast.error(c.failed, { description: e.message }),
  });
  const submit = f.handleSubmit((input) => {
    if (!run.isPending) run.mutate(input);
  }, complain<CancelForm>(CANCEL_ORDER));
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
        <SelectField label="Reason" autoFocus options={c.reasons.map((label, i) => ({ value: String(i + 1), label }))} {...f.register("reason")} />
        <TextField label="Remarks (required by NIC)" placeholder="Why is this being cancelled?" {...f.register("remarks")} />
      </form>
    </SideSheet>
  );
}
