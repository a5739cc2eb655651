import { Badge, StatCard } from "../../components/ui";
import { cn } from "../../lib/cn";
import { formatRupees } from "../../lib/money";
import { FAILED, money, orFailed } from "./cardKit";
import { collectionsText, outstandingText, returnsText } from "./cardTexts";
import { agingFigures, changeVsYesterday, compactRupees, monthFigures, plural, todayFigures } from "./dashboard";
import type { DashboardData } from "./useDashboardData";

/** The first row of figures: today's sales, returns and collections, the month, the credit outstanding. */
export function SalesStats({ d }: { d: DashboardData }) {
  const t = todayFigures(d.last14.data, d.today, d.yesterday);
  const change = changeVsYesterday(t.net, t.netYesterday);
  const m = monthFigures(d.monthDailies.data);
  const ag = agingFigures(d.aging.data);
  return (
    <div className="grid grid-cols-1 gap-4 md:grid-cols-5">
      <StatCard
        label="Today's sales (net)"
        icon="💵"
        accent={t.net.lt(0) ? "red" : "blue"}
        value={money(d.last14, t.net)}
        sub={orFailed(
          d.last14,
          <>
            {plural(t.bills, "bill")}
            {t.returns.gt(0) && ` · gross ₹${compactRupees(t.gross)} − ret ₹${compactRupees(t.returns)}`}
            {change && (
              <span className={cn("ml-1 font-medium", change.tone === "red" ? "text-red-700" : "text-emerald-700")}>
                {change.text}
              </span>
            )}
          </>,
        )}
      />
      <StatCard
        label="Today's returns"
        icon="↩️"
        accent={t.returns.gt(0) ? "red" : "slate"}
        value={money(d.last14, t.returns)}
        sub={orFailed(d.last14, returnsText(t.returns, t.returnCount))}
        link={{ to: "/sales?bill_type=RETURN", label: "View returns" }}
      />
      <StatCard
        label="Today's collections"
        icon="💰"
        accent="emerald"
        value={money(d.last14, t.collections)}
        sub={orFailed(d.last14, collectionsText(t.credit))}
        trailing={
          t.bills > 0 && (
            <>
              <Badge tone="emerald">Cash ₹{compactRupees(t.cash)}</Badge>
              <Badge tone="violet">UPI ₹{compactRupees(t.upi)}</Badge>
              <Badge tone="indigo">Card ₹{compactRupees(t.card)}</Badge>
            </>
          )
        }
      />
      <StatCard
        label="This month"
        icon="📈"
        accent="indigo"
        value={money(d.monthDailies, m.total)}
        sub={d.monthDailies.isError ? FAILED : `${m.bills} bills · avg ${formatRupees(m.average)}`}
      />
      <StatCard
        label="Outstanding"
        icon="⏳"
        accent={ag.overdue90.gt(0) ? "red" : "amber"}
        value={money(d.aging, ag.outstanding)}
        sub={orFailed(d.aging, outstandingText(ag))}
        link={{ to: "/reports/customer-aging", label: "View aging" }}
      />
    </div>
  );
}
