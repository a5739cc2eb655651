// The dashboard's small parts: quick-action tiles, alert rows, payment-mix
// bars and the frame of its list cards.

import type { ReactNode } from "react";
import { Link } from "react-router";
import { Card, CardHeader, Kbd, type Tone } from "../../components/ui";
import { toneClasses, toneDot } from "../../components/ui/tones";
import { cn } from "../../lib/cn";
import { showRupees } from "../../lib/money";
import type { MixRow } from "./dashboard";

export function QuickActionTile({
  to,
  icon,
  label,
  hint,
  tone,
}: {
  to: string;
  icon: string;
  label: string;
  hint: string;
  tone: Tone;
}) {
  return (
    <Link
      to={to}
      className={cn(
        "flex items-center gap-3 rounded-xl border border-slate-200 px-3 py-3 shadow-sm transition-colors hover:border-blue-400",
        "focus:outline-none focus-visible:ring-2 focus-visible:ring-blue-600",
        toneClasses[tone],
      )}
    >
      <span aria-hidden className="text-xl">
        {icon}
      </span>
      <span className="flex-1 text-sm font-semibold">{label}</span>
      <Kbd>{hint}</Kbd>
    </Link>
  );
}

export function AlertRow({
  tone,
  title,
  subtitle,
  onClick,
}: {
  tone: "red" | "amber" | "neutral";
  title: string;
  subtitle: string;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      className="flex w-full items-center gap-3 rounded-lg px-3 py-2 text-left hover:bg-slate-50 focus:outline-none focus-visible:ring-2 focus-visible:ring-blue-600"
    >
      <span aria-hidden className={cn("size-2.5 shrink-0 rounded-full", tone === "neutral" ? "bg-slate-300" : toneDot[tone])} />
      <span className="min-w-0 flex-1">
        <span className="block text-sm font-medium text-slate-900">{title}</span>
        <span className="block text-xs text-slate-600">{subtitle}</span>
      </span>
      <span aria-hidden className="text-slate-500">
        →
      </span>
    </button>
  );
}

const MIX_COLOURS: Record<string, string> = {
  Cash: "bg-emerald-500",
  UPI: "bg-violet-500",
  Card: "bg-indigo-500",
  Credit: "bg-amber-500",
};

export function MixBar({ row }: { row: MixRow }) {
  return (
    <div className="flex flex-col gap-1">
      <div className="flex items-baseline justify-between gap-2 text-sm">
        <span className="text-slate-700">{row.label}</span>
        <span className="font-mono text-slate-900">
          ₹ {showRupees(row.value)} <span className="text-xs text-slate-600">({Math.round(row.share)}%)</span>
        </span>
      </div>
      <div className="h-1.5 overflow-hidden rounded-full bg-slate-100">
        <div className={cn("h-full rounded-full", MIX_COLOURS[row.label])} style={{ width: `${row.share}%` }} />
      </div>
    </div>
  );
}

/** A card of the lower rows: title, optional subtitle and ghost link, and its body. */
export function ListCard({
  title,
  subtitle,
  link,
  className,
  children,
}: {
  title: string;
  subtitle?: ReactNode;
  link?: { to: string; label: string };
  className?: string;
  children: ReactNode;
}) {
  return (
    <Card className={cn("flex min-w-0 flex-col", className)}>
      <CardHeader
        title={title}
        subtitle={subtitle}
        className="py-3"
        trailing={
          link && (
            <Link
              to={link.to}
              className="shrink-0 rounded px-2 py-1 text-xs font-medium text-blue-700 hover:bg-blue-50 focus:outline-none focus-visible:ring-2 focus-visible:ring-blue-600"
            >
              {link.label}
            </Link>
          )
        }
      />
      <div className="flex-1 px-2 py-2">{children}</div>
    </Card>
  );
}

/** The line a card shows instead of its rows: loading, failed, or empty. */
export function Note({ children }: { children: ReactNode }) {
  return <p className="px-3 py-4 text-center text-sm text-slate-600">{children}</p>;
}

/** A clickable row of a list card. */
export function RowLink({ to, children }: { to: string; children: ReactNode }) {
  return (
    <Link
      to={to}
      className="flex items-start justify-between gap-3 rounded-lg px-3 py-2 text-sm hover:bg-slate-50 focus:outline-none focus-visible:ring-2 focus-visible:ring-blue-600"
    >
      {children}
    </Link>
  );
}
