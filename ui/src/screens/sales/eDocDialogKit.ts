import { useEffect } from "react";
import type { FieldErrors, FieldValues } from "react-hook-form";
import { toast } from "sonner";
import { firstProblem } from "../accounting/voucherForms";

// What the e-document dialogs share: the one notification of a refused form,
// and the fields kept by the bill screen between openings.

/** Shows a refused form's first problem, in the order of its fields. */
export const complain =
  <F extends FieldValues>(order: readonly (keyof F & string)[]) =>
  (errors: FieldErrors<F>) => {
    const problem = firstProblem(errors, order);
    if (problem) toast.error(problem);
  };

/** Hands every change of a dialog's fields to the bill screen, which keeps them between openings. */
export function useKeptValues<F extends FieldValues>(watch: (cb: (v: Partial<F>) => void) => { unsubscribe: () => void }, keep: (f: F) => void) {
  useEffect(() => {
    const sub = watch((v) => keep(v as F));
    return () => sub.unsubscribe();
  }, [watch, keep]);
}
