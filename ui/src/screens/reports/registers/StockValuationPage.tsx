import { useMemo, useState, type UIEvent } from "react";
import { useInfiniteQuery, useMutation } from "@tanstack/react-query";
import { toast } from "sonner";
import { reports } from "../../../api/client";
import type { StockValuation, StockValuationPage as Page } from "../../../api/types";
import { Button, DataTable, PageHeader, SearchBox, StatCard, type DataColumn } from "../../../components/ui";
import { formatRupees } from "../../../lib/money";
import { useDebounced } from "../../../lib/useDebounced";
import { downloadCsv } from "../frame";
import { BackToReports } from "../statements/kit";
import { money, num } from "./ReportPage";
import { grossMargin, stockValuationCsv } from "./registers";
import { nearEnd, tablePageQuery, wholeStockValuation } from "./stockValuation";

type StockRow = StockValuation["rows"][number];

/** The rows of a search (blank: every batch), a page at a time as the table scrolls. */
function useStockPages(search: string, enabled = true) {
  return useInfiniteQuery({
    queryKey: ["reports", "stock-valuation", search],
    queryFn: ({ pageParam }) => reports.stockValuationPage(tablePageQuery(search, pageParam)),
    initialPageParam: null as string | null,
    getNextPageParam: (last: Page) => last.next,
    enabled,
  });
}

/**
 * Every batch on hand at cost and at MRP, right now. The table fetches its
 * rows a page at a time as it scrolls; the search is answered by the
 * backend and narrows what is shown, never the totals or the file.
 */
export function StockValuationPage() {
  const [typed, setTyped] = useState("");
  const search = useDebounced(typed, 20).trim();
  const all = useStockPages("");
  const found = useStockPages(search, search !== "");
  const shown = search ? found : all;
  const rows = useMemo(() => shown.data?.pages.flatMap((p) => p.rows) ?? [], [shown.data]);
  const t = all.data?.pages[0]?.totals ?? undefined;
  const onScroll = (e: UIEvent<HTMLDivElement>) => {
    if (e.target instanceof HTMLElement && shown.hasNextPage && !shown.isFetchingNextPage && nearEnd(e.target)) void shown.fetchNextPage();
  };
  const file = useMutation({
    mutationFn: async () => {
      const v = await wholeStockValuation(reports.stockValuationPage);
      const { fileName, rows: csv } = stockValuationCsv(v);
      return downloadCsv(fileName, csv);
    },
    onError: (e: Error) => toast.error("Could not export the stock valuation", { description: e.message }),
  });
  const columns = useMemo<DataColumn<StockRow>[]>(
    () => [
      { id: "product_name", header: "Product", sortable: false },
      { id: "manufacturer", header: "Manufacturer", sortable: false, cell: (r) => r.manufacturer || "—" },
      { id: "batch_no", header: "Batch", sortable: false },
      { id: "expiry_date", header: "Expiry", sortable: false },
      { id: "qty_base", header: "Qty", sortable: false, ...num, cell: (r) => `${r.qty_base} ${r.base_unit}` },
      { id: "ptr", header: "PTR", sortable: false, ...num },
      { id: "mrp", header: "MRP", sortable: false, ...num },
      { id: "value_at_cost", header: "Value@Cost", sortable: false, ...money((r: StockRow) => r.value_at_cost, "₹") },
      { id: "value_at_mrp", header: "Value@MRP", sortable: false, ...money((r: StockRow) => r.value_at_mrp, "₹") },
    ],
    [],
  );
  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="Stock valuation"
        subtitle="Live on-hand inventory at purchase rate (PTR) and MRP. Snapshot of right now."
        actions={
          <>
            <BackToReports />
            <Button variant="secondary" disabled={!t || t.batch_count === 0 || file.isPending} onClick={() => file.mutate()}>
              {file.isPending ? "Exporting…" : "Export CSV"}
            </Button>
          </>
        }
      />
      <div className="grid gap-4 md:grid-cols-4">
        <StatCard label="Batches" value={t ? t.batch_count : "—"} />
        <StatCard label="Total qty" value={t ? t.total_qty_base : "—"} />
        <StatCard label="Value @ cost" value={t ? formatRupees(t.value_at_cost, " ") : "—"} accent="blue" />
        <StatCard
          label="Value @ MRP"
          value={t ? formatRupees(t.value_at_mrp, " ") : "—"}
          sub={t ? `${grossMargin(t)}% gross margin` : undefined}
          accent="emerald"
        />
      </div>
      <SearchBox
        autoFocus
        aria-label="Search stock"
        placeholder="Search product, manufacturer, batch…"
        value={typed}
        onChange={(e) => setTyped(e.target.value)}
      />
      <div onScrollCapture={onScroll}>
        <DataTable
          data={rows}
          columns={columns}
          isLoading={shown.isLoading || all.isLoading}
          isError={shown.isError || all.isError}
          rowKey={(r) => r.batch_id}
          emptyState={search ? "No batches match the search." : "No stock on hand."}
          footer={
            t && (
              <tr>
                <td colSpan={4} className="px-3 py-2">
                  Totals · {t.batch_count} batches{search ? " (filtered view above)" : ""}
                  {shown.hasNextPage ? " · more rows load as you scroll" : ""}
                </td>
                <td className="px-3 py-2 text-right font-mono">{t.total_qty_base}</td>
                <td colSpan={2} />
                <td className="px-3 py-2 text-right font-mono">{formatRupees(t.value_at_cost)}</td>
                <td className="px-3 py-2 text-right font-mono">{formatRupees(t.value_at_mrp)}</td>
              </tr>
            )
          }
        />
      </div>
    </div>
  );
}


