// What a master screen works out besides its form checks: the page it asks
// for and the rows it shows of the reply, and the words of its titles,
// buttons and notifications.

/** Rows a master list shows at a time; one more is asked to know whether a next page exists. */
export const MASTER_PAGE = 100;

/** The list call's limit and offset: everything for an unpaged master (limit null), else one page and one row more. */
export function pageQuery(unpaged: boolean, page: number): { limit: number | null; offset: number } {
  return unpaged ? { limit: null, offset: 0 } : { limit: MASTER_PAGE + 1, offset: page * MASTER_PAGE };
}

/** The rows shown of a fetch, and whether a next page exists (the extra row came back). */
export function pageRows<Row>(fetched: Row[], unpaged: boolean): { rows: Row[]; hasNext: boolean } {
  if (unpaged) return { rows: fetched, hasNext: false };
  return { rows: fetched.slice(0, MASTER_PAGE), hasNext: fetched.length > MASTER_PAGE };
}

/** The record kind with a capital first letter: "supplier" → "Supplier", "bank account" → "Bank account". */
export const capitalised = (kind: string) => (kind === "" ? kind : `${kind[0].toUpperCase()}${kind.slice(1)}`);

/** The words of one master, worked out from its kind and its own overrides. */
export interface MasterWords<Row> {
  kind: string;
  label: (row: Row) => string;
  editTitle?: (row: Row) => string;
  createButton?: string;
  addedText?: (label: string) => string;
  updatedText?: (label: string) => string;
}

/** The sheet's title: "New supplier", or "Edit {label}" (or the master's own edit title). */
export const sheetTitle = <Row>(w: MasterWords<Row>, editing: Row | null) =>
  editing ? (w.editTitle ?? ((r: Row) => `Edit ${w.label(r)}`))(editing) : `New ${w.kind}`;

/** The sheet's submit button: "Save changes" when editing, else "Create supplier" (or the master's own). */
export const submitLabel = <Row>(w: MasterWords<Row>, editing: boolean) =>
  editing ? "Save changes" : (w.createButton ?? `Create ${w.kind}`);

/** The notification after a save: "Added {label}" / "Updated {label}", or the master's own words. */
export const savedText = <Row>(w: MasterWords<Row>, editing: boolean, label: string) =>
  editing ? (w.updatedText ?? ((l) => `Updated ${l}`))(label) : (w.addedText ?? ((l) => `Added ${l}`))(label);

/** The question before a delete: `Remove supplier "Acme"?`. */
export const removeQuestion = (kind: string, label: string) => `Remove ${kind} "${label}"?`;

/** The body of a mail to one party: greeting, a line to type over, and the store's sign-off. */
export const partyMailBody = (greeting: string, signOff: string) => [greeting, "", "(Type your message here.)", "", signOff].join("\n");
