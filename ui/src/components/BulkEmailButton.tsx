import { useQuery } from "@tanstack/react-query";
import { toast } from "sonner";
import { smtp } from "../api/client";
import { keys } from "../api/keys";
import { askConfirmation } from "../lib/platform";
import { eligibleJobs, emailConfirmation, type EmailJob } from "./BulkSend";
import { BulkSendDialog, useBulkRun } from "./BulkSendDialog";
import { ReasonButton } from "./ui";

/**
 * Sends one prepared e-mail to each job with an address, over the store's
 * SMTP account, one after another, with a progress dialog. `noun` names the
 * recipients in the questions ("customers").
 */
export function BulkEmailButton({ items, noun, label }: { items: EmailJob[]; noun: string; label?: string }) {
  const status = useQuery({ queryKey: keys.smtpStatus, queryFn: smtp.status, refetchOnWindowFocus: false });
  const run = useBulkRun<EmailJob>("email");
  const configured = status.data?.configured === true;
  const { eligible, skipped } = eligibleJobs(items, (j) => j.to);
  const reason = !configured ? "Configure SMTP first" : eligible.length === 0 ? `No ${noun} have an email address` : null;

  const press = async () => {
    if (!configured) {
      toast.error("SMTP not configured", { description: "Set up Settings → Email (SMTP) before bulk-sending." });
      return;
    }
    if (eligible.length === 0) {
      toast.error(`No ${noun} have an email address`, {
        description: skipped > 0 ? `${skipped} ${noun} skipped — add emails in Masters.` : undefined,
      });
      return;
    }
    if (!(await askConfirmation(emailConfirmation(eligible.length, skipped, noun)))) return;
    await run.start(
      eligible,
      (j) => j.label,
      (j) => smtp.sendEmail({ to: j.to.trim(), subject: j.subject, body: j.body, html: false }),
    );
  };

  return (
    <>
      <ReasonButton variant="secondary" disabled={run.sending} reason={reason} onClick={() => void press()}>
        {label ?? `📧 Bulk email (${eligible.length})`}
      </ReasonButton>
      {run.open && (
        <BulkSendDialog
          progress={run.progress}
          sending={run.sending}
          title="Sending emails…"
          line={`${run.progress.done} of ${run.progress.total} processed`}
          onClose={run.close}
        />
      )}
    </>
  );
}
