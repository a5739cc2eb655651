import { useQuery } from "@tanstack/react-query";
import { useNavigate } from "react-router";
import type Decimal from "decimal.js";
import type { Customer } from "../../../api/types";
import { Badge, Button } from "../../../components/ui";
import { cn } from "../../../lib/cn";
import { Dec, readDecimal } from "../../../lib/decimal";
import { showRupees } from "../../../lib/money";
import { ledgerKey, readLedger } from "./useSaveBill";

/** A customer's outstanding balance: the figure, "loading", or null when it cannot be read. */
export type Outstanding = Decimal | "loading" | null;

export function useOutstanding(customerId: string | null): Outstanding {
  const ledger = useQuery({
    queryKey: ledgerKey(customerId ?? ""),
    queryFn: () => readLedger(customerId!),
    enabled: customerId !== null,
  });
  if (customerId === null) return null;
  if (ledger.isPending) return ledger.fetchStatus === "idle" ? null : "loading";
  if (ledger.isError) return null;
  return readDecimal(ledger.data.closing_balance);
}

/** The chosen customer's standing: outstanding, limit, what this bill leaves, and a way to the ledger. */
export function CreditPanel({
  customer,
  outstanding,
  due,
  className,
}: {
  customer: Customer;
  outstanding: Outstanding;
  due: Decimal;
  className?: string;
}) {
  const navigate = useNavigate();
  const limit = readDecimal(customer.credit_limit);
  const known = outstanding === null || outstanding === "loading" ? null : outstanding;
  const next = known?.plus(due) ?? null;
  const over = limit.gt(0) && next !== null && next.gt(limit);
  const near = limit.gt(0) && next !== null && next.gt(limit.times(0.8));
  return (
    <div
      data-testid="credit-panel"
      data-state={over ? "over" : near ? "near" : "ok"}
      className={cn(
        "flex flex-wrap items-center gap-2 rounded-md border-2 px-3 py-2 text-sm",
        over ? "border-red-500 bg-red-50" : near ? "border-amber-500 bg-amber-50" : "border-slate-200 bg-slate-50",
        className,
      )}
    >
      {outstanding === "loading" ? (
        <Badge tone="neutral">Outstanding …</Badge>
      ) : known === null ? (
        <Badge tone="neutral">Outstanding not available</Badge>
      ) : known.gt(0) ? (
        <Badge tone="amber">Outstanding ₹{showRupees(known)}</Badge>
      ) : known.lt(0) ? (
        <Badge tone="blue">Advance ₹{showRupees(known.abs())}</Badge>
      ) : (
        <Badge tone="emerald">Settled · ₹0</Badge>
      )}
      <Button
        variant="ghost"
        size="sm"
        title="Open this customer's full ledger"
        onClick={() => void navigate(`/reports/customer-ledger?customer=${encodeURIComponent(customer.id)}`)}
      >
        View Ledger →
      </Button>
      {limit.gt(0) ? <Badge tone="blue">Limit ₹{showRupees(limit)}</Badge> : <span className="text-slate-600">No credit limit set</span>}
      {limit.gt(0) && known !== null && (
        <span className="text-slate-700">Available credit: ₹{showRupees(Dec.max(0, limit.minus(known)))}</span>
      )}
      {over && next && <strong className="text-red-700">⚠ Will exceed limit by ₹{showRupees(next.minus(limit))}</strong>}
    </div>
  );
}
