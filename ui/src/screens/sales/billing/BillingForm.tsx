import { useCallback, useEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { useNavigate } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { branch } from "../../../api/client";
import { keys } from "../../../api/keys";
import type { PostedBill } from "../../../api/types";
import { Button, PageHeader } from "../../../components/ui";
import { useScanKeyBuffer } from "../../../scan/useScanKeyBuffer";
import { useScreenKeys } from "../../../shell/screenKeys";
import { clearUnsaved, registerUnsavedGuard } from "../../../shell/unsavedGuard";
import {
  dropKeptDraft,
  emptyHeader,
  headerFromPayload,
  heldPayload,
  keepDraft,
  linesFromPayload,
  linksFromPayload,
  newLine,
  shownHeader,
  type BillHeader,
  type BillLinks,
} from "../billDraft";
import { computeDraftLine, computeDraftTotals, isInterState, settlePayment, showAmount } from "../billMath";
import type { HeldBillPayload } from "../heldBills";
import { amendingNote } from "../prefill";
import { BillHeaderCard } from "./BillHeaderCard";
import { releaseScans, takeCarriedScans } from "./carriedScans";
import { LinesTable } from "./LinesTable";
import { BillSummary, PaymentPanel, showMoney } from "./PaymentPanel";
import { useBillLines } from "./useBillLines";
import { useBillPrefill } from "./useBillPrefill";
import { useHoldResume } from "./useHoldResume";
import { SCAN_WHILE_SAVING, useSaveBill } from "./useSaveBill";

const NO_LINKS: BillLinks = { estimateId: null, amend: null };

/** Focuses the product field of line `n` once it is drawn. */
function focusProductOfLine(n: number, tries = 10) {
  const field = document.querySelector<HTMLInputElement>(`input[aria-label="Product, line ${n}"]`);
  if (field) field.focus();
  else if (tries > 0) requestAnimationFrame(() => focusProductOfLine(n, tries - 1));
}

/**
 * The counter's billing screen. The bill in progress lives here from start
 * to end: it starts empty, or as the draft kept from before a reload, or
 * from an estimate or a bill being amended (`kept`, `prefillKey`); it is
 * kept in storage on every change; and it ends when it is saved, held or
 * discarded (`endBill`), after which nothing typed or scanned for it can
 * reach the next one.
 */
export function BillingForm({ prefillKey, kept }: { prefillKey: string | null; kept: HeldBillPayload | null }) {
  const navigate = useNavigate();
  const [typedHeader, setHeader] = useState<BillHeader>(() => (kept ? headerFromPayload(kept, { customer: null, doctor: null }, "") : emptyHeader()));
  const [links, setLinks] = useState<BillLinks>(() => (kept ? linksFromPayload(kept) : NO_LINKS));
  const patchHeader = useCallback((p: Partial<BillHeader>) => setHeader((h) => ({ ...h, ...p })), []);
  const scanRefusal = useRef<(code: string) => string | null>(() => null);
  const lines = useBillLines(
    () => (kept ? linesFromPayload(kept) : [newLine()]),
    (code) => scanRefusal.current(code),
  );

  const store = useQuery({ queryKey: keys.branch, queryFn: branch.get, staleTime: 5 * 60_000 });
  const interState = isInterState(store.data?.state_code, typedHeader.customer?.state_code);
  const lineTotals = useMemo(() => lines.lines.map((l) => showMoney(computeDraftLine(l, interState).line_total)), [lines.lines, interState]);
  const totals = useMemo(() => computeDraftTotals(lines.lines, interState), [lines.lines, interState]);
  const grandText = showAmount(totals.grandTotal);
  // The received amount follows the total until the user types into it. It
  // is worked out here, not copied in afterwards, so that a save pressed
  // right after a scan sees the amount that belongs to the new total.
  const header = useMemo(() => shownHeader(typedHeader, grandText), [typedHeader, grandText]);
  const payment = settlePayment(header.receivedText, totals.grandTotal);

  // ---- the bill's end: saved, held or discarded ----------------------------------
  const ended = useRef(false);
  const endBill = useCallback(() => {
    dropKeptDraft();
    lines.startNewBill();
    setHeader(emptyHeader());
    setLinks(NO_LINKS);
  }, [lines]);
  const onSaved = (bill: PostedBill) => {
    ended.current = true;
    endBill();
    clearUnsaved();
    void navigate(`/sales/${bill.id}`, { replace: true });
  };

  const { save, saving, scanRefusal: refusal } = useSaveBill({
    linesRef: lines.linesRef,
    header,
    links,
    grandText,
    creditDue: payment.creditDue,
    onSaved,
    onScansBack: (codes) => void scanEach(codes),
    onScanCarried: (code) => lines.setScanStatus({ kind: "warn", text: SCAN_WHILE_SAVING, detail: code }),
  });
  scanRefusal.current = refusal;
  const holds = useHoldResume({ lines, header, links, grandText, setHeader, setLinks, clearBill: endBill });
  useBillPrefill({ prefillKey, lines, setHeader, setLinks });

  // A kept draft comes back with its customer, doctor and batches fetched again.
  const [restoring, setRestoring] = useState(kept !== null);
  const { restore } = holds;
  useEffect(() => {
    if (!kept) return;
    void restore(kept, lines.linesRef.current).finally(() => setRestoring(false));
    // Once, for the draft the screen opened with.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // ---- kept while typed --------------------------------------------------------------
  const dirty = lines.lines.some((l) => l.product !== null);
  registerUnsavedGuard(dirty, "bill");
  useEffect(() => {
    // While a kept draft comes back it stays in storage as it was.
    if (ended.current || restoring) return;
    if (dirty) keepDraft(heldPayload(lines.lines, header, links));
    else dropKeptDraft();
  }, [dirty, lines.lines, header, links, restoring]);
  // Leaving the screen discards the bill (the guard has asked); a reload or a closed window keeps it.
  useEffect(() => () => dropKeptDraft(), []);

  useScanKeyBuffer({ onScan: lines.scanIntoBill });
  // One after the other, as scanned: the same code twice adds one more, not a second line.
  const scanQueue = useRef<Promise<unknown>>(Promise.resolve());
  const scanEach = (codes: string[]) => {
    for (const code of codes) scanQueue.current = scanQueue.current.then(() => lines.scanIntoBill(code)).catch(() => {});
    return scanQueue.current;
  };
  // Items scanned since the last bill was saved start this one, and so
  // does a code still coming in as it opens.
  useEffect(() => {
    const codes = takeCarriedScans();
    releaseScans((code) => void scanEach([code]));
    if (codes.length > 0) void scanEach(codes);
    // Once, when the bill opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // A line that gets a product (a scan, say, while the focus stays in the
  // scan box) is brought into view above the payment bar.
  const filled = lines.lines.filter((l) => l.product !== null).length;
  const shownFilled = useRef(filled);
  useEffect(() => {
    const before = shownFilled.current;
    shownFilled.current = filled;
    if (filled <= before) return;
    const last = lines.linesRef.current.findLastIndex((l) => l.product !== null);
    document.querySelector(`[data-testid="line-${last + 1}"]`)?.scrollIntoView({ block: "nearest" });
  }, [filled, lines.linesRef]);

  // A new line to type into: the last line when it is still empty, else one more.
  const addLine = () => {
    const last = lines.linesRef.current.at(-1);
    if (!last || last.product !== null) lines.addLine();
    focusProductOfLine(lines.linesRef.current.length);
  };
  useScreenKeys({ onNew: addLine, onSave: () => void save() });

  // Shift+Tab from the scan box goes straight back to the customer.
  const onKeyDownCapture = (e: React.KeyboardEvent) => {
    if (e.key !== "Tab" || !e.shiftKey || (e.target as HTMLElement).getAttribute("aria-label") !== "Scan barcode") return;
    const customer = document.getElementById("f-customer");
    if (!customer) return;
    e.preventDefault();
    customer.focus();
  };

  const onSubmit = (e: FormEvent<HTMLFormElement>) => {
    e.preventDefault();
    // Only the save button saves; Enter in a field walks on instead.
    const submitter = (e.nativeEvent as SubmitEvent).submitter;
    if (submitter?.getAttribute("data-save") === "bill") void save();
  };

  const scheduleH = lines.lines.some((l) => l.product?.schedule === "H" || l.product?.schedule === "H1");

  return (
    <form className="flex flex-col gap-4 p-6" onSubmit={onSubmit} onKeyDownCapture={onKeyDownCapture} noValidate aria-label="New sale">
      <PageHeader
        title="New sale"
        subtitle="Scan or pick each item, take the payment and save: the stock goes down and any balance goes to the customer's account. Alt+N adds a line, Ctrl+S saves."
        actions={
          <>
            <Button variant="secondary" onClick={() => void holds.hold()}>
              ⏸ Hold bill
            </Button>
            {holds.held.length > 0 && (
              <select
                aria-label="Held bills"
                title="Resume a held bill"
                value=""
                className="h-8 rounded-md border border-slate-300 bg-white px-2 text-sm text-slate-800"
                onChange={(e) => {
                  const found = holds.held.find((b) => b.id === e.target.value);
                  if (found) void holds.resume(found);
                }}
              >
                <option value="">📋 Held ({holds.held.length})</option>
                {holds.held.map((b) => (
                  <option key={b.id} value={b.id}>
                    {b.label} · {new Date(b.saved_at).toLocaleTimeString("en-IN", { hour: "2-digit", minute: "2-digit" })}
                  </option>
                ))}
              </select>
            )}
            <Button variant="ghost" onClick={() => void navigate("/sales")}>
              Cancel
            </Button>
          </>
        }
      />

      {links.amend && (
        <div role="status" className="rounded-md border border-blue-300 bg-blue-50 px-4 py-2 text-sm text-blue-900">
          {amendingNote(links.amend.billNo)}
        </div>
      )}

      {scheduleH && (
        <div role="alert" className="rounded-md border border-amber-300 bg-amber-50 px-4 py-2 text-sm text-amber-900">
          <strong>Schedule H/H1 medicines on this bill.</strong> Doctor, prescription number, prescription date, and
          patient name are required. The bill is refused without them when the store's setting asks for them.
        </div>
      )}

      <BillHeaderCard header={header} patch={patchHeader} creditDue={payment.creditDue} />

      <LinesTable
        lines={lines.lines}
        totals={lineTotals}
        interState={interState}
        scanStatus={lines.scanStatus}
        onScan={lines.scanIntoBill}
        onAdd={addLine}
        onPick={(uid, p) => void lines.pickProduct(uid, p)}
        onChange={(uid, change) => lines.updateLine(uid, (l) => ({ ...l, ...change }))}
        onRemove={lines.removeLine}
        onNoStock={() => void navigate("/purchase/new")}
      />

      <BillSummary totals={totals} interState={interState} />

      <PaymentPanel
        header={header}
        patch={patchHeader}
        totals={totals}
        change={payment.change}
        creditDue={payment.creditDue}
        saving={saving}
      />
    </form>
  );
}
