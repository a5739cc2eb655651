import { useMemo, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { reports } from "../../../api/client";
import type { TopProductRow } from "../../../api/types";
import { SelectField, type DataColumn } from "../../../components/ui";
import { rangeCaption } from "../frame";
import { money, num, ReportPage, ReportTable, useRange } from "../registers/ReportPage";
import { RangeExportButton } from "./RangeExportButton";
import { csvRows } from "./pageFigures";
import { monthToDate, rank, rupees } from "./pageKit";

export function TopProductsPage() {
  const [range, setRange] = useRange(monthToDate);
  const [limit, setLimit] = useState(50);
  const q = useQuery({
    queryKey: ["reports", "top-products", range.from_date, range.to_date, limit],
    queryFn: () => reports.topProducts({ ...range, limit }),
  });
  const rows = q.data ?? [];
  const columns = useMemo<DataColumn<TopProductRow>[]>(
    () => [
      rank(rows),
      { id: "product_name", header: "Product" },
      { id: "manufacturer", header: "Manufacturer", cell: (r) => r.manufacturer || "—" },
      { id: "bill_count", header: "Bills", ...num },
      { id: "total_pack_qty", header: "Packs sold", ...num },
      { id: "total_base_qty", header: "Units sold", ...num },
      { id: "taxable", header: "Taxable", ...money((r: TopProductRow) => r.taxable, "₹ ") },
      { id: "revenue", header: "Revenue", ...num, cell: (r) => <b>{rupees(r.revenue)}</b> },
    ],
    [rows],
  );
  return (
    <ReportPage
      title="Top Products"
      subtitle="Best-selling products by revenue. Helps identify fast movers and re-order priorities."
      range={range}
      onRange={setRange}
      beside={
        <SelectField
          aria-label="Top N"
          className="w-32"
          options={[10, 25, 50, 100, 500].map((n) => ({ value: String(n), label: `Top ${n}` }))}
          value={String(limit)}
          onChange={(e) => setLimit(Number(e.target.value))}
        />
      }
      actions={
        <RangeExportButton prefix="top-products-" range={range} rows={rows} toCsv={csvRows.topProducts} />
      }
    >
      <ReportTable
        title={`${rows.length} products by revenue`}
        subtitle={rangeCaption(range)}
        data={rows}
        columns={columns}
        query={q}
        rowKey={(r) => r.product_id}
        empty={["📈", "No sales in this window", "Try widening the date range or check that bills exist."]}
      />
    </ReportPage>
  );
}
