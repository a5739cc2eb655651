import { useNavigate } from "react-router";
import { FAILED, fig } from "./cardKit";
import { alertTone, reorderText } from "./cardTexts";
import { agingFigures, alertCount, compactRupees, plural } from "./dashboard";
import { AlertRow, ListCard } from "./parts";
import type { DashboardData } from "./useDashboardData";

/** What needs attention: expiring batches, stock below reorder level, long-overdue credit. */
export function AlertsCard({ d }: { d: DashboardData }) {
  const navigate = useNavigate();
  const ss = d.stockSummary.data;
  const ag = agingFigures(d.aging.data);
  const alerts = alertCount(ss?.batches_expiring_30d ?? 0, ss?.low_stock_skus ?? 0, ag.overdue90);
  return (
    <ListCard title="Alerts" subtitle={d.stockSummary.isError ? FAILED : `${plural(alerts, "item")} need attention`}>
      <div className="flex flex-col">
        <AlertRow
          tone={alertTone(ss?.batches_expiring_30d, "red")}
          title={`${fig(d.stockSummary, String(ss?.batches_expiring_30d ?? 0))} batches expiring ≤ 30 days`}
          subtitle="Plan returns to distributor"
          onClick={() => void navigate("/inventory")}
        />
        <AlertRow
          tone={alertTone(ss?.batches_expiring_60d, "amber")}
          title={`${fig(d.stockSummary, String(ss?.batches_expiring_60d ?? 0))} batches ≤ 60 days`}
          subtitle="Discount or rotate stock"
          onClick={() => void navigate("/inventory")}
        />
        <AlertRow
          tone={alertTone(ss?.low_stock_skus, "red")}
          title={`${fig(d.stockSummary, String(ss?.low_stock_skus ?? 0))} SKUs below reorder level`}
          subtitle={reorderText(d.reorder.data?.total_items)}
          onClick={() => void navigate("/purchase/auto-po")}
        />
        <AlertRow
          tone={ag.overdue90.gt(0) ? "red" : "neutral"}
          title={`${fig(d.aging, `₹${compactRupees(ag.overdue90)}`)} overdue 90+ days`}
          subtitle={d.aging.isError ? FAILED : `${ag.customers} customers with credit`}
          onClick={() => void navigate("/reports/customer-aging")}
        />
      </div>
    </ListCard>
  );
}
