import { StatCard } from "../../components/ui";
import { formatRupees } from "../../lib/money";
import { fig, money, orFailed } from "./cardKit";
import { gstLiability, gstText, pendingOrdersText, scheduleHText, stockText } from "./cardTexts";
import { pendingOrders, scheduleHFigures } from "./dashboard";
import type { DashboardData } from "./useDashboardData";

/** The second row of figures: stock value, the month's GST, orders awaiting delivery, today's Schedule H sales. */
export function StoreStats({ d }: { d: DashboardData }) {
  const ss = d.stockSummary.data;
  const gst = gstLiability(d.gst.data);
  const pend = pendingOrders(d.orders.data);
  const schH = scheduleHFigures(d.scheduleH.data);
  return (
    <div className="grid grid-cols-1 gap-4 md:grid-cols-4">
      <StatCard
        label="Stock value (PTR)"
        icon="📦"
        accent="slate"
        value={ss ? formatRupees(ss.stock_value_at_ptr, " ") : "—"}
        sub={orFailed(d.stockSummary, stockText(ss))}
        link={{ to: "/inventory", label: "View stock" }}
      />
      <StatCard
        label="GST liability (MTD)"
        icon="🧾"
        accent={gst.gt(0) ? "amber" : "emerald"}
        value={money(d.gst, gst)}
        sub={orFailed(d.gst, gstText(d.gst.data))}
        link={{ to: "/reports/gst", label: "GSTR view" }}
      />
      <StatCard
        label="Pending POs"
        icon="🛒"
        accent={pend.count > 0 ? "indigo" : "slate"}
        value={fig(d.orders, String(pend.count))}
        sub={orFailed(d.orders, pendingOrdersText(pend, d.todayGrns.data, d.todayGrns.isError))}
        link={{ to: "/purchase/po", label: "View POs" }}
      />
      <StatCard
        label="Schedule H sales today"
        icon="📋"
        accent={schH.count > 0 ? "amber" : "slate"}
        value={fig(d.scheduleH, String(schH.count))}
        sub={orFailed(d.scheduleH, scheduleHText(schH))}
        link={{ to: "/reports/schedule-h", label: "Register" }}
      />
    </div>
  );
}
