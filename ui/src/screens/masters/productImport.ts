// The product CSV import apart from the screen: the fields a column can
// fill, the sample file, the column choices and the request sent.

import type { CsvMapping, CsvPreview, ImportRequest, ImportResult } from "../../api/types";

export const IMPORT_FIELDS: [field: string, label: string][] = [
  ["name", "Product name (required)"],
  ["generic_name", "Generic / salt"],
  ["manufacturer", "Manufacturer"],
  ["hsn_code", "HSN code"],
  ["gst_rate", "GST rate (%)"],
  ["schedule", "Schedule (H / H1 / X / G / OTC)"],
  ["pack_label", "Pack label (e.g. 1x10)"],
  ["base_unit", "Base unit (e.g. tab, ml)"],
  ["barcode", "Barcode"],
];

export const SAMPLE_CSV =
  [
    "name,generic_name,manufacturer,hsn_code,gst_rate,schedule,pack_label,base_unit,barcode",
    "Paracetamol 500mg Tablet,Paracetamol,Generic Labs,3004,12,OTC,1x15,tab,8901234567894",
    "Cetirizine 10mg Tablet,Cetirizine,Generic Labs,3004,12,OTC,1x10,tab,",
    "Amoxicillin 500mg Capsule,Amoxicillin,Generic Labs,3004,12,H,1x10,cap,",
    "Azithromycin 500mg Tablet,Azithromycin,Generic Labs,3004,12,H,1x3,tab,",
    "Pantoprazole 40mg Tablet,Pantoprazole,Generic Labs,3004,12,H,1x15,tab,",
    "Cough Syrup 100ml,Dextromethorphan,Generic Labs,3004,12,OTC,100ml bottle,ml,",
    "ORS Powder 21g,Oral rehydration salts,Generic Labs,3004,12,OTC,21g sachet,g,",
  ].join("\n") + "\n";

const plural = (n: number) => (n === 1 ? "" : "s");
const nullIfBlank = (v: string) => (v.trim() === "" ? null : v.trim());

/** The backend's suggested columns, leaving out the fields it found none for. */
export const suggestedMapping = (p: CsvPreview): CsvMapping =>
  Object.fromEntries(Object.entries(p.suggested_mapping).filter(([, h]) => h));

/** The mapping with `field` read from `header`; an empty header skips the field. */
export function withColumn(mapping: CsvMapping, field: string, header: string): CsvMapping {
  const next = { ...mapping };
  if (header === "") delete next[field];
  else next[field] = header;
  return next;
}

/** Defaults for a row's empty cells, as typed. */
export interface ImportDefaults {
  gst: string;
  unit: string;
  hsn: string;
}

/** The import request, or why it cannot go: no name column, or neither an HSN column nor a default HSN. */
export function importRequest(
  path: string,
  mapping: CsvMapping,
  defaults: ImportDefaults,
): { ok: true; request: ImportRequest } | { ok: false; message: string } {
  if (!mapping.name) return { ok: false, message: "Map a CSV column to 'Product name' first" };
  if (!mapping.hsn_code && defaults.hsn.trim() === "") return { ok: false, message: "Either map HSN code, or set a default HSN code" };
  return {
    ok: true,
    request: {
      path,
      mapping,
      trim: true,
      default_gst_rate: nullIfBlank(defaults.gst),
      default_base_unit: nullIfBlank(defaults.unit),
      default_hsn_code: nullIfBlank(defaults.hsn),
    },
  };
}

/** What the finished import says: a success with the skipped rows, or a failure when nothing came in. */
export function importOutcome(r: ImportResult): { ok: boolean; title: string; description?: string } {
  if (r.created === 0) return { ok: false, title: "Nothing imported — see error report" };
  return {
    ok: true,
    title: `Imported ${r.created} product${plural(r.created)}`,
    description: r.error_count > 0 ? `${r.error_count} row${plural(r.error_count)} skipped — see report below` : undefined,
  };
}
