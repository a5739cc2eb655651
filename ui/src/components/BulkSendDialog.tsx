import * as Dialog from "@radix-ui/react-dialog";
import { useState } from "react";
import { toast } from "sonner";
import { IDLE_PROGRESS, runOutcome, runSequential, type SendProgress } from "./BulkSend";
import { Button } from "./ui";

/**
 * The modal progress of a bulk send: shown while sending and afterwards
 * until closed. `line` is the "{done} of {total} processed" line (the
 * WhatsApp run adds its template).
 */
export function BulkSendDialog({
  progress,
  sending,
  title,
  line,
  onClose,
}: {
  progress: SendProgress;
  sending: boolean;
  title: string;
  line: string;
  onClose: () => void;
}) {
  const pct = progress.total ? Math.round((progress.done / progress.total) * 100) : 0;
  const n = progress.failures.length;
  return (
    <Dialog.Root open onOpenChange={(o) => !o && !sending && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-slate-900/40 print:hidden" />
        <Dialog.Content
          onEscapeKeyDown={(e) => sending && e.preventDefault()}
          onInteractOutside={(e) => e.preventDefault()}
          className="fixed top-1/2 left-1/2 z-50 flex w-[min(30rem,95vw)] -translate-x-1/2 -translate-y-1/2 flex-col gap-3 rounded-xl border border-slate-200 bg-white p-5 shadow-2xl focus:outline-none"
        >
          <div className="flex items-center justify-between">
            <Dialog.Title className="text-base font-semibold">{sending ? title : "Send complete"}</Dialog.Title>
            {!sending && (
              <Dialog.Close aria-label="Close" className="rounded px-2 text-xl leading-none text-slate-500 hover:bg-slate-100">
                ×
              </Dialog.Close>
            )}
          </div>
          <Dialog.Description className="text-sm text-slate-700">{line}</Dialog.Description>
          <div
            role="progressbar"
            aria-label="Sent so far"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={pct}
            className="h-2 overflow-hidden rounded bg-slate-100"
          >
            <div className="h-2 rounded bg-blue-600" style={{ width: `${pct}%` }} />
          </div>
          <div className="flex gap-6 text-sm">
            <span>
              Sent <b className="font-mono text-emerald-700">{progress.ok}</b>
            </span>
            <span>
              Failed <b className="font-mono text-red-700">{progress.failed}</b>
            </span>
          </div>
          {sending && progress.current && <p className="text-sm text-slate-600">Currently sending to: {progress.current}</p>}
          {n > 0 && (
            <details className="rounded-md border border-red-200 bg-red-50 px-3 py-2 text-sm text-red-900">
              <summary className="cursor-pointer font-medium">
                {n} failure{n === 1 ? "" : "s"}
              </summary>
              <ul className="mt-1 list-disc pl-5">
                {progress.failures.map((f, i) => (
                  <li key={i}>{f}</li>
                ))}
              </ul>
            </details>
          )}
          {!sending && (
            <div className="flex justify-end">
              <Button autoFocus onClick={onClose}>
                Close
              </Button>
            </div>
          )}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

/**
 * One bulk run's state: `start` sends the jobs in turn, keeps the progress
 * for the dialog and closes with the run's notification; the dialog stays
 * until `close`, which resets the progress.
 */
export function useBulkRun<J>(thing: "email" | "WhatsApp message") {
  const [progress, setProgress] = useState<SendProgress>(IDLE_PROGRESS);
  const [sending, setSending] = useState(false);
  const [open, setOpen] = useState(false);
  const start = async (jobs: J[], label: (j: J) => string, send: (j: J) => Promise<unknown>) => {
    setOpen(true);
    setSending(true);
    try {
      const end = await runSequential(jobs, label, send, setProgress);
      const out = runOutcome(end, thing);
      if (out.ok) toast.success(out.title);
      else toast.error(out.title, { description: out.description });
    } finally {
      setSending(false);
    }
  };
  const close = () => {
    setOpen(false);
    setProgress(IDLE_PROGRESS);
  };
  return { progress, sending, open, start, close };
}
