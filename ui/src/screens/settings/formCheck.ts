// How the settings forms read their schemas. Each form's schema refuses
// with the first rule the values break (one message, on the field it names)
// and turns good values into the record its command gets; the screens run
// it through the form library, and tests read it here.

import type { FieldErrors, FieldValues } from "react-hook-form";
import { toast } from "sonner";
import type { z } from "../../lib/zod";

/** A check's outcome: the message to show, or the record to send. */
export type Checked<T> = { error: string } | { value: T };

/** The schema's verdict on a form: its first message, or what it sends. */
export function checkWith<S extends z.ZodType>(schema: S, form: z.input<S>): Checked<z.output<S>> {
  const r = schema.safeParse(form);
  return r.success ? { value: r.data } : { error: r.error.issues[0]?.message ?? "Invalid" };
}

/** The first message among a form's field errors. */
export function firstMessage(errors: FieldErrors<FieldValues>): string | undefined {
  for (const e of Object.values(errors)) if (e && typeof e.message === "string" && e.message) return e.message;
  return undefined;
}

/** A refused save shows its message in the error toast. */
export const toastFirstError = (errors: FieldErrors<FieldValues>) => {
  const m = firstMessage(errors);
  if (m) toast.error(m);
};
