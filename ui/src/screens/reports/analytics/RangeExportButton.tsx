import type { DateRange } from "../../../api/types";
import type { CsvRows } from "../frame";
import { NULLS, rangeName } from "../registers/registers";
import { ExportButton } from "../statements/kit";

/**
 * "Export CSV" of a page over a date range: its rows saved as
 * `<prefix><from>-to-<to>.csv`, enabled once there is a row.
 */
export function RangeExportButton<R>({
  prefix,
  range,
  rows,
  toCsv,
}: {
  prefix: string;
  range: DateRange;
  rows: R[];
  toCsv: (rows: R[]) => CsvRows;
}) {
  return <ExportButton csv={rows.length ? () => ({ fileName: rangeName(prefix, range, NULLS), rows: toCsv(rows) }) : null} />;
}
