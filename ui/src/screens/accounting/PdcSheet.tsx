import type { BaseSyntheticEvent, RefObject } from "react";
import { Controller, type UseFormReturn } from "react-hook-form";
import type { BankAccount, Customer, PdcInput, Supplier } from "../../api/types";
import { Button, SelectField, SideSheet, TextField } from "../../components/ui";
import { PartyPicker } from "../../components/picker/PartyPicker";
import type { PdcForm } from "./voucherForms";
import { enterToSave } from "./useFormKeys";

const DIRECTIONS = [
  { value: "RECEIVED", label: "Received from customer" },
  { value: "ISSUED", label: "Issued to supplier" },
];

/**
 * The side panel of a new post-dated cheque. The party picker follows the
 * direction (customers for a received cheque, suppliers for an issued one)
 * and a change of direction drops the party picked; Enter walks to Save.
 */
export function PdcSheet({
  open,
  setOpen,
  form,
  submit,
  saveRef,
  saving,
  banks,
}: {
  open: boolean;
  setOpen: (open: boolean) => void;
  form: UseFormReturn<PdcForm, unknown, PdcInput>;
  submit: (e?: BaseSyntheticEvent) => Promise<void>;
  saveRef: RefObject<HTMLButtonElement | null>;
  saving: boolean;
  banks: BankAccount[];
}) {
  const partyKind = form.watch("direction") === "RECEIVED" ? "customer" : "supplier";
  return (
    <SideSheet
      open={open}
      onOpenChange={setOpen}
      title="New post-dated cheque"
      description="Record a future-dated cheque. Mark cleared on the date the cheque actually clears in your bank."
      footer={
        <>
          <Button variant="secondary" onClick={() => setOpen(false)}>
            Cancel
          </Button>
          <Button ref={saveRef} type="submit" form="pdc-form" disabled={saving} title="Ctrl+S">
            {saving ? "Saving…" : "Save"}
          </Button>
        </>
      }
    >
      <form id="pdc-form" className="flex flex-col gap-3" onSubmit={submit} onKeyDown={enterToSave(saveRef)}>
        <SelectField
          label="Direction"
          required
          autoFocus
          options={DIRECTIONS}
          {...form.register("direction", { onChange: () => form.setValue("party", null) })}
        />
        <TextField label="Cheque date" type="date" required {...form.register("date")} />
        <TextField label="Cheque no." markRequired {...form.register("chequeNo")} />
        <TextField label="Amount (₹)" inputMode="decimal" markRequired {...form.register("amount")} />
        <Controller
          control={form.control}
          name="party"
          render={({ field }) => (
            <PartyPicker
              key={partyKind}
              kind={partyKind}
              id="pdc-party"
              label={partyKind === "customer" ? "Customer" : "Supplier"}
              placeholder="— Select —"
              value={field.value as never}
              onChange={(p: Customer | Supplier | null) => field.onChange(p)}
            />
          )}
        />
        <TextField label="Drawee bank" placeholder="Bank name on the cheque" {...form.register("bank")} />
        <SelectField
          label="Deposit to (our bank)"
          placeholder="— Select —"
          options={banks.map((b) => ({ value: b.id, label: b.name }))}
          {...form.register("depositTo")}
        />
        <TextField label="Notes" placeholder="Optional" {...form.register("notes")} />
      </form>
    </SideSheet>
  );
}
