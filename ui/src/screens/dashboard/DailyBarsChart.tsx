import { Bar, BarChart, Cell, LabelList, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { formatRupees } from "../../lib/money";
import { compactRupees, type ChartBar } from "./dashboard";
import { showDate } from "../../lib/dates";

interface Point {
  date: string;
  day: string;
  /** Bar height in percent of the chart; the figures shown are the exact texts below. */
  height: number;
  label: string;
  tip: string;
  today: boolean;
}

function DayTip({ active, payload }: { active?: boolean; payload?: { payload: Point }[] }) {
  if (!active || !payload?.length) return null;
  return (
    <div className="rounded-md border border-slate-200 bg-white px-2 py-1 text-xs text-slate-800 shadow">
      {payload[0].payload.tip}
    </div>
  );
}

/**
 * The last fourteen days' net sales as bars, oldest on the left: today's dark
 * blue, the others light; its compact total above each bar, the day of the
 * month under it. Drawn in a chunk of its own with the charting library.
 */
export default function DailyBarsChart({ bars, today }: { bars: ChartBar[]; today: string }) {
  const points: Point[] = bars.map((b) => ({
    date: b.date,
    day: b.day,
    height: b.height,
    label: b.total.gt(0) ? compactRupees(b.total) : "",
    tip: `${showDate(b.date)}: ${formatRupees(b.total)} · ${b.bills} bills`,
    today: b.date === today,
  }));
  return (
    <div
      className="h-44"
      role="img"
      aria-label={`Net sales per day: ${points.map((p) => `${showDate(p.date)} ${formatRupees(bars.find((b) => b.date === p.date)!.total)}`).join(", ")}`}
    >
      <ResponsiveContainer width="100%" height="100%">
        <BarChart data={points} margin={{ top: 16, right: 4, bottom: 0, left: 4 }}>
          <XAxis dataKey="day" tickLine={false} axisLine={false} tick={{ fontSize: 10, fill: "#475569" }} />
          <YAxis hide domain={[0, 100]} />
          <Tooltip content={<DayTip />} cursor={{ fill: "rgba(148,163,184,0.15)" }} />
          <Bar dataKey="height" radius={[3, 3, 0, 0]} isAnimationActive={false} minPointSize={(v) => (Number(v) > 0 ? 2 : 0)}>
            <LabelList dataKey="label" position="top" style={{ fontSize: 10, fill: "#475569" }} />
            {points.map((p) => (
              <Cell key={p.date} fill={p.today ? "#1d4ed8" : "#93c5fd"} />
            ))}
          </Bar>
        </BarChart>
      </ResponsiveContainer>
    </div>
  );
}
