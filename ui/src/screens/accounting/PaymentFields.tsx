import { SelectField, TextField } from "../../components/ui";
import { PAYMENT_MODES } from "./vouchers";

/** The money rows a receipt, payment and expense form share. */
export interface PaymentDraft {
  amount: string;
  mode: string;
  ref: string;
  notes: string;
}

/** "Amount (₹)", "Payment mode", "Reference (UTR / cheque no.)" and "Notes", in that order. */
export function PaymentFields({
  draft,
  edit,
  modeRequired = false,
}: {
  draft: PaymentDraft;
  edit: (change: Partial<PaymentDraft>) => void;
  modeRequired?: boolean;
}) {
  return (
    <>
      <TextField label="Amount (₹)" inputMode="decimal" markRequired value={draft.amount} onChange={(e) => edit({ amount: e.target.value })} />
      <SelectField
        label="Payment mode"
        required={modeRequired}
        options={PAYMENT_MODES}
        value={draft.mode}
        onChange={(e) => edit({ mode: e.target.value })}
      />
      <TextField label="Reference (UTR / cheque no.)" placeholder="Optional" value={draft.ref} onChange={(e) => edit({ ref: e.target.value })} />
      <TextField label="Notes" placeholder="Optional" value={draft.notes} onChange={(e) => edit({ notes: e.target.value })} />
    </>
  );
}
