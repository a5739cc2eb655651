// What the bulk e-mail and WhatsApp buttons work out before and while they
// send: who can be reached, the confirmation question, the progress, and the
// closing notification. Sends run strictly one after another.

/** One e-mail of a bulk run; an empty `to` is skipped. */
export interface EmailJob {
  to: string;
  /** The name shown while sending and in failure lines. */
  label: string;
  subject: string;
  body: string;
}

/** One WhatsApp template message of a bulk run; an empty `to_phone` is skipped. */
export interface WhatsAppJob {
  to_phone: string;
  label: string;
  /** The template's body parameters, in order. */
  body_params: string[];
}

export interface SendProgress {
  done: number;
  total: number;
  ok: number;
  failed: number;
  /** The label being sent now; null when idle or finished. */
  current: string | null;
  /** "{label}: {error message}" per failed send. */
  failures: string[];
}

export const IDLE_PROGRESS: SendProgress = { done: 0, total: 0, ok: 0, failed: 0, current: null, failures: [] };

/** Splits jobs into those with an address (in their order) and the count without one. */
export function eligibleJobs<J>(jobs: J[], address: (job: J) => string): { eligible: J[]; skipped: number } {
  const eligible = jobs.filter((j) => address(j).trim() !== "");
  return { eligible, skipped: jobs.length - eligible.length };
}

/** A plural noun for a count: "customers" reads "customer" for one ("address" stays). */
export function countNoun(noun: string, count: number): string {
  return count === 1 && noun.endsWith("s") && !noun.endsWith("ss") ? noun.slice(0, -1) : noun;
}

const SEQUENTIAL = "Sends are sequential — this dialog stays open until all are sent.";

export function emailConfirmation(eligible: number, skipped: number, noun: string): string {
  const lines = [`Send email to ${eligible} ${countNoun(noun, eligible)}?`];
  if (skipped > 0) lines.push("", `${skipped} ${countNoun(noun, skipped)} without an email will be skipped.`);
  lines.push("", SEQUENTIAL);
  return lines.join("\n");
}

export function whatsAppConfirmation(template: string, eligible: number, skipped: number, noun: string): string {
  const lines = [`Send WhatsApp template "${template}" to ${eligible} ${noun}?`];
  if (skipped > 0) lines.push("", `${skipped} entries without a phone will be skipped.`);
  lines.push(
    "",
    "The template MUST be pre-approved in Meta Business Manager. Cost: ~₹0.30–0.80 per message (Meta's conversation pricing).",
  );
  return lines.join("\n");
}

/** The notification after a run: a success when nothing failed. */
export function runOutcome(p: SendProgress, thing: "email" | "WhatsApp message"): { ok: boolean; title: string; description?: string } {
  if (p.failed === 0) return { ok: true, title: `Sent ${p.ok} ${thing}${p.ok === 1 ? "" : "s"}` };
  return { ok: false, title: `Sent ${p.ok} · failed ${p.failed}`, description: "Review the dialog for failure details." };
}

function errorMessage(e: unknown): string {
  if (e && typeof e === "object" && "message" in e) return String((e as { message: unknown }).message);
  return String(e);
}

/**
 * Sends each job in turn, each awaited before the next, without retry. A
 * failure is counted and listed and the run goes on. `onProgress` sees the
 * label about to be sent and the figures after each send.
 */
export async function runSequential<J>(
  jobs: J[],
  label: (job: J) => string,
  send: (job: J) => Promise<unknown>,
  onProgress: (p: SendProgress) => void,
): Promise<SendProgress> {
  let p: SendProgress = { ...IDLE_PROGRESS, total: jobs.length, current: jobs.length ? label(jobs[0]) : null };
  onProgress(p);
  for (let i = 0; i < jobs.length; i++) {
    const job = jobs[i];
    let failure: string | null = null;
    try {
      await send(job);
    } catch (e) {
      failure = `${label(job)}: ${errorMessage(e)}`;
    }
    p = {
      done: p.done + 1,
      total: p.total,
      ok: p.ok + (failure ? 0 : 1),
      failed: p.failed + (failure ? 1 : 0),
      current: i + 1 < jobs.length ? label(jobs[i + 1]) : null,
      failures: failure ? [...p.failures, failure] : p.failures,
    };
    onProgress(p);
  }
  return p;
}
