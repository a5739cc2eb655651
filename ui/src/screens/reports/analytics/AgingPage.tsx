import { useMemo, type ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import type { CustomerAgingRow, SupplierAgingRow } from "../../../api/types";
import { Card, DataTable, EmptyState, StatCard, type DataColumn } from "../../../components/ui";
import type { Dec } from "../../../lib/decimal";
import { todayText } from "../../../lib/dates";
import { formatRupees, showRupees } from "../../../lib/money";
import { flat, num, ReportPage } from "../registers/ReportPage";
import { ExportButton } from "../statements/kit";
import { agingSums, BUCKETS, bucketCell } from "./outreach";
import { agingCsv, BUCKET_HEADERS } from "./outreachCsv";
import { ListRegion } from "./outreachParts";

/** The bucket columns: each amount above zero, else "—"; the 90+ amounts in red, an empty bucket's dash not. */
const bucketColumns = <R extends CustomerAgingRow | SupplierAgingRow>(): DataColumn<R>[] =>
  BUCKETS.map((b) => ({
    id: b.key,
    header: b.column,
    ...num,
    cell: (r: R) => {
      const v = bucketCell(r[b.key]);
      if (v === null) return "—";
      return b.key === "bucket_90_plus" ? <span className="text-red-700">{showRupees(v)}</span> : showRupees(v);
    },
  }));

export type AgingRow = CustomerAgingRow | SupplierAgingRow;

/** What sets the customer and supplier ageing pages apart: their words, their row's fields and their actions. */
export interface AgingPageProps<R extends AgingRow> {
  title: string;
  subtitle: string;
  query: { queryKey: readonly unknown[]; queryFn: () => Promise<R[]> };
  /** The party column's header ("Customer") and the documents column's ("Bills"). */
  party: string;
  documents: string;
  row: { key: (r: R) => string; name: (r: R) => string; phone: (r: R) => string | null; documents: (r: R) => number };
  /** The first tile's label. */
  totalTile: string;
  /** Columns after the documents column (the customer page's "Notify"). */
  extraColumns?: DataColumn<R>[];
  actions: (rows: R[]) => ReactNode;
  /** The CSV's file name before its date, and its total and documents headings. */
  csv: { fileStem: string; total: string; documents: string };
  listLabel: string;
  empty: { title: string; description: string };
  children?: ReactNode;
}

/** An ageing page: the bucket tiles, the parties with their buckets, bulk actions and the CSV. */
export function AgingPage<R extends AgingRow>(p: AgingPageProps<R>) {
  const q = useQuery({ queryKey: p.query.queryKey, queryFn: p.query.queryFn });
  const rows = q.data ?? [];
  const { row, party, documents, extraColumns } = p;
  const columns = useMemo<DataColumn<R>[]>(
    () => [
      { id: "party", header: party, value: row.name, cell: row.name },
      { id: "phone", header: "Phone", value: row.phone, cell: (r) => row.phone(r) || "—" },
      ...bucketColumns<R>(),
      { id: "total_outstanding", header: "Total", ...num, cell: (r) => <b>{formatRupees(r.total_outstanding)}</b> },
      { id: "documents", header: documents, ...num, value: row.documents, cell: row.documents },
      ...(extraColumns ?? []),
    ],
    [row, party, documents, extraColumns],
  );
  const sums = agingSums(rows);
  const tile = (d: Dec) => formatRupees(d.toFixed(2), " ");
  return (
    <ReportPage
      title={p.title}
      subtitle={p.subtitle}
      actions={
        <>
          {p.actions(rows)}
          <ExportButton
            csv={
              rows.length
                ? () => ({
                    fileName: `${p.csv.fileStem}-${todayText()}.csv`,
                    rows: agingCsv(party, p.csv.total, p.csv.documents, rows, row),
                  })
                : null
            }
          />
        </>
      }
    >
      <div className="mb-4 grid gap-4 md:grid-cols-5">
        <StatCard label={p.totalTile} value={tile(sums[0])} accent="red" />
        {BUCKET_HEADERS.map((l, i) => (
          <StatCard key={l} label={l} value={tile(sums[i + 1])} accent={i === 3 ? "red" : undefined} />
        ))}
      </div>
      <Card>
        <ListRegion label={p.listLabel}>
          <DataTable
            className={flat}
            data={rows}
            columns={columns}
            isLoading={q.isLoading}
            isError={q.isError}
            rowKey={row.key}
            emptyState={<EmptyState size="sm" icon="✅" title={p.empty.title} description={p.empty.description} />}
          />
        </ListRegion>
      </Card>
      {p.children}
    </ReportPage>
  );
}
