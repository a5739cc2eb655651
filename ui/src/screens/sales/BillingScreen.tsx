import { useCallback, useEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { useNavigate, useSearchParams } from "react-router";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import Decimal from "decimal.js";
import { bills, branch, commands, customers, doctors, estimates, ledgers, products, salesmen, schemes } from "../../api/client";
import { families, invalidate, keys } from "../../api/keys";
import type { BatchForProduct, Customer, Product } from "../../api/types";
import { PartyPicker } from "../../components/picker/PartyPicker";
import { ProductPicker } from "../../components/picker/ProductPicker";
import { Badge, Button, Card, CardBody, CardHeader, PageHeader, SelectField, TextField } from "../../components/ui";
import { cn } from "../../lib/cn";
import { NOT_AVAILABLE_HINT, probeCommand, useCommandAvailable } from "../../lib/commandProbe";
import { Dec, readDecimal } from "../../lib/decimal";
import { todayText } from "../../lib/dates";
import { showRupees } from "../../lib/money";
import { askConfirmation } from "../../lib/platform";
import { ScanBox, type ScanStatus } from "../../scan/ScanBox";
import { useScanKeyBuffer } from "../../scan/useScanKeyBuffer";
import { clearUnsaved, registerUnsavedGuard } from "../../shell/unsavedGuard";
import {
  billInput,
  defaultBatch,
  emptyHeader,
  expiryChip,
  followedReceived,
  hasProductLine,
  heldPayload,
  isExpired,
  newLine,
  PAYMENT_MODES,
  saveProblem,
  stockWarning,
  type BillDraftLine,
  type BillHeader,
  type BillLinks,
} from "./billDraft";
import { computeDraftLine, computeDraftTotals, isCreditMode, isInterState, readPackQty, settlePayment, showAmount, wholePart } from "./billMath";

/** An amount as the counter shows it: rounded to paise, Indian grouping, two decimals. */
const showMoney = (v: Decimal.Value) => showRupees(showAmount(v));
import { billDroppedByNextHold, dropOldestQuestion, HOLD_REFUSED, itemsLabel, useHeldBills, type HeldBill } from "./heldBills";
import { amendingNote, PREFILL_UNREADABLE, takeBillPrefill } from "./prefill";

const NO_LINKS: BillLinks = { estimateId: null, amend: null };

const ledgerKey = (customerId: string) => ["ledger", "customer", customerId, "outstanding"] as const;
const readLedger = (customerId: string) =>
  ledgers.customerLedger({ party_id: customerId, from_date: null, to_date: null });

/** A customer's outstanding balance: the figure, "loading", or null when it cannot be read. */
type Outstanding = Decimal | "loading" | null;

function useOutstanding(customerId: string | null): Outstanding {
  const available = useCommandAvailable("report_customer_ledger", "query");
  const ledger = useQuery({
    queryKey: ledgerKey(customerId ?? ""),
    queryFn: () => readLedger(customerId!),
    enabled: customerId !== null && available === true,
  });
  if (customerId === null) return null;
  if (available === undefined) return "loading";
  if (available === false) return null;
  if (ledger.isPending) return ledger.fetchStatus === "idle" ? null : "loading";
  if (ledger.isError) return null;
  return readDecimal(ledger.data.closing_balance);
}

export function BillingScreen() {
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const [params] = useSearchParams();

  const [lines, setLinesState] = useState<BillDraftLine[]>(() => [newLine()]);
  const linesRef = useRef(lines);
  const [header, setHeader] = useState<BillHeader>(emptyHeader);
  const [links, setLinks] = useState<BillLinks>(NO_LINKS);
  const [scanStatus, setScanStatus] = useState<ScanStatus | null>(null);
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);
  const heldStore = useHeldBills();

  const store = useQuery({ queryKey: keys.branch, queryFn: branch.get, staleTime: 5 * 60_000 });
  const salesmanList = useQuery({
    queryKey: ["masters", "salesmen", "active"],
    queryFn: () => salesmen.list({ only_active: true }),
  });

  /** Lines change through here only: the ref holds the latest lines before the screen redraws. */
  const setLines = useCallback((next: BillDraftLine[]) => {
    linesRef.current = next;
    setLinesState(next);
  }, []);
  const updateLine = useCallback(
    (uid: string, change: (l: BillDraftLine) => BillDraftLine) =>
      setLines(linesRef.current.map((l) => (l.uid === uid ? change(l) : l))),
    [setLines],
  );
  const patchHeader = (patch: Partial<BillHeader>) => setHeader((h) => ({ ...h, ...patch }));

  const interState = isInterState(store.data?.state_code, header.customer?.state_code);
  const amounts = useMemo(() => lines.map((l) => computeDraftLine(l, interState)), [lines, interState]);
  const totals = useMemo(() => computeDraftTotals(lines, interState), [lines, interState]);
  const grandText = showAmount(totals.grandTotal);
  const payment = settlePayment(header.receivedText, totals.grandTotal);
  const outstanding = useOutstanding(header.customer?.id ?? null);

  registerUnsavedGuard(lines.some((l) => l.product !== null), "bill");

  // The received amount follows the total until the user types into it.
  useEffect(() => {
    if (header.receivedEdited) return;
    const next = followedReceived(header.paymentMode, grandText);
    if (next !== header.receivedText) patchHeader({ receivedText: next });
  }, [grandText, header.paymentMode, header.receivedEdited, header.receivedText]);

  // ---- putting products into lines ---------------------------------------------

  const pickProduct = useCallback(
    async (uid: string, product: Product) => {
      updateLine(uid, (l) => ({ ...l, product, batches: [], batchesLoaded: false, batch_id: "", pack_rate: "", gst_rate: "" }));
      // Both asked at once: a scan waits for one round trip, not two.
      const suggestion = schemes.suggestForProduct(product.id, null).then(
        (list) => (list[0] && readDecimal(list[0].discount_pct).gt(0) ? list[0] : null),
        () => null, // no scheme discount then
      );
      let batches: BatchForProduct[];
      try {
        batches = await bills.batchesForProduct(product.id);
      } catch {
        updateLine(uid, (l) => (l.product?.id === product.id ? { ...l, batchesLoaded: true } : l));
        return;
      }
      const scheme = await suggestion;
      const { batch, warning } = defaultBatch(batches);
      updateLine(uid, (l) =>
        l.product?.id !== product.id
          ? l
          : {
              ...l,
              batches,
              batchesLoaded: true,
              batch_id: batch?.batch_id ?? "",
              pack_rate: batch?.mrp ?? "",
              gst_rate: batch?.gst_rate ?? product.gst_rate ?? "",
              discount_pct: scheme ? scheme.discount_pct : l.discount_pct,
            },
      );
      if (scheme)
        toast.info(`Scheme applied: ${scheme.scheme_name}`, {
          description: `Pre-filled ${scheme.discount_pct}% discount on this line — override if needed.`,
        });
      if (warning) {
        const w = stockWarning(product.name, warning);
        toast.warning(w.title, { description: w.description });
      }
    },
    [updateLine],
  );

  const scanIntoBill = useCallback(
    async (code: string) => {
      try {
        let product = await products.findByBarcode(code);
        product ??= (await products.list({ q: code, limit: 1, only_active: true, only_with_stock: true }))[0] ?? null;
        if (!product) {
          const any = (await products.list({ q: code, limit: 1, only_active: true }))[0];
          setScanStatus(
            any
              ? { kind: "warn", text: `${any.name} — out of stock`, detail: "Record a GRN first (Purchase → New GRN)" }
              : { kind: "err", text: `No product matches barcode ${code}` },
          );
          return;
        }
        const found = product;
        const current = linesRef.current;
        const same = current.find((l) => l.product?.id === found.id);
        if (same) {
          const qty = String(wholePart(same.pack_qty) + 1);
          updateLine(same.uid, (l) => ({ ...l, pack_qty: qty }));
          setScanStatus({ kind: "ok", text: found.name, detail: `qty ${qty}` });
          return;
        }
        const empty = current.find((l) => l.product === null);
        if (empty) {
          await pickProduct(empty.uid, found);
          setScanStatus({ kind: "ok", text: found.name, detail: "added · qty 1" });
          return;
        }
        const line = newLine();
        setLines([...current, line]);
        setScanStatus({ kind: "ok", text: found.name, detail: "added · qty 1" });
        await pickProduct(line.uid, found);
      } catch {
        setScanStatus({ kind: "err", text: "Scan failed — please try again" });
      }
    },
    [pickProduct, setLines, updateLine],
  );
  useScanKeyBuffer({ onScan: scanIntoBill });

  // ---- prefill from an estimate or an amended bill ----------------------------------

  const prefillTaken = useRef(false);
  useEffect(() => {
    const key = params.get("estimate");
    if (!key || prefillTaken.current) return;
    prefillTaken.current = true;
    const read = takeBillPrefill(key);
    if (read.kind === "none") return;
    if (read.kind === "unreadable") {
      toast.error(PREFILL_UNREADABLE);
      return;
    }
    const p = read.prefill;
    void (async () => {
      const customer = p.customer_id ? await customers.get(p.customer_id).catch(() => null) : null;
      const doctor = p.doctor_id ? await doctors.get(p.doctor_id).catch(() => null) : null;
      const given = (v: string | null | undefined) => (typeof v === "string" && v !== "" ? v : undefined);
      setHeader((h) => {
        const next: BillHeader = { ...h, customer, doctor };
        if (!customer) {
          next.walkInName = given(p.customer_name) ?? h.walkInName;
          next.walkInPhone = given(p.customer_phone) ?? h.walkInPhone;
        }
        next.notes = given(p.notes) ?? h.notes;
        next.billDate = given(p.bill_date) ?? h.billDate;
        next.prescriptionNo = given(p.prescription_no) ?? h.prescriptionNo;
        next.prescriptionDate = given(p.prescription_date) ?? h.prescriptionDate;
        next.patientName = given(p.patient_name) ?? h.patientName;
        next.patientAddress = given(p.patient_address) ?? h.patientAddress;
        next.paymentMode = given(p.payment_mode) ?? h.paymentMode;
        next.salesmanId = given(p.salesman_id) ?? h.salesmanId;
        const received = given(p.payment_received);
        if (received !== undefined) Object.assign(next, { receivedText: received, receivedEdited: true });
        return next;
      });
      setLinks({
        estimateId: p.estimate_id || null,
        amend: p.amend_bill_id ? { billId: p.amend_bill_id, billNo: p.amend_bill_no ?? "", cancelled: false } : null,
      });
      const prefilled = p.lines.map((pl) => ({
        line: { ...newLine(), pack_qty: pl.pack_qty || "1", pack_rate: pl.pack_rate ?? "", discount_pct: pl.discount_pct ?? "", gst_rate: pl.gst_rate ?? "" },
        productId: pl.product_id,
      }));
      if (prefilled.length === 0) return;
      setLines(prefilled.map((x) => x.line));
      for (const { line, productId } of prefilled) {
        const product = await products.get(productId).catch(() => null);
        if (!product) continue;
        await pickProduct(line.uid, product);
        updateLine(line.uid, (l) => ({
          ...l,
          pack_rate: line.pack_rate !== "" ? line.pack_rate : l.pack_rate,
          discount_pct: line.discount_pct !== "" ? line.discount_pct : l.discount_pct,
        }));
      }
      toast.success("Estimate loaded — pick batches and complete the bill");
    })();
  }, [params, pickProduct, setLines, updateLine]);

  // ---- hold and resume ------------------------------------------------------------------

  const clearScreen = () => {
    setHeader(emptyHeader());
    setLines([newLine()]);
    setLinks(NO_LINKS);
    setScanStatus(null);
  };

  const holdCurrent = async () => {
    const count = linesRef.current.filter(hasProductLine).length;
    if (count === 0) {
      toast.error("Nothing to hold — add at least one line first");
      return;
    }
    const label = header.customer?.name || header.walkInName.trim() || itemsLabel(count, grandText);
    const dropped = billDroppedByNextHold();
    if (dropped && !(await askConfirmation(dropOldestQuestion(dropped.label)))) return;
    const result = heldStore.hold(label, heldPayload(linesRef.current, header, links));
    if (!result.ok) {
      toast.error(HOLD_REFUSED, { description: "The bill is still on screen." });
      return;
    }
    clearScreen();
    toast.success("Bill held — counter is free for next customer");
  };

  const resume = async (held: HeldBill) => {
    if (linesRef.current.some(hasProductLine) && !(await askConfirmation("Discard the current bill and resume the held one?")))
      return;
    const p = held.payload;
    const customer = p.customerId ? await customers.get(p.customerId).catch(() => null) : null;
    const doctor = p.doctorId ? await doctors.get(p.doctorId).catch(() => null) : null;
    setHeader((h) => ({
      billDate: p.billDate || todayText(),
      customer,
      walkInName: p.walkInName ?? "",
      walkInPhone: p.walkInPhone ?? "",
      doctor,
      prescriptionNo: p.prescriptionNo ?? "",
      prescriptionDate: p.prescriptionDate ?? "",
      patientName: p.patientName ?? "",
      patientAddress: p.patientAddress ?? "",
      paymentMode: p.paymentMode || "CASH",
      receivedText: p.paymentReceivedRaw ?? "",
      receivedEdited: true,
      paymentRef: p.paymentRef ?? "",
      notes: p.notes ?? "",
      salesmanId: p.salesmanId ?? h.salesmanId,
    }));
    setLinks({
      estimateId: p.estimateId ?? null,
      amend: p.amendBillId ? { billId: p.amendBillId, billNo: p.amendBillNo ?? "", cancelled: false } : null,
    });
    const restored: BillDraftLine[] = (p.lines ?? []).map((l) => ({
      uid: l.uid || crypto.randomUUID(),
      product: l.product ?? null,
      batches: [],
      batchesLoaded: false,
      batch_id: l.batch_id ?? "",
      pack_qty: l.pack_qty ?? "1",
      pack_rate: l.pack_rate ?? "",
      discount_pct: l.discount_pct ?? "",
      gst_rate: l.gst_rate ?? "",
    }));
    setLines(restored.length ? restored : [newLine()]);
    heldStore.remove(held.id);
    toast.success(`Resumed: ${held.label}`);
    for (const l of restored) {
      if (!l.product) continue;
      try {
        const batches = await bills.batchesForProduct(l.product.id);
        updateLine(l.uid, (x) => ({
          ...x,
          batches,
          batchesLoaded: true,
          batch_id: batches.some((b) => b.batch_id === x.batch_id) ? x.batch_id : (defaultBatch(batches).batch?.batch_id ?? ""),
        }));
      } catch {
        updateLine(l.uid, (x) => ({ ...x, batchesLoaded: true }));
      }
    }
  };

  // ---- saving ------------------------------------------------------------------------------

  const creditQuestion = async (customer: Customer, due: Decimal): Promise<boolean> => {
    const limit = readDecimal(customer.credit_limit);
    if (!limit.gt(0) || !due.gt(0)) return true;
    let known: Decimal | null = null;
    if (await probeCommand("report_customer_ledger", "query")) {
      try {
        const statement = await queryClient.fetchQuery({ queryKey: ledgerKey(customer.id), queryFn: () => readLedger(customer.id) });
        known = readDecimal(statement.closing_balance);
      } catch {
        known = null;
      }
    }
    if (known === null) {
      return askConfirmation(
        [
          `⚠ Outstanding not available for ${customer.name}.`,
          "",
          "Current outstanding: unknown",
          `This bill credit due: ₹${showRupees(due)}`,
          `Credit limit: ₹${showRupees(limit)}`,
          "",
          "Override and save anyway?",
        ].join("\n"),
      );
    }
    const next = known.plus(due);
    if (!next.gt(limit)) return true;
    return askConfirmation(
      [
        `⚠ Credit limit exceeded for ${customer.name}.`,
        "",
        `Current outstanding: ₹${showRupees(known)}`,
        `This bill credit due: ₹${showRupees(due)}`,
        `New outstanding will be: ₹${showRupees(next)}`,
        `Credit limit: ₹${showRupees(limit)}`,
        `Over by: ₹${showRupees(next.minus(limit))}`,
        "",
        "Override and save anyway?",
      ].join("\n"),
    );
  };

  const save = async () => {
    // One save at a time, also for a second click before the button redraws as "Saving…".
    if (savingRef.current) return;
    const current = linesRef.current;
    const problem = saveProblem(current, header, grandText);
    if (problem) {
      toast.error(problem.title, problem.description ? { description: problem.description } : undefined);
      return;
    }
    savingRef.current = true;
    setSaving(true);
    try {
      if (header.customer && !(await creditQuestion(header.customer, payment.creditDue))) return;
      const amend = links.amend;
      if (amend && !amend.cancelled) {
        try {
          await commands.cancelBill(amend.billId);
        } catch {
          return; // the client has shown the backend's reason; the old bill stands
        }
        setLinks((k) => ({ ...k, amend: { ...amend, cancelled: true } }));
      }
      let bill;
      try {
        bill = await bills.create(billInput(current, header));
      } catch {
        if (amend)
          toast.error(`Bill ${amend.billNo} is cancelled — this bill was not saved`, {
            description: "Correct the bill and save again: the next save only creates the new bill.",
          });
        return;
      }
      if (links.estimateId) {
        try {
          await estimates.markConverted(links.estimateId, bill.id);
        } catch {
          // The bill stands; the estimate stays open.
        }
      }
      void invalidate(
        queryClient,
        families.dash,
        families.sales,
        families.accounting,
        families.inventory,
        families.bill(bill.id),
        families.ledger,
        families.aging,
        families.reports,
        families.financials,
        ["estimates"],
      );
      const after = settlePayment(header.receivedText, bill.grand_total);
      toast.success(`Bill ${bill.bill_no} saved · ₹${bill.grand_total}`, {
        duration: 6000,
        description: after.change.gt(0)
          ? `Change to give: ₹${showMoney(after.change)}`
          : after.creditDue.gt(0)
            ? `Credit due: ₹${showMoney(after.creditDue)}`
            : "Paid in full",
        action: { label: "Open", onClick: () => void navigate(`/sales/${bill.id}`) },
      });
      clearUnsaved();
      void navigate(`/sales/${bill.id}`, { replace: true });
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const onSubmit = (e: FormEvent<HTMLFormElement>) => {
    e.preventDefault();
    // Only the save button saves; Enter in a field walks on instead.
    const submitter = (e.nativeEvent as SubmitEvent).submitter;
    if (submitter?.getAttribute("data-save") === "bill") void save();
  };

  // ---- drawing ------------------------------------------------------------------------------

  const productLines = lines.filter((l) => l.product !== null);
  const itemCount = productLines.length;
  const qtyCount = productLines.reduce((s, l) => s + wholePart(l.pack_qty), 0);
  const scheduleH = lines.some((l) => l.product?.schedule === "H" || l.product?.schedule === "H1");
  const mode = PAYMENT_MODES.find((m) => m.value === header.paymentMode) ?? PAYMENT_MODES[0];

  return (
    <form className="flex flex-col gap-4 p-6" onSubmit={onSubmit} noValidate aria-label="New sale">
      <PageHeader
        title="New sale"
        subtitle="Each line writes a stock_ledger OUT event and credits the customer ledger if there's a balance."
        actions={
          <>
            <Button variant="secondary" onClick={() => void holdCurrent()}>
              ⏸ Hold bill
            </Button>
            {heldStore.held.length > 0 && (
              <select
                aria-label="Held bills"
                title="Resume a held bill"
                value=""
                className="h-8 rounded-md border border-slate-300 bg-white px-2 text-sm text-slate-800"
                onChange={(e) => {
                  const found = heldStore.held.find((b) => b.id === e.target.value);
                  if (found) void resume(found);
                }}
              >
                <option value="">📋 Held ({heldStore.held.length})</option>
                {heldStore.held.map((b) => (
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
          {links.amend.cancelled
            ? `Bill ${links.amend.billNo} is cancelled — save this bill to replace it`
            : amendingNote(links.amend.billNo)}
        </div>
      )}

      {scheduleH && (
        <div role="alert" className="rounded-md border border-amber-300 bg-amber-50 px-4 py-2 text-sm text-amber-900">
          <strong>Schedule H/H1 medicines on this bill.</strong> Doctor, prescription number, prescription date, and
          patient name are required. Backend enforces this in strict mode.
        </div>
      )}

      <Card>
        <CardHeader title="Customer & prescription" />
        <CardBody className="grid grid-cols-1 gap-3 md:grid-cols-3">
          <TextField label="Bill date" type="date" value={header.billDate} onChange={(e) => patchHeader({ billDate: e.target.value })} />
          <PartyPicker
            kind="customer"
            id="f-customer"
            label="Customer"
            placeholder="— Walk-in / cash —"
            hint="Leave empty for cash walk-in"
            value={header.customer}
            onChange={(customer) => patchHeader({ customer })}
          />
          {header.customer ? (
            <TextField label="Customer phone" value={header.customer.phone ?? ""} disabled readOnly />
          ) : (
            <div className="grid grid-cols-2 gap-3">
              <TextField label="Walk-in name" placeholder="Optional" value={header.walkInName} onChange={(e) => patchHeader({ walkInName: e.target.value })} />
              <TextField label="Walk-in phone" placeholder="Optional" value={header.walkInPhone} onChange={(e) => patchHeader({ walkInPhone: e.target.value })} />
            </div>
          )}
          {header.customer && (
            <CreditPanel customer={header.customer} outstanding={outstanding} due={payment.creditDue} className="md:col-span-3" />
          )}
          <SelectField
            label="Salesman"
            placeholder="— None —"
            hint="Credits this sale for commission"
            value={header.salesmanId}
            options={(salesmanList.data ?? []).map((s) => ({
              value: s.id,
              label: s.commission_pct ? `${s.name} · ${s.commission_pct}%` : s.name,
            }))}
            onChange={(e) => patchHeader({ salesmanId: e.target.value })}
          />
          <PartyPicker
            kind="doctor"
            id="f-doctor"
            label="Doctor"
            placeholder="— None —"
            hint="Required for Schedule H/H1"
            value={header.doctor}
            onChange={(doctor) => patchHeader({ doctor })}
          />
          <TextField label="Prescription no." placeholder="Rx number" value={header.prescriptionNo} onChange={(e) => patchHeader({ prescriptionNo: e.target.value })} />
          <TextField label="Prescription date" type="date" value={header.prescriptionDate} onChange={(e) => patchHeader({ prescriptionDate: e.target.value })} />
          <TextField label="Patient name" placeholder="As on prescription" value={header.patientName} onChange={(e) => patchHeader({ patientName: e.target.value })} />
          <TextField label="Patient address" placeholder="Optional" value={header.patientAddress} onChange={(e) => patchHeader({ patientAddress: e.target.value })} />
        </CardBody>
      </Card>

      <Card>
        <CardHeader
          title="Lines"
          subtitle={interState ? "Inter-state — IGST" : "Intra-state — CGST + SGST"}
          trailing={
            <Button variant="secondary" size="sm" onClick={() => setLines([...linesRef.current, newLine()])}>
              + Add line
            </Button>
          }
        />
        <CardBody className="flex flex-col gap-3">
          <ScanBox
            onScan={scanIntoBill}
            status={scanStatus}
            summary={`${itemCount} ${itemCount === 1 ? "item" : "items"} · ${qtyCount} qty`}
          />
          <div className="overflow-x-auto">
            <table className="w-full text-sm">
              <thead>
                <tr className="border-b border-slate-200 text-left text-xs text-slate-600 uppercase">
                  <th className="w-8 py-2 pr-2">#</th>
                  <th className="min-w-48 py-2 pr-2">Product</th>
                  <th className="min-w-72 py-2 pr-2">Batch (FEFO)</th>
                  <th className="w-20 py-2 pr-2">Qty</th>
                  <th className="w-20 py-2 pr-2 text-right">MRP</th>
                  <th className="w-24 py-2 pr-2">Rate</th>
                  <th className="w-20 py-2 pr-2">Disc %</th>
                  <th className="w-20 py-2 pr-2">GST %</th>
                  <th className="w-24 py-2 pr-2 text-right">Total</th>
                  <th className="w-8 py-2" />
                </tr>
              </thead>
              <tbody>
                {lines.map((line, i) => (
                  <LineRow
                    key={line.uid}
                    index={i}
                    line={line}
                    total={showMoney(amounts[i].line_total)}
                    onPick={(p) => void pickProduct(line.uid, p)}
                    onChange={(change) => updateLine(line.uid, (l) => ({ ...l, ...change }))}
                    onRemove={() => {
                      const rest = linesRef.current.filter((l) => l.uid !== line.uid);
                      setLines(rest.length ? rest : [newLine()]);
                    }}
                    onNoStock={() => void navigate("/purchase/new")}
                  />
                ))}
              </tbody>
            </table>
          </div>
        </CardBody>
      </Card>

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
              onChange={(e) => patchHeader({ paymentMode: e.target.value, receivedEdited: false })}
            />
            <TextField
              label="Received"
              inputMode="decimal"
              value={header.receivedText}
              disabled={isCreditMode(header.paymentMode)}
              hint={header.paymentMode === "COD" ? "Collected on delivery — separate Receipt voucher" : undefined}
              onChange={(e) => patchHeader({ receivedText: e.target.value, receivedEdited: true })}
            />
            {mode.ref && (
              <TextField label="Reference" placeholder="Card / UPI ref" value={header.paymentRef} onChange={(e) => patchHeader({ paymentRef: e.target.value })} />
            )}
            <dl className="grid grid-cols-2 gap-y-1 text-sm">
              <dt className="text-slate-600">Change</dt>
              <dd className="text-right font-mono" data-testid="change">
                {showMoney(payment.change.gt(0) ? payment.change : 0)}
              </dd>
              <dt className="text-slate-600">Credit due</dt>
              <dd className="text-right font-mono" data-testid="credit-due">
                {showMoney(payment.creditDue.gt(0) ? payment.creditDue : 0)}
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
            <TextField label="Notes" placeholder="Optional" value={header.notes} onChange={(e) => patchHeader({ notes: e.target.value })} />
            <Button type="submit" size="lg" data-save="bill" disabled={saving}>
              {saving ? "Saving…" : "Save & post bill"}
            </Button>
          </CardBody>
        </Card>
      </div>
    </form>
  );
}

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

const cellInput =
  "h-8 w-full min-w-0 rounded-md border border-slate-300 bg-white px-2 text-sm focus:border-blue-500 focus:ring-2 focus:ring-blue-500/30 focus:outline-none";

function LineRow({
  index,
  line,
  total,
  onPick,
  onChange,
  onRemove,
  onNoStock,
}: {
  index: number;
  line: BillDraftLine;
  total: string;
  onPick: (p: Product) => void;
  onChange: (change: Partial<BillDraftLine>) => void;
  onRemove: () => void;
  onNoStock: () => void;
}) {
  const n = index + 1;
  const batch = line.batches.find((b) => b.batch_id === line.batch_id) ?? null;
  const chip = batch ? expiryChip(batch.days_to_expiry) : null;
  const qty = readPackQty(line.pack_qty);
  const qtyError = line.product !== null && !qty.ok ? qty.message : null;
  const listed = line.batches.filter((b) => b.stock_base > 0 || b.batch_id === line.batch_id);
  const p = line.product;
  return (
    <tr className="border-b border-slate-100 align-top" data-testid={`line-${n}`}>
      <td className="py-2 pr-2 font-mono text-xs text-slate-600">{n}</td>
      <td className="py-2 pr-2">
        <ProductPicker aria-label={`Product, line ${n}`} value={p ? { id: p.id, name: p.name } : null} onlyWithStock onSelect={onPick} />
        {p && (p.rack_code || p.schedule === "H" || p.schedule === "H1") && (
          <div className="mt-1 flex gap-1">
            {p.rack_code && (
              <span title={p.rack_label ? `Rack: ${p.rack_label}` : "Rack location"}>
                <Badge tone="amber">📍 {p.rack_code}</Badge>
              </span>
            )}
            {(p.schedule === "H" || p.schedule === "H1") && <Badge tone="red">Schedule {p.schedule}</Badge>}
          </div>
        )}
      </td>
      <td className="py-2 pr-2">
        {!p ? (
          <span className="text-xs text-slate-500">Pick a product</span>
        ) : !line.batchesLoaded ? (
          <span className="text-xs text-slate-500">Loading…</span>
        ) : line.batches.length === 0 ? (
          <button
            type="button"
            className="text-xs font-medium text-amber-800 hover:underline"
            title="No stock for this product yet — click to record a GRN"
            onClick={onNoStock}
          >
            ⚠ No stock — record GRN
          </button>
        ) : (
          <>
            <select
              aria-label={`Batch, line ${n}`}
              className={cellInput}
              value={line.batch_id}
              onChange={(e) => {
                const b = line.batches.find((x) => x.batch_id === e.target.value);
                onChange({
                  batch_id: e.target.value,
                  ...(b?.mrp ? { pack_rate: b.mrp } : {}),
                  ...(b?.gst_rate ? { gst_rate: b.gst_rate } : {}),
                });
              }}
            >
              {line.batch_id === "" && <option value="">— Pick batch —</option>}
              {listed.map((b) => (
                <option key={b.batch_id} value={b.batch_id}>
                  {b.batch_no} · exp {b.expiry_date ?? "—"} · stock {b.stock_base}
                  {isExpired(b) ? " · EXPIRED" : ""}
                </option>
              ))}
            </select>
            {chip && (
              <span
                className={cn(
                  "mt-1 inline-block rounded px-1.5 text-[11px] font-semibold",
                  chip.tone === "red" ? "bg-red-100 text-red-800" : "bg-amber-100 text-amber-900",
                )}
              >
                {chip.text}
              </span>
            )}
          </>
        )}
      </td>
      <td className="py-2 pr-2">
        <input
          aria-label={`Qty, line ${n}`}
          inputMode="numeric"
          aria-invalid={qtyError ? true : undefined}
          className={cn(cellInput, "text-right font-mono", qtyError && "border-red-500")}
          value={line.pack_qty}
          onChange={(e) => onChange({ pack_qty: e.target.value })}
        />
        {qtyError && <p className="mt-1 text-[11px] text-red-700">{qtyError}</p>}
      </td>
      <td className="py-2 pr-2 text-right font-mono text-slate-700">{batch?.mrp ?? "—"}</td>
      <td className="py-2 pr-2">
        <input
          aria-label={`Rate, line ${n}`}
          inputMode="decimal"
          className={cn(cellInput, "text-right font-mono")}
          placeholder={batch?.mrp ?? ""}
          value={line.pack_rate}
          onChange={(e) => onChange({ pack_rate: e.target.value })}
        />
      </td>
      <td className="py-2 pr-2">
        <input
          aria-label={`Disc %, line ${n}`}
          inputMode="decimal"
          className={cn(cellInput, "text-right font-mono")}
          value={line.discount_pct}
          onChange={(e) => onChange({ discount_pct: e.target.value })}
        />
      </td>
      <td className="py-2 pr-2">
        <input
          aria-label={`GST %, line ${n}`}
          inputMode="decimal"
          className={cn(cellInput, "text-right font-mono")}
          placeholder={batch?.gst_rate ?? p?.gst_rate ?? ""}
          value={line.gst_rate}
          onChange={(e) => onChange({ gst_rate: e.target.value })}
        />
      </td>
      <td className="py-2 pr-2 text-right font-mono font-semibold" data-testid={`line-total-${n}`}>
        {total}
      </td>
      <td className="py-2">
        <button
          type="button"
          aria-label="Remove line"
          className="rounded px-1.5 text-slate-500 hover:bg-red-50 hover:text-red-700"
          onClick={onRemove}
        >
          ×
        </button>
      </td>
    </tr>
  );
}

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
  const ledgerAvailable = useCommandAvailable("report_customer_ledger", "query");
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
        title={ledgerAvailable === false ? NOT_AVAILABLE_HINT : "Open this customer's full ledger"}
        disabled={ledgerAvailable !== true}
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
