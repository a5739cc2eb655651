import type { ReactNode } from "react";
import { Link } from "react-router";
import { cn } from "../../lib/cn";
import { toneClasses, toneDot, toneValue, type Tone } from "./tones";

export function PageHeader({
  title,
  subtitle,
  actions,
  className,
}: {
  title: ReactNode;
  subtitle?: ReactNode;
  actions?: ReactNode;
  className?: string;
}) {
  return (
    <header
      className={cn("flex flex-wrap items-end justify-between gap-3 border-b border-slate-200 pb-3", className)}
    >
      <div className="min-w-0">
        <h1 className="text-xl font-semibold text-slate-900">{title}</h1>
        {subtitle && <p className="mt-0.5 text-sm text-slate-500">{subtitle}</p>}
      </div>
      {actions && <div className="flex flex-wrap items-center gap-2">{actions}</div>}
    </header>
  );
}

/**
 * The page a printed document lies on: A4 with 12 mm margins (those the
 * window's print sets too), on white. Without it a browser may print to
 * the paper's edge, where the first line is cut off.
 */
export function A4PrintPage() {
  return <style>{"@page { size: A4; margin: 12mm; } @media print { html, body { background: #fff; } }"}</style>;
}

export function Card({ className, children }: { className?: string; children: ReactNode }) {
  return <section className={cn("rounded-xl border border-slate-200 bg-white shadow-sm", className)}>{children}</section>;
}

export function CardHeader({
  title,
  subtitle,
  trailing,
  className,
}: {
  title: ReactNode;
  subtitle?: ReactNode;
  trailing?: ReactNode;
  className?: string;
}) {
  return (
    <div className={cn("flex items-start justify-between gap-3 border-b border-slate-200 px-5 py-3.5", className)}>
      <div className="min-w-0">
        <h2 className="text-base font-semibold text-slate-900">{title}</h2>
        {subtitle && <p className="mt-0.5 text-sm text-slate-500">{subtitle}</p>}
      </div>
      {trailing}
    </div>
  );
}

export function CardBody({ className, children }: { className?: string; children: ReactNode }) {
  return <div className={cn("px-5 py-4", className)}>{children}</div>;
}

export function CardFooter({ className, children }: { className?: string; children: ReactNode }) {
  return (
    <div
      className={cn(
        "flex items-center justify-end gap-2 rounded-b-xl border-t border-slate-200 bg-slate-50 px-5 py-3",
        className,
      )}
    >
      {children}
    </div>
  );
}

export function StatCard({
  label,
  value,
  sub,
  accent = "slate",
  icon,
  link,
  trailing,
  className,
}: {
  label: ReactNode;
  value: ReactNode;
  sub?: ReactNode;
  accent?: Tone;
  icon?: ReactNode;
  link?: { to: string; label: string };
  trailing?: ReactNode;
  className?: string;
}) {
  return (
    <Card className={cn("flex flex-col gap-2 p-4", className)}>
      <div className="flex items-start justify-between gap-2">
        <span className="text-xs font-medium tracking-wide text-slate-500 uppercase">{label}</span>
        {icon && (
          <span aria-hidden className={cn("flex size-8 items-center justify-center rounded-lg", toneClasses[accent])}>
            {icon}
          </span>
        )}
      </div>
      <div className={cn("font-mono text-2xl font-bold", toneValue[accent])}>{value}</div>
      {sub && <div className="text-xs text-slate-500">{sub}</div>}
      {trailing && <div className="flex flex-wrap gap-1.5">{trailing}</div>}
      {link && (
        <Link to={link.to} className="mt-auto text-xs font-medium text-blue-700 hover:underline">
          {link.label} →
        </Link>
      )}
    </Card>
  );
}

export function HubTile({
  to,
  title,
  blurb,
  icon,
  accent = "blue",
  cta = "Open",
  className,
}: {
  to: string;
  title: ReactNode;
  blurb?: ReactNode;
  icon?: ReactNode;
  accent?: Tone;
  cta?: ReactNode;
  className?: string;
}) {
  return (
    <Link
      to={to}
      className={cn(
        "group flex flex-col gap-2 rounded-xl border border-slate-200 bg-white p-4 shadow-sm transition-colors hover:border-blue-400",
        "focus:outline-none focus-visible:ring-2 focus-visible:ring-blue-500",
        className,
      )}
    >
      {icon && (
        <span aria-hidden className={cn("flex size-9 items-center justify-center rounded-lg text-lg", toneClasses[accent])}>
          {icon}
        </span>
      )}
      <span className="font-semibold text-slate-900">{title}</span>
      {blurb && <span className="text-sm text-slate-500">{blurb}</span>}
      <span className="mt-auto self-end text-xs font-medium text-blue-700">{cta} →</span>
    </Link>
  );
}

export function Badge({
  tone = "neutral",
  size = "sm",
  dot,
  className,
  children,
}: {
  tone?: Tone;
  size?: "sm" | "md";
  dot?: boolean;
  className?: string;
  children: ReactNode;
}) {
  return (
    <span
      className={cn(
        "inline-flex items-center gap-1 rounded-full px-2 py-0.5 font-medium whitespace-nowrap",
        size === "sm" ? "text-[11px]" : "text-xs",
        toneClasses[tone],
        className,
      )}
    >
      {dot && <span aria-hidden className={cn("size-1.5 rounded-full", toneDot[tone])} />}
      {children}
    </span>
  );
}

export function EmptyState({
  icon = "📭",
  title,
  description,
  action,
  size = "md",
  className,
}: {
  icon?: ReactNode;
  title: ReactNode;
  description?: ReactNode;
  action?: ReactNode;
  size?: "sm" | "md";
  className?: string;
}) {
  return (
    <div
      className={cn(
        "flex flex-col items-center justify-center text-center",
        size === "md" ? "gap-2 px-6 py-10" : "gap-1.5 px-4 py-5",
        className,
      )}
    >
      <span
        aria-hidden
        className={cn(
          "flex items-center justify-center rounded-full bg-slate-100",
          size === "md" ? "size-12 text-2xl" : "size-9 text-lg",
        )}
      >
        {icon}
      </span>
      <p className={cn("font-semibold text-slate-800", size === "sm" && "text-sm")}>{title}</p>
      {description && <p className="max-w-md text-sm text-slate-500">{description}</p>}
      {action && <div className="mt-1">{action}</div>}
    </div>
  );
}

/** Key cap, as in "Press Enter". */
export function Kbd({ children }: { children: ReactNode }) {
  return (
    <kbd className="rounded border border-slate-300 bg-white px-1.5 py-0.5 font-mono text-[11px] text-slate-700 shadow-sm">
      {children}
    </kbd>
  );
}
