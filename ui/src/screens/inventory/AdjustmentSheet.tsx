import { useQuery } from "@tanstack/react-query";
import { stockAdjustments } from "../../api/client";
import type { StockAdjustment } from "../../api/types";
import { Badge, Button, SideSheet } from "../../components/ui";
import { showDate } from "../../lib/dates";
import { REASONS } from "./inventoryRules";

/** A change of stock as counted: "+5", "-3", "0". */
const signed = (n: number) => (n > 0 ? `+${n}` : String(n));

/**
 * One posted adjustment opened from the list: its reason, notes and every
 * line with its batch, what was counted (a cycle count) and the change
 * written, in base units. Read-only: a posted adjustment is never edited.
 */
export function AdjustmentSheet({ adjustment, onClose }: { adjustment: StockAdjustment | null; onClose: () => void }) {
  const one = useQuery({
    queryKey: ["inventory", "adjustments", "one", adjustment?.id],
    queryFn: () => stockAdjustments.get(adjustment!.id),
    enabled: adjustment !== null,
  });
  const a = one.data ?? adjustment;
  const reason = REASONS.find((r) => r.value === a?.reason);
  const lines = one.data?.lines ?? [];

  return (
    <SideSheet
      open={adjustment !== null}
      onOpenChange={(open) => !open && onClose()}
      width={820}
      title={a ? `Adjustment ${a.adjustment_no}` : ""}
      description={a ? `${showDate(a.adjustment_date)} · ${reason?.list ?? a.reason}` : undefined}
      footer={
        <Button variant="secondary" onClick={onClose} autoFocus>
          Close
        </Button>
      }
    >
      {a && (
        <div className="flex flex-col gap-3 text-sm">
          <div className="flex flex-wrap items-center gap-2">
            <Badge tone={reason?.tone ?? "neutral"}>{a.reason}</Badge>
            <Badge tone={a.status === "POSTED" ? "emerald" : "red"}>{a.status}</Badge>
            {a.notes && <span className="text-slate-700">{a.notes}</span>}
          </div>
          {one.isLoading ? (
            <p className="text-slate-600">Loading…</p>
          ) : one.isError || !one.data ? (
            <p className="text-slate-700">This adjustment could not be read.</p>
          ) : (
            <table className="w-full">
              <thead>
                <tr className="border-b border-slate-200 text-left text-[11px] font-semibold tracking-wide text-slate-600 uppercase">
                  <th className="py-1 pr-2">#</th>
                  <th className="py-1 pr-2">Product</th>
                  <th className="py-1 pr-2">Batch</th>
                  <th className="py-1 pr-2">Expiry</th>
                  <th className="py-1 pr-2 text-right">Counted</th>
                  <th className="py-1 pr-2 text-right">Change</th>
                  <th className="py-1">Notes</th>
                </tr>
              </thead>
              <tbody>
                {lines.map((l) => (
                  <tr key={l.id} className="border-b border-slate-100">
                    <td className="py-1.5 pr-2">{l.line_no}</td>
                    <td className="py-1.5 pr-2">{l.product_name ?? "—"}</td>
                    <td className="py-1.5 pr-2 font-mono">{l.batch_no ?? "—"}</td>
                    <td className="py-1.5 pr-2">{l.expiry_date ? showDate(l.expiry_date) : "—"}</td>
                    <td className="py-1.5 pr-2 text-right font-mono">{l.counted_qty ?? "—"}</td>
                    <td className="py-1.5 pr-2 text-right font-mono">{signed(l.delta_base)}</td>
                    <td className="py-1.5">{l.notes || "—"}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </div>
      )}
    </SideSheet>
  );
}
