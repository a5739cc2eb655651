// The line list of the estimate and delivery challan forms: lines with a
// screen identity, changed through one reference that always holds the
// latest lines (a batch lookup that answers late changes the current line,
// not a copy), the quantity check that runs before a document is sent, and
// the writes of the document screens.

import { useCallback, useRef, useState } from "react";
import { useMutation, useQueryClient, type QueryKey } from "@tanstack/react-query";
import { toast } from "sonner";
import { invalidate } from "../../api/keys";
import type { AppError } from "../../lib/bridge";
import { readPackQty } from "./billMath";
import { useSaveOnce } from "../../lib/useSaveOnce";

export interface DocLine {
  uid: string;
  product: { id: string; name: string } | null;
  pack_qty: string;
}

export function useDocLines<L extends { uid: string }>(make: () => L, initial = 2) {
  const [lines, setLines] = useState<L[]>(() => Array.from({ length: initial }, make));
  const ref = useRef(lines);
  const set = useCallback((next: L[]) => {
    ref.current = next;
    setLines(next);
  }, []);
  const update = useCallback(
    (uid: string, patch: Partial<L>) => set(ref.current.map((l) => (l.uid === uid ? { ...l, ...patch } : l))),
    [set],
  );
  const add = useCallback(() => set([...ref.current, make()]), [set, make]);
  const remove = useCallback(
    (uid: string) => {
      const rest = ref.current.filter((l) => l.uid !== uid);
      set(rest.length ? rest : [make()]);
    },
    [set, make],
  );
  return { lines, current: ref, set, update, add, remove };
}

export type CheckedLines<L> = { ok: true; lines: (L & { qty: number })[] } | { ok: false; message: string };

/**
 * The lines to send: those with a product. A line with a product whose
 * quantity is not a whole number of 1 or more stops the save with a message
 * naming it; with no product on any line, "Add at least one line with qty".
 */
export function checkDocLines<L extends DocLine>(lines: L[]): CheckedLines<L> {
  const out: (L & { qty: number })[] = [];
  for (const l of lines) {
    if (!l.product) continue;
    const q = readPackQty(l.pack_qty);
    if (!q.ok) return { ok: false, message: `${l.product.name}: ${q.message}` };
    out.push({ ...l, qty: q.qty });
  }
  if (out.length === 0) return { ok: false, message: "Add at least one line with qty" };
  return { ok: true, lines: out };
}

/** Trimmed text, or null when blank. */
export const orNull = (text: string): string | null => (text.trim() === "" ? null : text.trim());

export const newUid = (): string => crypto.randomUUID();

/** The lines to send, or null after saying in a notification why nothing can be sent. */
export function sendableLines<L extends DocLine>(lines: L[]): (L & { qty: number })[] | null {
  const checked = checkDocLines(lines);
  if (checked.ok) return checked.lines;
  toast.error(checked.message);
  return null;
}

/**
 * A write on a sales document: its notification on success, then its family
 * of cached data marked stale, then `then` (leave the form, for instance);
 * on failure, with `failure`, a notification of that title besides the
 * command client's.
 */
export function useDocWrite<A, R>(opts: {
  write: (args: A) => Promise<R>;
  family: QueryKey;
  /** Further families the write changes. */
  also?: QueryKey[];
  success: (reply: R) => string;
  failure?: string;
  then?: (reply: R) => void;
}) {
  const client = useQueryClient();
  return useSaveOnce(useMutation({
    mutationFn: opts.write,
    onSuccess: async (reply: R) => {
      toast.success(opts.success(reply));
      await invalidate(client, opts.family, ...(opts.also ?? []));
      opts.then?.(reply);
    },
    onError: (e: AppError) => {
      if (opts.failure) toast.error(opts.failure, { description: e.message });
    },
  }));
}
