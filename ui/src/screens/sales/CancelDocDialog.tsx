import { useEffect } from "react";
import { useForm } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { commands, einvoice } from "../../api/client";
import { invalidate } from "../../api/keys";
import type { Bill } from "../../api/types";
import { Button, SelectField, SideSheet, TextField } from "../../components/ui";
import type { AppError } from "../../lib/bridge";
import { complain } from "./eDocDialogKit";
import { CANCEL_ORDER, cancelDocSchema } from "./eDocForms";
import { blankCancel, CANCEL_WORDS, ewbKey, irnKey, reasonOptions, type CancelForm } from "./eDocTexts";

type CancelInput = { bill_id: string; reason_code: string; remarks: string };

/** The call that cancels each kind with NIC. */
const CANCEL_CALL = {
  irn: (input: CancelInput) => einvoice.cancel(input).then(() => undefined),
  ewb: (input: CancelInput) => commands.ewbCancel(input).then(() => undefined),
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
  const c = CANCEL_WORDS[which ?? "irn"];
  const call = CANCEL_CALL[which ?? "irn"];
  const run = useMutation({
    mutationFn: (input: { reason_code: string; remarks: string }) => call({ bill_id: bill.id, ...input }),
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
        <SelectField label="Reason" autoFocus options={reasonOptions(c.reasons)} {...f.register("reason")} />
        <TextField label="Remarks (required by NIC)" placeholder="Why is this being cancelled?" {...f.register("remarks")} />
      </form>
    </SideSheet>
  );
}
