import { useRef, useState } from "react";
import { useNavigate } from "react-router";
import { useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import type Decimal from "decimal.js";
import { bills, estimates, ledgers } from "../../../api/client";
import { families, invalidate } from "../../../api/keys";
import type { Customer, PostedBill } from "../../../api/types";
import { isUnreachable, NOT_RUNNING, notice, noticeOptions, type AppError } from "../../../lib/bridge";
import { readDecimal } from "../../../lib/decimal";
import { showRupees } from "../../../lib/money";
import { askConfirmation } from "../../../lib/platform";
import { billInput, saveProblem, type BillDraftLine, type BillHeader, type BillLinks } from "../billDraft";
import { settlePayment, showAmount } from "../billMath";
import { carryScan, catchScans, releaseScans, showCarriedNotice, takeCarriedScans } from "./carriedScans";

export const ledgerKey = (customerId: string) => ["ledger", "customer", customerId, "outstanding"] as const;
export const readLedger = (customerId: string) =>
  ledgers.customerLedger({ party_id: customerId, from_date: null, to_date: null });

export const SCAN_WHILE_SAVING = "Saving the bill — this item goes on the next bill";
const BILL_KEPT = `${NOT_RUNNING}; this bill is kept`;

const showMoney = (v: Decimal.Value) => showRupees(showAmount(v));

/** A failed save's notification: a stopped program keeps the bill on screen and in storage. */
function saveFailed(e: unknown, amendedNo: string | null) {
  if (isUnreachable(e)) {
    toast.error(BILL_KEPT);
    return;
  }
  const [title, description] = notice(e as AppError);
  const unchanged = amendedNo ? `Bill ${amendedNo} is unchanged.` : "";
  const text = [description, unchanged].filter(Boolean).join(" ");
  toast.error(title, { ...(text ? { description: text } : {}), ...noticeOptions(e as AppError) });
}

/**
 * "Save & post bill": the checks on the page, the credit question, the
 * backend's `create_bill`, and, once it is posted, the hand-over to the
 * screen (`onSaved`), which ends the bill before anything else can reach
 * it. One save runs at a time; a scan that arrives meanwhile is kept for
 * the next bill (`scanRefusal`), or given back to this one (`onScansBack`)
 * when the save fails, and nothing reaches the bill after it is saved.
 */
export function useSaveBill({
  linesRef,
  header,
  links,
  grandText,
  creditDue,
  onSaved,
  onScansBack,
  onScanCarried,
}: {
  linesRef: { current: BillDraftLine[] };
  header: BillHeader;
  links: BillLinks;
  grandText: string;
  creditDue: Decimal;
  onSaved: (bill: PostedBill) => void;
  onScansBack: (codes: string[]) => void;
  /** A code that came while saving went to the next bill (the screen says so). */
  onScanCarried: (code: string) => void;
}) {
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);
  const saved = useRef(false);

  const scanRefusal = (code: string): string | null => {
    if (!saved.current && !savingRef.current) return null;
    carryScan(code);
    return saved.current ? "" : SCAN_WHILE_SAVING;
  };

  const creditQuestion = async (customer: Customer, due: Decimal): Promise<boolean> => {
    const limit = readDecimal(customer.credit_limit);
    if (!limit.gt(0) || !due.gt(0)) return true;
    let known: Decimal | null = null;
    try {
      const statement = await queryClient.fetchQuery({ queryKey: ledgerKey(customer.id), queryFn: () => readLedger(customer.id) });
      known = readDecimal(statement.closing_balance);
    } catch {
      known = null;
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
    if (savingRef.current || saved.current) return;
    const current = linesRef.current;
    const problem = saveProblem(current, header, grandText);
    if (problem) {
      toast.error(problem.title, problem.description ? { description: problem.description } : undefined);
      return;
    }
    savingRef.current = true;
    setSaving(true);
    try {
      if (header.customer && !(await creditQuestion(header.customer, creditDue))) return;
      const amend = links.amend;
      let bill: PostedBill;
      // From here until the next bill opens the scanner's keys are caught,
      // so that no code is lost or cut in two while the screens change.
      catchScans((code) => {
        carryScan(code);
        onScanCarried(code);
      }, ["/sales/new"]);
      try {
        // An amendment is one call: the old bill is cancelled with this one's posting, or stays as it was.
        bill = await bills.create(billInput(current, header, amend?.billId ?? null), { silent: true });
      } catch (e) {
        saveFailed(e, amend?.billNo ?? null);
        return;
      }
      // From here on the bill is posted: nothing more may reach it.
      saved.current = true;
      catchScans(
        (code) => {
          carryScan(code);
          showCarriedNotice();
        },
        ["/sales/new", `/sales/${bill.id}`],
      );
      onSaved(bill);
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
      // Scans that came during the save wait for the next bill (F1).
      showCarriedNotice();
    } finally {
      savingRef.current = false;
      setSaving(false);
      if (!saved.current) {
        // Not saved: what was scanned meanwhile belongs to this bill after all.
        releaseScans((code) => onScansBack([code]));
        const back = takeCarriedScans();
        if (back.length > 0) onScansBack(back);
      }
    }
  };

  return { save, saving, scanRefusal };
}
