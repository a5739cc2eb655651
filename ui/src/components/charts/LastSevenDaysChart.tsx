import { Bar, BarChart, Cell, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import type { DailyTotalsRow } from "../../api/types";
import { sevenDayChart, type DayBar } from "./lastSevenDays";
import { showDate } from "../../lib/dates";

function DayTip({ active, payload }: { active?: boolean; payload?: { payload: DayBar }[] }) {
  if (!active || !payload?.length) return null;
  const bar = payload[0].payload;
  return (
    <div className="rounded-md border border-slate-200 bg-white px-2 py-1 text-xs text-slate-800 shadow">
      {showDate(bar.date)}: ₹{bar.total}
    </div>
  );
}

/**
 * The last seven days' sales as bars, oldest on the left, each a share of
 * the best day (never thinner than 2 px). Drawn in a chunk of its own: the
 * charting library loads only with the screens that show it.
 */
export default function LastSevenDaysChart({ rows }: { rows: DailyTotalsRow[] | undefined }) {
  const chart = sevenDayChart(rows);
  if (chart.bars.length === 0) return <p className="py-6 text-center text-sm text-slate-500">No sales in window.</p>;
  return (
    <div className="flex flex-col gap-1">
      <div className="h-28" role="img" aria-label={chart.bars.map((b) => `${showDate(b.date)}: ₹${b.total}`).join(", ")}>
        <ResponsiveContainer width="100%" height="100%">
          <BarChart data={chart.bars} margin={{ top: 4, right: 4, bottom: 0, left: 4 }}>
            <XAxis dataKey="date" hide />
            <YAxis hide domain={[0, chart.peak]} />
            <Tooltip content={<DayTip />} cursor={{ fill: "rgba(148,163,184,0.15)" }} />
            <Bar dataKey="value" minPointSize={2} radius={[3, 3, 0, 0]} isAnimationActive={false}>
              {chart.bars.map((b) => (
                <Cell key={b.date} fill="#2563eb" />
              ))}
            </Bar>
          </BarChart>
        </ResponsiveContainer>
      </div>
      <p className="text-xs text-slate-500">{chart.caption}</p>
    </div>
  );
}
