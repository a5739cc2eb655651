import type { BaseSyntheticEvent, RefObject } from "react";
import { Controller, type UseFormReturn } from "react-hook-form";
import type { Customer, Supplier } from "../../api/types";
import { Button, SideSheet, TextField } from "../../components/ui";
import { PartyPicker } from "../../components/picker/PartyPicker";
import { PaymentFields } from "./PaymentFields";
import type { VoucherKind } from "./partyVoucherKinds";
import type { PartyVoucherForm, PartyVoucherValues } from "./voucherForms";
import { enterToSave } from "./useFormKeys";

type Party = Customer | Supplier;

/** The side panel of a new receipt or payment: date, party, amount and mode; Enter walks to the save button. */
export function PartyVoucherSheet({
  k,
  open,
  setOpen,
  form,
  submit,
  saveRef,
  saving,
}: {
  k: VoucherKind;
  open: boolean;
  setOpen: (open: boolean) => void;
  form: UseFormReturn<PartyVoucherForm, unknown, PartyVoucherValues>;
  submit: (e?: BaseSyntheticEvent) => Promise<void>;
  saveRef: RefObject<HTMLButtonElement | null>;
  saving: boolean;
}) {
  return (
    <SideSheet
      open={open}
      onOpenChange={setOpen}
      title={k.formTitle}
      description={k.formText}
      footer={
        <>
          <Button variant="secondary" onClick={() => setOpen(false)}>
            Cancel
          </Button>
          <Button ref={saveRef} type="submit" form="voucher-form" disabled={saving} title="Ctrl+S">
            {saving ? "Saving…" : k.save}
          </Button>
        </>
      }
    >
      <form id="voucher-form" className="flex flex-col gap-3" onSubmit={submit} onKeyDown={enterToSave(saveRef)}>
        <TextField label="Date" type="date" required autoFocus {...form.register("date")} />
        <Controller
          control={form.control}
          name="party"
          render={({ field }) => (
            <PartyPicker
              kind={k.party}
              id={`voucher-${k.party}`}
              label={k.Party}
              placeholder="— Select —"
              value={field.value as never}
              onChange={(p: Party | null) => field.onChange(p)}
            />
          )}
        />
        <PaymentFields register={form.register} modeRequired />
      </form>
    </SideSheet>
  );
}
