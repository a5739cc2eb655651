// Where the party picker finds its records, how it shows one, and what a key
// does in its field: the parts of the picker that hold no state.

import { customers, doctors, suppliers } from "../../api/client";
import type { Customer, Doctor, Supplier } from "../../api/types";

const LIMIT = 20;

interface Source<T> {
  search: (q: string | null) => Promise<T[]>;
  /** The grey text after the name in the list and the field's title. */
  detail: (row: T) => string | null;
  /** What the list is called for assistive technology. */
  noun: string;
}

export const PARTY_SOURCES = {
  customer: {
    search: (q) => customers.list({ q, limit: LIMIT }),
    detail: (c) => c.phone || null,
    noun: "Customers",
  } satisfies Source<Customer>,
  doctor: {
    search: (q) => doctors.list({ q, limit: LIMIT }),
    detail: (d) => d.registration_no || null,
    noun: "Doctors",
  } satisfies Source<Doctor>,
  supplier: {
    search: (q) => suppliers.list({ q, limit: LIMIT }),
    detail: (s) => s.phone || s.gstin || null,
    noun: "Suppliers",
  } satisfies Source<Supplier>,
};

export type PartyKind = keyof typeof PARTY_SOURCES;
export type RowOf<K extends PartyKind> = K extends "customer" ? Customer : K extends "doctor" ? Doctor : Supplier;
export const sourceOf = <K extends PartyKind>(kind: K) => PARTY_SOURCES[kind] as unknown as Source<RowOf<K>>;

/** "{name} · {detail}", the detail only when there is one. */
export function partyText<K extends PartyKind>(kind: K, row: RowOf<K>): string {
  const detail = sourceOf(kind).detail(row);
  return detail ? `${row.name} · ${detail}` : row.name;
}

/** The list as the field sees it while open: `fresh` once the results are those of the latest text. */
export interface ListState {
  highlight: number;
  count: number;
  fresh: boolean;
  /** The text typed as a search; empty while the field shows the chosen party. */
  typed: string;
}

/**
 * What a key does in the open list: arrows move the highlight, Enter chooses
 * the highlighted row of fresh results or, typed text still being searched,
 * waits to choose once they arrive; Escape closes. Null leaves the key to
 * the page (Enter on an empty list walks on to the next field).
 */
export type KeyAction = { do: "move"; by: 1 | -1 } | { do: "choose"; index: number } | { do: "wait" } | { do: "close" } | null;

export function keyAction(key: string, s: ListState): KeyAction {
  switch (key) {
    case "ArrowDown":
      return { do: "move", by: 1 };
    case "ArrowUp":
      return { do: "move", by: -1 };
    case "Enter":
      if (s.fresh) return s.highlight < s.count ? { do: "choose", index: s.highlight } : null;
      return s.typed !== "" ? { do: "wait" } : null;
    case "Escape":
      return { do: "close" };
    default:
      return null;
  }
}

/** The highlight moved by one, kept on the list. */
export const moveHighlight = (h: number, by: 1 | -1, count: number) => Math.max(0, Math.min(h + by, count - 1));

/**
 * Whether Enter belongs to the open list (choosing, or waiting for results)
 * rather than walking on: exactly when `keyAction` does something with it.
 * A key the list claims and then leaves alone would reach the browser, which
 * takes Enter in a form's field as pressing its save button.
 */
export const listTakesEnter = (open: boolean, s: ListState) => open && keyAction("Enter", s) !== null;
