// What a master screen is made of: its words, its table's columns, its
// sheet's fields and checks, and the calls that list and change its records.

import type { ReactNode } from "react";
import type { FieldValues, Path } from "react-hook-form";
import type { ZodType } from "zod";
import type { DataColumn } from "../../components/ui";

export interface FieldSpec<F> {
  name: Path<F> & string;
  label: string;
  /** Shows the required mark; the form's checks do the checking. */
  required?: boolean;
  type?: "text" | "tel" | "email" | "date" | "number" | "checkbox";
  placeholder?: string;
  hint?: string;
  /** Spans both columns of the sheet. */
  wide?: boolean;
  inputMode?: "decimal" | "numeric";
  min?: number;
  max?: number;
}

export interface MasterApi<Row, Input> {
  /** One page of the list; `limit` null asks for all. */
  list: (q: string | null, limit: number | null, offset: number) => Promise<Row[]>;
  create: (input: Input) => Promise<Row>;
  update: (id: string, input: Input) => Promise<Row>;
  remove: (id: string) => Promise<unknown>;
}

export interface MasterConfig<Row extends { id: string }, F extends FieldValues, Input> {
  /** "supplier", as in "New supplier" and "Remove supplier …". */
  kind: string;
  /** The cache family under "masters": "suppliers". */
  family: string;
  title: string;
  subtitle: string;
  searchPlaceholder: string;
  newLabel: string;
  sheetDescription?: string;
  /** One column and a narrow sheet (racks). */
  narrow?: boolean;
  empty: { icon: string; title: string; text: string; button: string };
  columns: DataColumn<Row>[];
  fields: FieldSpec<F>[];
  schema: ZodType;
  defaults: F;
  toForm: (row: Row) => F;
  toInput: (values: F, touched: Partial<Record<string, boolean>>) => Input;
  api: MasterApi<Row, Input>;
  /** What names a record in titles, toasts and questions (the name; a rack's code). */
  label: (row: Row) => string;
  editTitle?: (row: Row) => string;
  createButton?: string;
  addedText?: (label: string) => string;
  updatedText?: (label: string) => string;
  /** The GSTIN fills the state code: on every change including a load ("always"), or on the user's edits only. */
  gstinFillsState?: "always" | "edits";
  /** Lists every record at once (salesmen, bank accounts). */
  unpaged?: boolean;
  /** More row buttons, before "Edit" and "Delete". */
  rowActions?: (row: Row) => ReactNode;
}
