import type Decimal from "decimal.js";
import { Button, Card, CardBody, SelectField, TextField } from "../../../components/ui";
import { cn } from "../../../lib/cn";
import { showRupees } from "../../../lib/money";
import { SAVE_KEY_HINT } from "../../../shell/screenKeys";
import { PAYMENT_MODES, type BillHeader } from "../billDraft";
import { isCreditMode, showAmount, type computeDraftTotals } from "../billMath";

/** An amount as the counter shows it: rounded to paise, Indian grouping, two decimals. */
export const showMoney = (v: Decimal.Value) => showRupees(showAmount(v));

function SumRow({ label, value }: { label: string; value: Decimal }) {
  return (
    <div className="flex items-baseline gap-2">
      <dt className="text-slate-600">{label}</dt>
      <dd className="font-mono text-slate-900" data-testid={`sum-${label.toLowerCase().replace(/\s+/g, "-")}`}>
        {showMoney(value)}
      </dd>
    </div>
  );
}

/** The bill's tax summary, in the page under the lines. */
export function BillSummary({ totals, interState }: { totals: ReturnType<typeof computeDraftTotals>; interState: boolean }) {
  return (
    <Card>
      <CardBody className="py-3">
        <dl className="flex flex-wrap gap-x-8 gap-y-1 text-sm" aria-label="Bill summary">
          <SumRow label="Subtotal" value={totals.subtotal} />
          <SumRow label="Discount" value={totals.discount} />
          <SumRow label="Taxable" value={totals.taxable} />
          {interState ? (
            <SumRow label="IGST" value={totals.igst} />
          ) : (
            <>
              <SumRow label="CGST" value={totals.cgst} />
              <SumRow label="SGST" value={totals.sgst} />
            </>
          )}
          <SumRow label="Round off" value={totals.roundOff} />
        </dl>
      </CardBody>
    </Card>
  );
}

/**
 * How the bill is paid, the grand total and the save button, in a bar that
 * stays at the foot of the window however many lines the bill has.
 */
export function PaymentPanel({
  header,
  patch,
  totals,
  change,
  creditDue,
  saving,
}: {
  header: BillHeader;
  patch: (p: Partial<BillHeader>) => void;
  totals: ReturnType<typeof computeDraftTotals>;
  change: Decimal;
  creditDue: Decimal;
  saving: boolean;
}) {
  const mode = PAYMENT_MODES.find((m) => m.value === header.paymentMode) ?? PAYMENT_MODES[0];
  return (
    <section
      aria-label="Payment"
      data-foot-bar
      className="sticky bottom-0 z-10 -mx-6 -mb-6 border-t border-slate-200 bg-white px-6 py-3 shadow-[0_-4px_12px_rgba(15,23,42,0.08)] print:static"
    >
      <div className="flex flex-wrap items-end gap-x-4 gap-y-2">
        <SelectField
          label="Mode"
          className="w-44"
          value={header.paymentMode}
          options={PAYMENT_MODES.map((m) => ({ value: m.value, label: m.label }))}
          onChange={(e) => patch({ paymentMode: e.target.value, receivedEdited: false })}
        />
        <TextField
          label="Received"
          className="w-28"
          inputMode="decimal"
          value={header.receivedText}
          disabled={isCreditMode(header.paymentMode)}
          onChange={(e) => patch({ receivedText: e.target.value, receivedEdited: true })}
        />
        {mode.ref && (
          <TextField
            label="Reference"
            className="w-36"
            placeholder="Card / UPI ref"
            value={header.paymentRef}
            onChange={(e) => patch({ paymentRef: e.target.value })}
          />
        )}
        <TextField
          label="Notes"
          className="min-w-32 flex-1"
          placeholder="Optional"
          value={header.notes}
          onChange={(e) => patch({ notes: e.target.value })}
        />
        <dl className="grid grid-cols-[auto_auto] gap-x-3 text-sm">
          <dt className="text-slate-600">Change</dt>
          <dd className="text-right font-mono" data-testid="change">
            {showMoney(change.gt(0) ? change : 0)}
          </dd>
          <dt className="text-slate-600">Credit due</dt>
          <dd className={cn("text-right font-mono", creditDue.gt(0) && "font-semibold text-red-700")} data-testid="credit-due">
            {showMoney(creditDue.gt(0) ? creditDue : 0)}
          </dd>
        </dl>
        <div className="flex flex-col items-end">
          <span className="text-xs font-medium text-slate-600">Grand total</span>
          <p className="font-mono text-2xl leading-8 font-bold whitespace-nowrap text-slate-900" data-testid="grand-total">
            ₹ {showMoney(totals.grandTotal)}
          </p>
        </div>
        <Button type="submit" size="lg" data-save="bill" disabled={saving} title={`Save & post bill (${SAVE_KEY_HINT})`} aria-keyshortcuts="Control+S">
          {saving ? "Saving…" : "Save & post bill"}
        </Button>
      </div>
      {header.paymentMode === "COD" && <p className="mt-1 text-xs text-slate-600">Collected on delivery — separate Receipt voucher</p>}
    </section>
  );
}
