import type { DashboardData } from "./useDashboardData";
import { FAILED, money } from "./cardKit";
import { greeting, monthFigures } from "./dashboard";

/** The greeting, the store's name and date, and the month's sales so far. */
export function DashboardHeader({ d, now }: { d: DashboardData; now: Date }) {
  const m = monthFigures(d.monthDailies.data);
  return (
    <header className="flex flex-wrap items-end justify-between gap-3">
      <div>
        <p className="text-xs font-medium tracking-wide text-slate-600 uppercase">{greeting(now.getHours())}</p>
        <h1 className="text-2xl font-bold text-slate-900">{d.setup.data?.branch_name || "Tamro"}</h1>
        <p className="text-sm text-slate-600">
          {now.toLocaleDateString("en-IN", { weekday: "long", day: "numeric", month: "long", year: "numeric" })}
        </p>
      </div>
      <div className="text-right">
        <p className="text-xs text-slate-600">Month-to-date</p>
        <p className="font-mono text-2xl font-bold text-slate-900">{money(d.monthDailies, m.total)}</p>
        <p className="text-xs text-slate-600">
          {d.monthDailies.isError
            ? FAILED
            : `${m.bills} bills · ${now.toLocaleDateString("en-IN", { month: "short", year: "numeric" })}`}
        </p>
      </div>
    </header>
  );
}
