import { useEffect, useRef } from "react";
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
  focusAmount = false,
}: {
  register: UseFormRegister<F>;
  modeRequired?: boolean;
  /** The amount takes the focus when it appears, its text selected (an amount filled in for the user to confirm or type over). */
  focusAmount?: boolean;
}) {
  const field = (name: keyof PaymentDraft) => register(name as Path<F>);
  const amount = field("amount");
  // Once the form has put its value in: the focus, and the text selected to be typed over.
  const amountEl = useRef<HTMLInputElement | null>(null);
  useEffect(() => {
    if (!focusAmount) return;
    amountEl.current?.focus();
    amountEl.current?.select();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return (
    <>
      <TextField
        label="Amount (₹)"
        inputMode="decimal"
        markRequired
        {...amount}
        ref={(el) => {
          amount.ref(el);
          amountEl.current = el;
        }}
      />
      <SelectField label="Payment mode" required={modeRequired} options={PAYMENT_MODES} {...field("mode")} />
      <TextField label="Reference (UTR / cheque no.)" placeholder="Optional" {...field("ref")} />
      <TextField label="Notes" placeholder="Optional" {...field("notes")} />
    </>
  );
}
