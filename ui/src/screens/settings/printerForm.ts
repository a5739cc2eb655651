// The printer mapping form: its choices, the columns and paper width each
// paper format brings, and the record `save_printer_config` gets.

import type { PrinterConfig, PrinterConfigInput, SystemPrinter } from "../../api/types";
import { z } from "../../lib/zod";

export const DOCUMENT_TYPES = [
  { value: "SALES_INVOICE", label: "Sales invoice (bill)" },
  { value: "PURCHASE_INVOICE", label: "Purchase invoice (GRN)" },
  { value: "SALES_RETURN", label: "Sales return" },
  { value: "BARCODE_LABEL", label: "Barcode label" },
];

export const PRINTER_ROLES = [
  { value: "PRIMARY", label: "Primary" },
  { value: "SECONDARY", label: "Secondary" },
  { value: "COPY", label: "Copy" },
];

export const PAPER_FORMATS = [
  { value: "THERMAL_58", label: "Thermal 58mm (32 cols)" },
  { value: "THERMAL_80", label: "Thermal 80mm (48 cols)" },
  { value: "DOT_MATRIX", label: "Dot matrix (80 cols)" },
  { value: "A4", label: "A4 laser (system print dialog)" },
];

/** Columns and paper width (mm) that choosing a paper format sets. */
export const PAPER_PRESETS: Record<string, { columns: number; width: number }> = {
  THERMAL_58: { columns: 32, width: 58 },
  THERMAL_80: { columns: 48, width: 80 },
  DOT_MATRIX: { columns: 80, width: 240 },
  A4: { columns: 80, width: 210 },
};

/** The form as the page holds it: numbers as typed text. */
export interface PrinterForm {
  document_type: string;
  printer_role: string;
  paper_format: string;
  driver_name: string;
  columns: string;
  copies: string;
  paper_width_mm: number | null;
  cut_after: boolean;
  drawer_kick: boolean;
}

export const PRINTER_DEFAULTS: PrinterForm = {
  document_type: "SALES_INVOICE",
  printer_role: "PRIMARY",
  paper_format: "THERMAL_80",
  driver_name: "",
  columns: "48",
  copies: "1",
  paper_width_mm: 80,
  cut_after: true,
  drawer_kick: false,
};

/** A stored mapping loaded for editing, as it is (its format brings no preset). */
export function printerFormFrom(c: PrinterConfig): PrinterForm {
  return {
    document_type: c.document_type,
    printer_role: c.printer_role,
    paper_format: c.paper_format,
    driver_name: c.driver_name,
    columns: c.columns == null ? "" : String(c.columns),
    copies: String(c.copies ?? 1),
    paper_width_mm: c.paper_width_mm,
    cut_after: c.cut_after,
    drawer_kick: c.drawer_kick,
  };
}

/** The form after the user chose another paper format: that format's columns and width. */
export function withPaperFormat(form: PrinterForm, format: string): PrinterForm {
  const preset = PAPER_PRESETS[format];
  if (!preset || format === form.paper_format) return { ...form, paper_format: format };
  return { ...form, paper_format: format, columns: String(preset.columns), paper_width_mm: preset.width };
}

const wholeNumber = (text: string): number | null => (/^\s*\d+\s*$/.test(text) ? Number(text) : null);

/** The form's checks: a chosen system printer, columns (when a whole number) from 20 to 132. */
export const printerSchema = z
  .object({
    document_type: z.string(),
    printer_role: z.string(),
    paper_format: z.string(),
    driver_name: z.string().refine((v) => v.trim() !== "", "Pick a system printer"),
    columns: z.string().refine((v) => {
      const cols = wholeNumber(v);
      return cols === null || (cols >= 20 && cols <= 132);
    }, "Columns must be 20 to 132"),
    copies: z.string(),
    paper_width_mm: z.number().nullable(),
    cut_after: z.boolean(),
    drawer_kick: z.boolean(),
  }) satisfies z.ZodType<PrinterForm>;

/** What is wrong with the form, field by field (empty when it may be sent). */
export function printerFormErrors(form: PrinterForm): Partial<Record<keyof PrinterForm, string>> {
  const r = printerSchema.safeParse(form);
  const errors: Partial<Record<keyof PrinterForm, string>> = {};
  for (const i of r.error?.issues ?? []) errors[i.path[0] as keyof PrinterForm] ??= i.message;
  return errors;
}

/** The record sent: columns that are no whole number as null, copies that are none (or 0) as 1. */
export function printerInput(form: PrinterForm, id: string | null): PrinterConfigInput {
  const copies = wholeNumber(form.copies);
  return {
    id,
    document_type: form.document_type,
    printer_role: form.printer_role,
    paper_format: form.paper_format,
    driver_name: form.driver_name,
    paper_width_mm: form.paper_width_mm,
    columns: wholeNumber(form.columns),
    copies: copies === null || copies < 1 ? 1 : Math.min(copies, 5),
    cut_after: form.cut_after,
    drawer_kick: form.drawer_kick,
  };
}

export const labelOf = (options: { value: string; label: string }[], value: string) =>
  options.find((o) => o.value === value)?.label ?? value;

/**
 * The system printers offered for a mapping, the default marked; a stored
 * driver no longer among them stays choosable under its own name.
 */
export function printerChoices(system: SystemPrinter[], driver: string): { value: string; label: string }[] {
  const choices = system.map((p) => ({ value: p.system_name, label: `${p.name}${p.is_default ? " (default)" : ""}` }));
  if (driver && !choices.some((o) => o.value === driver)) choices.push({ value: driver, label: driver });
  return choices;
}
