// The line list of the estimate and delivery challan forms: lines with a
// screen identity, changed through one reference that always holds the
// latest lines (a batch lookup that answers late changes the current line,
// not a copy), and the quantity check that runs before a document is sent.

import { useCallback, useRef, useState } from "react";
import { readPackQty } from "./billMath";

export interface DocLine {
  uid: string;
  product: { id: string; name: string } | null;
  pack_qty: string;
}

export function useDocLines<L extends DocLine>(make: () => L, initial = 2) {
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
