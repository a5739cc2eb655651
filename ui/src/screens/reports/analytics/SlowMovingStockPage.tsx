import { useMemo, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { reports } from "../../../api/client";
import type { SlowMovingRow } from "../../../api/types";
import { Badge, SelectField, StatCard, type DataColumn } from "../../../components/ui";
import { todayText } from "../../../lib/dates";
import { money, num, ReportPage, ReportTable } from "../registers/ReportPage";
import { ExportButton } from "../statements/kit";
import { SLOW_MOVING_LIMIT, slowMovingTiles } from "./analytics";
import { csvRows } from "./pageFigures";
import { rank } from "./pageKit";

const WINDOWS: [number, string][] = [
  [30, "30 days"],
  [60, "60 days"],
  [90, "90 days"],
  [180, "180 days"],
  [365, "1 year"],
];

export function SlowMovingStockPage() {
  const [days, setDays] = useState(60);
  const q = useQuery({
    queryKey: ["reports", "slow-moving", days],
    queryFn: () => reports.slowMovingStock({ days_no_sale: days, limit: SLOW_MOVING_LIMIT }),
  });
  const rows = q.data ?? [];
  const tiles = slowMovingTiles(rows, days);
  const columns = useMemo<DataColumn<SlowMovingRow>[]>(
    () => [
      rank(rows),
      { id: "product_name", header: "Product" },
      { id: "manufacturer", header: "Manufacturer", cell: (r) => r.manufacturer || "—" },
      { id: "schedule", header: "Schedule", cell: (r) => (r.schedule ? <Badge tone="amber">{r.schedule}</Badge> : "—") },
      { id: "on_hand_base", header: "On hand", ...num },
      { id: "last_sold_at", header: "Last sold", cell: (r) => r.last_sold_at ?? "Never sold" },
      { id: "days_since_last_sale", header: "Days idle", ...num, cell: (r) => r.days_since_last_sale ?? "∞" },
      { id: "stock_value_at_ptr", header: "Locked ₹", ...money((r: SlowMovingRow) => r.stock_value_at_ptr, "₹ ") },
    ],
    [rows],
  );
  return (
    <ReportPage
      title="Slow / Non-Moving Stock"
      subtitle="Products with on-hand stock but no sale within the threshold. Helps reduce dead inventory and plan returns to supplier."
      beside={
        <SelectField
          label="No sale in last"
          autoFocus
          className="w-40"
          options={WINDOWS.map(([v, l]) => ({ value: String(v), label: l }))}
          value={String(days)}
          onChange={(e) => setDays(Number(e.target.value))}
        />
      }
      actions={
        <ExportButton
          csv={
            rows.length
              ? () => ({ fileName: `slow-moving-${days}d-${todayText()}.csv`, rows: csvRows.slowMoving(rows) })
              : null
          }
        />
      }
    >
      <div className="mb-4 grid gap-4 md:grid-cols-3">
        <StatCard label="Slow-moving products" value={tiles.count} sub={tiles.countSub} accent="amber" />
        <StatCard label="Never sold" value={tiles.neverSold} sub="Possibly dead stock" accent="red" />
        <StatCard label="Locked capital" value={tiles.locked} sub={tiles.lockedSub} accent="indigo" />
      </div>
      <ReportTable
        title={"Items not selling"}
        subtitle={tiles.cut ? "Top 500 by stock value" : undefined}
        data={rows}
        columns={columns}
        query={q}
        rowKey={(r) => r.product_id}
        empty={["✅", "No slow-moving stock", `Every product with on-hand stock has sold in the last ${days} days.`]}
      />
    </ReportPage>
  );
}
