// Figures and forms of the data-care screens: backup sizes and sources, the
// purge's cutoff, the year-end form and its default label, the asset form
// and the register's totals.

import type { Asset, AssetInput, FyClosureInput } from "../../api/types";
import type { Tone } from "../../components/ui";
import { localDateText } from "../../lib/dates";
import { readDecimal, sumAmounts } from "../../lib/decimal";
import { z } from "../../lib/zod";

/** The purge form: a cutoff date is needed. */
export const purgeSchema = z.object({ older_than: z.string().trim().min(1, "Enter a cutoff date") });

/**
 * The year-end form, checked before anything is asked: the year must be one
 * of those the store can close now (`closable`, from the backend: over, with
 * entries, not closed yet); blank notes are sent as null.
 */
export function fyClosureSchema(closable: readonly string[]) {
  return z
    .object({
      fy_label: z
        .string()
        .trim()
        .min(1, closable.length > 0 ? "Choose the year to close" : NOTHING_TO_CLOSE)
        .refine((label) => closable.includes(label), closable.length > 0 ? "Choose one of the years offered" : NOTHING_TO_CLOSE),
      notes: z.string().trim(),
    })
    .transform((f): FyClosureInput => ({ fy_label: f.fy_label, notes: f.notes === "" ? null : f.notes }));
}

/** Why the year-end form offers no year. */
export const NOTHING_TO_CLOSE =
  "No financial year to close: a year is closed once, from the day after its last day, when something was recorded in it";

/** The question asked before a year is closed for good. */
export function fyClosureQuestion(label: string): string {
  return (
    `Close FY ${label}?\n\nThis saves an immutable snapshot of:\n` +
    "  • Balance Sheet (assets, liabilities, net worth)\n  • P&L (revenue, COGS, expenses, net profit)\n\n" +
    "The books are NOT locked — backdated entries still work — but you have a permanent record of the FY-end position."
  );
}

/**
 * The asset form is sent as it stands: the backend checks the name, the
 * category and the amounts and says what is wrong.
 */
export const assetSchema = z.object({
  name: z.string(),
  category: z.string(),
  purchase_date: z.string().nullable(),
  purchase_cost: z.string().nullable(),
  depreciation_pct: z.string().nullable(),
  location: z.string().nullable(),
  serial_no: z.string().nullable(),
  notes: z.string().nullable(),
  is_active: z.boolean(),
}) satisfies z.ZodType<AssetInput>;

/** A file size in powers of 1024: "512 B", "1.5 KB", "12.3 MB", "1.25 GB". */
export function sizeText(bytes: number): string {
  const K = 1024;
  if (bytes < K) return `${bytes} B`;
  if (bytes < K * K) return `${(bytes / K).toFixed(1)} KB`;
  if (bytes < K * K * K) return `${(bytes / (K * K)).toFixed(1)} MB`;
  return `${(bytes / (K * K * K)).toFixed(2)} GB`;
}

/** How a backup's source is shown. */
export function sourceBadge(source: string): [label: string, tone: Tone] {
  if (source === "manual") return ["Manual", "blue"];
  if (source === "prerestore") return ["Pre-restore", "amber"];
  return ["Auto-snapshot", "neutral"];
}

/** The last segment of a path, after "/" or "\\". */
export function fileNameOf(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] || path;
}

/** The purge's default cutoff: today's local date eight years back. */
export function eightYearsAgo(now: Date = new Date()): string {
  return localDateText(new Date(now.getFullYear() - 8, now.getMonth(), now.getDate()));
}

/** The register's chips: how many assets, how many active, their summed purchase cost (unreadable costs as 0). */
export function assetTotals(rows: Pick<Asset, "is_active" | "purchase_cost">[]) {
  return {
    count: rows.length,
    active: rows.filter((r) => r.is_active).length,
    cost: sumAmounts(rows.map((r) => readDecimal(r.purchase_cost))),
  };
}

/** A snapshot's size in whole kilobytes of its text. */
export function snapshotKb(json: string): string {
  return `${Math.round(json.length / 1024)} KB`;
}
