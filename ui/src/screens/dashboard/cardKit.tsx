// What every dashboard card shares: the text of a failed read, figures that
// read "—" when theirs failed, the notes a list card shows before its rows,
// and a link inside a note.

import type { ReactNode } from "react";
import { Link } from "react-router";
import type { UseQueryResult } from "@tanstack/react-query";
import { formatRupees } from "../../lib/money";
import { Note } from "./parts";

export const FAILED = "Could not load";

/** "—" for a figure whose read failed, else its text. */
export const fig = (q: UseQueryResult, text: string) => (q.isError ? "—" : text);
export const money = (q: UseQueryResult, amount: unknown) => fig(q, formatRupees(amount, " "));
/** A card's small print, or that its read failed. */
export const orFailed = (q: UseQueryResult, text: ReactNode) => (q.isError ? FAILED : text);

/** A link inside a card's note. */
export function RowInline({ to, label }: { to: string; label: string }) {
  return (
    <Link to={to} className="font-medium text-blue-700 underline-offset-2 hover:underline">
      {label}
    </Link>
  );
}

/** A list card's body: a failed or pending read, the note of an empty one, else the rows. */
export function QueryBody({
  q,
  isEmpty,
  empty,
  children,
}: {
  q: UseQueryResult;
  isEmpty: boolean;
  empty: ReactNode;
  children: () => ReactNode;
}) {
  if (q.isError) return <Note>{FAILED}</Note>;
  if (q.isLoading) return <Note>Loading…</Note>;
  if (isEmpty) return <Note>{empty}</Note>;
  return <>{children()}</>;
}
