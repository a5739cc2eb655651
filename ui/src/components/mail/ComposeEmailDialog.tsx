import * as Dialog from "@radix-ui/react-dialog";
import { useEffect, useId, useState, type FormEvent } from "react";
import { Link } from "react-router";
import { useMutation, useQuery } from "@tanstack/react-query";
import { toast } from "sonner";
import { commands, smtp } from "../../api/client";
import { keys } from "../../api/keys";
import type { AppError } from "../../lib/bridge";
import { openExternal } from "../../lib/platform";
import { Button } from "../ui";

export interface MailPrefill {
  to: string;
  subject: string;
  body: string;
}

/**
 * The closing lines of every prefilled mail: "Regards," and the store's name
 * as set up (the branch name; "Your Medical Store" only while it is unknown).
 */
export function useMailSignOff(): string {
  const status = useQuery({ queryKey: keys.setupStatus, queryFn: commands.getSetupStatus, staleTime: Infinity });
  return `Regards,\n${status.data?.branch_name?.trim() || "Your Medical Store"}`;
}

/** The mail-program address: "mailto:" + To + "?subject=" + Subject + "&body=" + Body, each percent-encoded. */
export function mailtoLink(to: string, subject: string, body: string): string {
  return `mailto:${encodeURIComponent(to)}?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(body)}`;
}

/**
 * Sends a prepared plain-text mail through the store's SMTP settings, or
 * hands it to the system's mail program. With `attachInvoicePdfBillId` the
 * bill's invoice PDF goes with it.
 */
export function ComposeEmailDialog({
  open,
  prefill,
  onClose,
  onSent,
  attachInvoicePdfBillId,
}: {
  open: boolean;
  prefill: MailPrefill;
  onClose: () => void;
  onSent?: () => void;
  attachInvoicePdfBillId?: string | null;
}) {
  const [to, setTo] = useState(prefill.to);
  const [subject, setSubject] = useState(prefill.subject);
  const [body, setBody] = useState(prefill.body);
  const smtpNoteId = useId();

  useEffect(() => {
    if (!open) return;
    setTo(prefill.to);
    setSubject(prefill.subject);
    setBody(prefill.body);
  }, [open, prefill.to, prefill.subject, prefill.body]);

  const withPdf = !!attachInvoicePdfBillId;
  const status = useQuery({ queryKey: keys.smtpStatus, queryFn: smtp.status, refetchOnWindowFocus: false });

  const send = useMutation({
    mutationFn: () => {
      const input = { to: to.trim(), subject: subject.trim(), body, html: false };
      return withPdf ? smtp.sendInvoicePdf(attachInvoicePdfBillId!, input) : smtp.sendEmail(input);
    },
    onSuccess: (res) => {
      toast.success(withPdf ? "Email sent with PDF attached" : "Email sent", { description: `To: ${res.recipient}` });
      onSent?.();
      onClose();
    },
    onError: (e: AppError) => toast.error("Send failed", { description: e.message }),
  });

  if (!open) return null;

  const configured = status.data?.configured === true;
  const sendDisabled = !configured || send.isPending;
  const sendHint = !configured ? "Configure SMTP first" : undefined;
  /** Known to be without SMTP: the note saying so is shown, and is Send's description. */
  const smtpMissing = !!status.data && !configured;
  const mailto = mailtoLink(to, subject, body);

  const onSubmit = (e: FormEvent) => {
    e.preventDefault();
    if (sendDisabled) return;
    if (to.trim() === "") {
      toast.error("Recipient email is required");
      return;
    }
    if (subject.trim() === "") {
      toast.error("Subject is required");
      return;
    }
    send.mutate();
  };

  return (
    <Dialog.Root open onOpenChange={(o) => !o && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-slate-900/40 print:hidden" />
        <Dialog.Content className="fixed top-1/2 left-1/2 z-50 flex max-h-[90vh] w-[min(40rem,95vw)] -translate-x-1/2 -translate-y-1/2 flex-col rounded-xl border border-slate-200 bg-white shadow-2xl focus:outline-none">
          <div className="flex items-center justify-between border-b border-slate-200 px-5 py-3">
            <Dialog.Title className="text-base font-semibold">📧 Compose email</Dialog.Title>
            <Dialog.Description className="sr-only">Write and send an e-mail</Dialog.Description>
            <Dialog.Close aria-label="Close" className="rounded px-2 text-xl leading-none text-slate-500 hover:bg-slate-100">
              ×
            </Dialog.Close>
          </div>
          <form onSubmit={onSubmit} className="flex min-h-0 flex-1 flex-col">
            <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto px-5 py-4">
              {smtpMissing && (
                <p id={smtpNoteId} className="rounded-md border border-amber-200 bg-amber-50 px-3 py-2 text-sm text-amber-900">
                  <strong>SMTP is not configured.</strong> Configure it in{" "}
                  <Link to="/settings/smtp" onClick={onClose} className="text-blue-700 underline">
                    Settings → Email (SMTP)
                  </Link>{" "}
                  to send directly from Tamro. For now you can use{" "}
                  <a href={mailto} onClick={(e) => openExternal(mailto, e)} className="text-blue-700 underline">
                    Open in mail client ↗
                  </a>{" "}
                  — that opens your default email program with the message prefilled.
                </p>
              )}
              <label className="flex flex-col gap-1 text-xs font-medium text-slate-700">
                To
                <input
                  type="email"
                  required
                  value={to}
                  onChange={(e) => setTo(e.target.value)}
                  className="h-8 rounded-md border border-slate-300 px-2.5 font-mono text-sm focus:border-blue-500 focus:ring-2 focus:ring-blue-500/30 focus:outline-none"
                />
              </label>
              <label className="flex flex-col gap-1 text-xs font-medium text-slate-700">
                Subject
                <input
                  required
                  value={subject}
                  onChange={(e) => setSubject(e.target.value)}
                  className="h-8 rounded-md border border-slate-300 px-2.5 text-sm focus:border-blue-500 focus:ring-2 focus:ring-blue-500/30 focus:outline-none"
                />
              </label>
              <label className="flex flex-col gap-1 text-xs font-medium text-slate-700">
                Body
                <textarea
                  rows={10}
                  value={body}
                  onChange={(e) => setBody(e.target.value)}
                  className="rounded-md border border-slate-300 px-2.5 py-1.5 text-sm focus:border-blue-500 focus:ring-2 focus:ring-blue-500/30 focus:outline-none"
                />
              </label>
              {configured && status.data && (
                <p className="text-xs text-slate-500">
                  Sending from {status.data.from_email || "(unknown)"} via {status.data.host}:{status.data.port}.
                  {status.data.verified ? " ✓ Verified" : " (not yet test-verified)"}
                  {withPdf && " · 📎 invoice PDF will be attached"}
                </p>
              )}
            </div>
            <div className="flex items-center justify-between gap-2 border-t border-slate-200 bg-slate-50 px-5 py-3">
              <a
                href={mailto}
                onClick={(e) => openExternal(mailto, e)}
                className="text-sm text-blue-700 hover:underline"
              >
                ✉️ Open in mail client instead
              </a>
              <div className="flex gap-2">
                <Button variant="secondary" onClick={onClose}>
                  Cancel
                </Button>
                <Button type="submit" disabled={sendDisabled} title={sendHint} aria-describedby={smtpMissing ? smtpNoteId : undefined}>
                  {send.isPending ? "Sending…" : "📤 Send"}
                </Button>
              </div>
            </div>
          </form>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
