import { useForm } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { commands } from "../../api/client";
import { invalidate } from "../../api/keys";
import type { Bill, GenerateEwbInput, UpdateVehicleInput } from "../../api/types";
import { Button, SelectField, SideSheet, TextField } from "../../components/ui";
import type { AppError } from "../../lib/bridge";
import { complain, useKeptValues } from "./eDocDialogKit";
import { EWB_ORDER, ewbSchema, VEHICLE_ORDER, vehicleSchema } from "./eDocForms";
import { ewbKey, MODES, VEHICLE_REASONS, VEHICLE_TYPES, type EwbForm, type VehicleForm } from "./eDocTexts";

// The e-way bill's dialogs: generating one, and changing its vehicle.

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
          options={VEHICLE_REASONS}
          {...f.register("reason")}
        />
        <TextField label="From place (current)" {...f.register("fromPlace")} />
        <TextField label="From state code (2 digits)" maxLength={2} {...f.register("fromState")} />
        <TextField label="Remarks (required)" placeholder="Why is the vehicle being changed?" {...f.register("remarks")} />
      </form>
    </SideSheet>
  );
}
