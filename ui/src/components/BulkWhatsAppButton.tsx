import { useQuery } from "@tanstack/react-query";
import { toast } from "sonner";
import { whatsapp } from "../api/client";
import { askConfirmation } from "../lib/platform";
import { eligibleJobs, whatsAppConfirmation, type WhatsAppJob } from "./BulkSend";
import { BulkSendDialog, useBulkRun } from "./BulkSendDialog";
import { ReasonButton } from "./ui";

/**
 * Sends an approved WhatsApp template to each job with a phone, one after
 * another, with a progress dialog.
 */
export function BulkWhatsAppButton({
  items,
  templateName,
  language,
  noun,
  label,
}: {
  items: WhatsAppJob[];
  templateName: string;
  language: string;
  noun: string;
  label?: string;
}) {
  const status = useQuery({ queryKey: ["whatsapp", "status"], queryFn: whatsapp.status, refetchOnWindowFocus: false });
  const run = useBulkRun<WhatsAppJob>("WhatsApp message");
  const configured = status.data?.configured === true;
  const { eligible, skipped } = eligibleJobs(items, (j) => j.to_phone);
  const reason = !configured ? "Configure WhatsApp Cloud API first" : eligible.length === 0 ? `No ${noun} have a phone number` : null;

  const press = async () => {
    if (!configured) {
      toast.error("WhatsApp Cloud API not configured", { description: "Configure Settings → WhatsApp before bulk-sending." });
      return;
    }
    if (eligible.length === 0) {
      toast.error(`No ${noun} have a phone number`, {
        description: skipped > 0 ? `${skipped} entries skipped — add phone in Masters.` : undefined,
      });
      return;
    }
    if (!(await askConfirmation(whatsAppConfirmation(templateName, eligible.length, skipped, noun)))) return;
    await run.start(
      eligible,
      (j) => j.label,
      (j) =>
        whatsapp.sendTemplate({
          to_phone: j.to_phone.trim(),
          template_name: templateName,
          language,
          body_params: j.body_params,
        }),
    );
  };

  return (
    <>
      <ReasonButton
        variant="secondary"
        disabled={run.sending}
        reason={reason}
        title={`Sends Meta template "${templateName}" — must be pre-approved in Meta Business Manager`}
        onClick={() => void press()}
      >
        {label ?? `💬 Bulk WhatsApp (${eligible.length})`}
      </ReasonButton>
      {run.open && (
        <BulkSendDialog
          progress={run.progress}
          sending={run.sending}
          title="Sending WhatsApp messages…"
          line={`${run.progress.done} of ${run.progress.total} processed · template ${templateName}`}
          onClose={run.close}
        />
      )}
    </>
  );
}
