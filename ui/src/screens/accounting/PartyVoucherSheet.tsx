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

/**
 * The side panel of a new receipt or payment: date, party, amount and mode;
 * Enter walks to the save button. It opens on the party (the date stands at
 * today), or on the amount when the party and amount came filled in (the bill
 * screen's "Record payment").
 */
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
  const filledIn = form.getValues("amount") !== "";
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
        <TextField label="Date" type="date" required {...form.register("date")} />
        <Controller
          control={form.control}
          name="party"
          render={({ field }) => (
            <PartyPicker
              kind={k.party}
              id={`voucher-${k.party}`}
              label={k.Party}
              placeholder="— Select —"
              autoFocus={!filledIn}
              value={field.value as never}
              onChange={(p: Party | null) => field.onChange(p)}
            />
          )}
        />
        <PaymentFields register={form.register} modeRequired focusAmount={filledIn} />
      </form>
    </SideSheet>
  );
}
