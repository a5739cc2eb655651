import type Decimal from "decimal.js";
import { Button, Card, CardBody, CardHeader, SelectField, TextField } from "../../../components/ui";
import { showRupees } from "../../../lib/money";
import { SAVE_KEY_HINT } from "../../../shell/screenKeys";
import { PAYMENT_MODES, type BillHeader } from "../billDraft";
import { isCreditMode, showAmount, type computeDraftTotals } from "../billMath";

/** An amount as the counter shows it: rounded to paise, Indian grouping, two decimals. */
export const showMoney = (v: Decimal.Value) => showRupees(showAmount(v));

function SumRow({ label, value }: { label: string; value: Decimal }) {
  return (
    <>
      <dt className="text-slate-600">{label}</dt>
      <dd className="text-right font-mono" data-testid={`sum-${label.toLowerCase().replace(/\s+/g, "-")}`}>
        {showMoney(value)}
      </dd>
    </>
  );
}

/** The bill's summary, how it is paid, the grand total, notes and the save button. */
export function PaymentPanel({
  header,
  patch,
  totals,
  interState,
  change,
  creditDue,
  saving,
}: {
  header: BillHeader;
  patch: (p: Partial<BillHeader>) => void;
  totals: ReturnType<typeof computeDraftTotals>;
  interState: boolean;
  change: Decimal;
  creditDue: Decimal;
  saving: boolean;
}) {
  const mode = PAYMENT_MODES.find((m) => m.value === header.paymentMode) ?? PAYMENT_MODES[0];
  return (
    <div className="grid grid-cols-1 gap-4 lg:grid-cols-3">
      <Card>
        <CardHeader title="Summary" />
        <CardBody>
          <dl className="grid grid-cols-2 gap-y-1 text-sm" aria-label="Bill summary">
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
      <Card>
        <CardHeader title="Payment" />
        <CardBody className="flex flex-col gap-3">
          <SelectField
            label="Mode"
            value={header.paymentMode}
            options={PAYMENT_MODES.map((m) => ({ value: m.value, label: m.label }))}
            onChange={(e) => patch({ paymentMode: e.target.value, receivedEdited: false })}
          />
          <TextField
            label="Received"
            inputMode="decimal"
            value={header.receivedText}
            disabled={isCreditMode(header.paymentMode)}
            hint={header.paymentMode === "COD" ? "Collected on delivery — separate Receipt voucher" : undefined}
            onChange={(e) => patch({ receivedText: e.target.value, receivedEdited: true })}
          />
          {mode.ref && (
            <TextField label="Reference" placeholder="Card / UPI ref" value={header.paymentRef} onChange={(e) => patch({ paymentRef: e.target.value })} />
          )}
          <dl className="grid grid-cols-2 gap-y-1 text-sm">
            <dt className="text-slate-600">Change</dt>
            <dd className="text-right font-mono" data-testid="change">
              {showMoney(change.gt(0) ? change : 0)}
            </dd>
            <dt className="text-slate-600">Credit due</dt>
            <dd className="text-right font-mono" data-testid="credit-due">
              {showMoney(creditDue.gt(0) ? creditDue : 0)}
            </dd>
          </dl>
        </CardBody>
      </Card>
      <Card>
        <CardHeader title="Grand total" />
        <CardBody className="flex flex-col gap-3">
          <p className="font-mono text-3xl font-bold text-slate-900" data-testid="grand-total">
            ₹ {showMoney(totals.grandTotal)}
          </p>
          <TextField label="Notes" placeholder="Optional" value={header.notes} onChange={(e) => patch({ notes: e.target.value })} />
          <Button type="submit" size="lg" data-save="bill" disabled={saving} title={`Save & post bill (${SAVE_KEY_HINT})`} aria-keyshortcuts="Control+S">
            {saving ? "Saving…" : "Save & post bill"}
          </Button>
        </CardBody>
      </Card>
    </div>
  );
}
