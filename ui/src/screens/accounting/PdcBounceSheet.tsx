import type { BaseSyntheticEvent } from "react";
import type { UseFormReturn } from "react-hook-form";
import type { Pdc } from "../../api/types";
import { Button, SideSheet, TextField } from "../../components/ui";

/** Asks for an optional reason before a pending cheque is marked bounced; open while `bouncing` is set. */
export function PdcBounceSheet({
  bouncing,
  close,
  form,
  submit,
  saving,
}: {
  bouncing: Pdc | null;
  close: () => void;
  form: UseFormReturn<{ reason: string }, unknown, { reason: string | null }>;
  submit: (e?: BaseSyntheticEvent) => Promise<void>;
  saving: boolean;
}) {
  return (
    <SideSheet
      open={bouncing !== null}
      onOpenChange={(o) => !o && close()}
      title="Mark cheque bounced"
      description="Records the bounce. No accounting entry is posted — pursue the customer for a fresh payment."
      footer={
        <>
          <Button variant="secondary" onClick={close}>
            Cancel
          </Button>
          <Button type="submit" form="bounce-form" variant="danger" disabled={saving}>
            {saving ? "Saving…" : "Mark bounced"}
          </Button>
        </>
      }
    >
      <form id="bounce-form" onSubmit={submit}>
        <TextField label="Bounce reason (optional)" autoFocus placeholder="e.g. Insufficient funds" {...form.register("reason")} />
      </form>
    </SideSheet>
  );
}
