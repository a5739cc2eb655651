import { useMemo } from "react";
import { useQuery } from "@tanstack/react-query";
import { reports } from "../../../api/client";
import type { ManufacturerWiseRow } from "../../../api/types";
import { type DataColumn } from "../../../components/ui";
import { formatRupees } from "../../../lib/money";
import { money, num, ReportPage, ReportTable, useRange } from "../registers/ReportPage";
import { sharePct } from "./analytics";
import { RangeExportButton } from "./RangeExportButton";
import { csvRows, sumText } from "./pageFigures";
import { monthToDate, rank } from "./pageKit";

export function ManufacturerWiseSalesPage() {
  const [range, setRange] = useRange(monthToDate);
  const q = useQuery({ queryKey: ["reports", "mfr-wise", range.from_date, range.to_date], queryFn: () => reports.manufacturerWiseSales(range) });
  const rows = q.data ?? [];
  const total = sumText(rows.map((r) => r.revenue));
  const columns = useMemo<DataColumn<ManufacturerWiseRow>[]>(
    () => [
      rank(rows),
      { id: "manufacturer", header: "Manufacturer" },
      { id: "product_count", header: "Products", ...num },
      { id: "bill_count", header: "Bills", ...num },
      { id: "total_pack_qty", header: "Packs sold", ...num },
      { id: "revenue", header: "Revenue", ...money((r: ManufacturerWiseRow) => r.revenue, "₹ ") },
      { id: "share", header: "% share", ...num, sortable: false, cell: (r) => `${sharePct(r.revenue, total, 1)}%` },
    ],
    [rows, total],
  );
  return (
    <ReportPage
      title="Manufacturer-Wise Sales"
      subtitle="Sales grouped by manufacturer (one line per maker). Helps negotiate volume discounts."
      range={range}
      onRange={setRange}
      actions={
        <RangeExportButton prefix="manufacturer-wise-" range={range} rows={rows} toCsv={csvRows.manufacturerWise} />
      }
    >
      <ReportTable
        title={`${rows.length} manufacturers · ${formatRupees(total, " ")} total`}
        data={rows}
        columns={columns}
        query={q}
        rowKey={(r) => r.manufacturer}
        empty={["🏭", "No sales in window", "Try a different date range."]}
      />
    </ReportPage>
  );
}
