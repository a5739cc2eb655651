import { useCallback, useRef, useState } from "react";
import { showDate } from "../../lib/dates";
import { Link, useNavigate, useParams } from "react-router";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { bills, commands, products } from "../../api/client";
import { families, invalidate } from "../../api/keys";
import type { Bill } from "../../api/types";
import { Badge, Button, buttonClasses, Card, CardBody, CardHeader, PageHeader, TextField } from "../../components/ui";
import { formatRupees, showRupees } from "../../lib/money";
import { ScanBox, type ScanStatus } from "../../scan/ScanBox";
import { useScanKeyBuffer } from "../../scan/useScanKeyBuffer";
import { SAVE_KEY_HINT, useScreenKeys } from "../../shell/screenKeys";
import { useSaveOnce } from "../../lib/useSaveOnce";
import { useBill } from "./BillScreen";
import { bumpLine, clampReturnQty, lineByBatch, lineForProduct, loadEarlierReturns, returnPreview, type ReturnQtys } from "./salesReturn";

const RETURN_HINT =
  "Scan what the customer brought back — that line’s return quantity goes up by one, never past what was sold. Quantities stay editable by hand; press F6 to jump back here.";

function Message({ title, subtitle, back }: { title: string; subtitle: string; back: { to: string; label: string } }) {
  return (
    <div className="p-6">
      <PageHeader
        title={title}
        subtitle={subtitle}
        actions={
          <Link to={back.to} className={buttonClasses("secondary")}>
            {back.label}
          </Link>
        }
      />
    </div>
  );
}

/** Takes items of a posted sale back: scanned or typed packs per line, one return bill posted. */
export function SalesReturnScreen() {
  const { id = "" } = useParams();
  const bill = useBill(id);
  if (bill.isError) return <Message title="Sales return" subtitle="Could not load this bill." back={{ to: "/sales", label: "← Back to sales" }} />;
  if (bill.isLoading) return <p className="p-6 text-slate-500">Loading…</p>;
  if (!bill.data)
    return <Message title="Sales return" subtitle="This bill no longer exists." back={{ to: "/sales", label: "← Back to sales" }} />;
  if (bill.data.bill_type === "RETURN")
    return <Message title="Cannot return" subtitle="This bill is already a return." back={{ to: `/sales/${id}`, label: "← Back" }} />;
  // A fresh load of the bill starts again from zero quantities.
  return <ReturnForm key={bill.dataUpdatedAt} bill={bill.data} />;
}

function ReturnForm({ bill }: { bill: Bill }) {
  const navigate = useNavigate();
  const client = useQueryClient();
  const [qtys, setQtysState] = useState<ReturnQtys>({});
  const qtysRef = useRef(qtys);
  const setQtys = (next: ReturnQtys) => {
    qtysRef.current = next;
    setQtysState(next);
  };
  const [notes, setNotes] = useState("");
  const [status, setStatus] = useState<ScanStatus | null>(null);

  const scanIntoReturn = useCallback(
    async (code: string) => {
      const byBatch = lineByBatch(bill.lines, code);
      if (byBatch) {
        const r = bumpLine(byBatch, qtysRef.current, byBatch.product_name || "Item");
        setQtys(r.qtys);
        setStatus(r.status);
        return;
      }
      try {
        const product =
          (await products.findByBarcode(code)) ?? (await products.list({ q: code, limit: 1, only_active: true }))[0] ?? null;
        if (!product) {
          setStatus({ kind: "err", text: `No product matches barcode ${code}` });
          return;
        }
        const line = lineForProduct(bill.lines, product.id, qtysRef.current);
        if (!line) {
          setStatus({ kind: "err", text: `${product.name} is not on this bill`, detail: `Bill ${bill.bill_no}` });
          return;
        }
        const r = bumpLine(line, qtysRef.current, line.product_name || product.name);
        setQtys(r.qtys);
        setStatus(r.status);
      } catch {
        setStatus({ kind: "err", text: "Scan failed — please try again" });
      }
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [bill],
  );
  useScanKeyBuffer({ onScan: scanIntoReturn });

  // The earlier returns of this bill settle this one's rounding: until they
  // are read the amount is not shown.
  const earlier = useQuery({
    queryKey: [...families.bill(bill.id), "returns"],
    queryFn: () => loadEarlierReturns(bill, (query) => bills.list(query)),
  });
  const preview = returnPreview(bill, qtys, earlier.data);
  const amount = earlier.data ? showRupees(preview.grandTotal) : earlier.isError ? "—" : "…";
  const lineWord = preview.count === 1 ? "line" : "lines";

  const post = useSaveOnce(useMutation({
    mutationFn: (picked: { qtys: ReturnQtys; notes: string }) =>
      commands.createSalesReturn({
        original_bill_id: bill.id,
        lines: bill.lines
          .filter((l) => (picked.qtys[l.id] ?? 0) > 0)
          .map((l) => ({ original_line_id: l.id, return_pack_qty: picked.qtys[l.id] })),
        notes: picked.notes.trim() === "" ? null : picked.notes.trim(),
      }),
    onSuccess: async (r) => {
      toast.success(`Return ${r.bill_no} posted`, {
        description: `Refund ${formatRupees(r.grand_total)} against bill ${r.original_bill_no}`,
      });
      await invalidate(
        client,
        families.bill(bill.id),
        families.sales,
        families.inventory,
        families.dash,
        families.ledger,
        families.aging,
        families.reports,
        families.financials,
      );
      navigate(`/sales/${r.original_bill_id}`, { replace: true });
    },
  }));

  // The button and Ctrl+S post alike, with the quantities as they stand at that moment.
  const onPost = () => {
    if (post.isPending) return;
    if (returnPreview(bill, qtysRef.current).count === 0) {
      toast.error("Pick at least one line to return");
      return;
    }
    post.mutate({ qtys: qtysRef.current, notes });
  };
  useScreenKeys({ onSave: onPost });

  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="Sales return"
        subtitle={`Returning items from bill ${bill.bill_no} (${showDate(bill.bill_date)}) — customer ${bill.customer_name_snapshot || "Walk-in"}.`}
        actions={
          <Link to={`/sales/${bill.id}`} className={buttonClasses("secondary")}>
            ← Cancel
          </Link>
        }
      />
      <Card>
        <CardHeader
          title="Pick lines + return quantity"
          subtitle="Scan the returned strip, or type the packs to return per line. Stock returns to the same batch."
        />
        <CardBody className="flex flex-col gap-3">
          <ScanBox
            onScan={scanIntoReturn}
            status={status}
            placeholder="Scan a returned item…"
            hint={RETURN_HINT}
            summary={`${preview.count} ${lineWord} · ₹ ${amount}`}
          />
          <table className="w-full text-sm">
            <thead className="bg-slate-50 text-left text-[11px] tracking-wide text-slate-600 uppercase">
              <tr>
                <th className="px-3 py-2">#</th>
                <th className="px-3 py-2">Item</th>
                <th className="px-3 py-2">Batch / Expiry</th>
                <th className="px-3 py-2 text-right">Sold qty</th>
                <th className="px-3 py-2 text-right">Rate</th>
                <th className="px-3 py-2 text-right">Line total</th>
                <th className="px-3 py-2 text-right">Return qty</th>
              </tr>
            </thead>
            <tbody>
              {bill.lines.map((l) => (
                <tr key={l.id} className="border-t border-slate-100">
                  <td className="px-3 py-2">{l.line_no}</td>
                  <td className="px-3 py-2">
                    <span className="font-semibold">{l.product_name}</span>
                    {l.schedule ? (
                      <Badge tone="amber" className="ml-1.5">
                        {String(l.schedule)}
                      </Badge>
                    ) : null}
                  </td>
                  <td className="px-3 py-2 font-mono text-xs">
                    {l.batch_no} · {showDate(l.expiry_date == null ? "" : String(l.expiry_date))}
                  </td>
                  <td className="px-3 py-2 text-right">{l.pack_qty}</td>
                  <td className="px-3 py-2 text-right font-mono">{showRupees(l.pack_rate)}</td>
                  <td className="px-3 py-2 text-right font-mono">{showRupees(l.line_total)}</td>
                  <td className="px-3 py-2">
                    <TextField
                      aria-label={`Return qty, line ${l.line_no}`}
                      type="number"
                      min={0}
                      max={l.pack_qty}
                      inputClassName="ml-auto w-20 text-right"
                      value={String(qtys[l.id] ?? 0)}
                      onChange={(e) => setQtys({ ...qtysRef.current, [l.id]: clampReturnQty(e.target.value, l.pack_qty) })}
                    />
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </CardBody>
      </Card>
      <div className="grid grid-cols-1 gap-4 md:grid-cols-[2fr_1fr]">
        <Card>
          <CardHeader title="Notes" />
          <CardBody className="flex flex-col gap-2">
            <TextField
              label="Reason / notes"
              placeholder="e.g., Wrong size dispensed, customer changed mind"
              value={notes}
              onChange={(e) => setNotes(e.target.value)}
            />
            <p className="text-xs text-slate-600">
              The returned packs go back into stock in the same batch they were sold from. If the customer is
              registered, the refund is credited to their account, reducing what they owe.
            </p>
          </CardBody>
        </Card>
        <Card>
          <CardHeader title="Refund total" />
          <CardBody className="flex flex-col gap-2">
            <p className="font-mono text-3xl font-bold" data-testid="refund-total">
              ₹ {amount}
            </p>
            <p className="text-xs text-slate-600">
              {bill.is_inter_state ? "IGST" : "CGST + SGST"} {showRupees(preview.cgst.plus(preview.sgst).plus(preview.igst))} · Round off{" "}
              {earlier.data ? showRupees(preview.roundOff) : amount}
            </p>
            <p className="text-sm text-slate-700">
              {preview.count} {lineWord} selected
            </p>
            <Button onClick={onPost} disabled={preview.count === 0 || post.isPending} title={`Post return (${SAVE_KEY_HINT})`} aria-keyshortcuts="Control+S">
              {post.isPending ? "Posting…" : "Post return"}
            </Button>
          </CardBody>
        </Card>
      </div>
    </div>
  );
}
