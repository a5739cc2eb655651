import type { FieldValues, Path, UseFormRegister } from "react-hook-form";
import { SelectField, TextField } from "../../components/ui";
import { PAYMENT_MODES } from "./vouchers";

/** The money rows a receipt, payment and expense form share. */
export interface PaymentDraft {
  amount: string;
  mode: string;
  ref: string;
  notes: string;
}

/** "Amount (₹)", "Payment mode", "Reference (UTR / cheque no.)" and "Notes", in that order, bound to the form's fields of those names. */
export function PaymentFields<F extends FieldValues & PaymentDraft>({
  register,
  modeRequired = false,
}: {
  register: UseFormRegister<F>;
  modeRequired?: boolean;
}) {
  const field = (name: keyof PaymentDraft) => register(name as Path<F>);
  return (
    <>
      <TextField label="Amount (₹)" inputMode="decimal" markRequired {...field("amount")} />
      <SelectField label="Payment mode" required={modeRequired} options={PAYMENT_MODES} {...field("mode")} />
      <TextField label="Reference (UTR / cheque no.)" placeholder="Optional" {...field("ref")} />
      <TextField label="Notes" placeholder="Optional" {...field("notes")} />
    </>
  );
}
