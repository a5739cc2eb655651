import { useCallback } from "react";
import { toast } from "sonner";
import { customers, doctors } from "../../../api/client";
import type { HeldBillPayload } from "../heldBills";
import { askConfirmation } from "../../../lib/platform";
import {
  hasProductLine,
  headerFromPayload,
  heldPayload,
  linesFromPayload,
  linksFromPayload,
  type BillDraftLine,
  type BillHeader,
  type BillLinks,
} from "../billDraft";
import { billDroppedByNextHold, dropOldestQuestion, HOLD_REFUSED, itemsLabel, useHeldBills, type HeldBill } from "../heldBills";
import type { useBillLines } from "./useBillLines";

type Lines = ReturnType<typeof useBillLines>;

/**
 * Putting the bill aside and taking one back: "Hold bill" keeps the bill
 * on this computer and frees the screen; resuming, or reopening the screen
 * over a kept draft, brings a record back (`restore`).
 */
export function useHoldResume({
  lines,
  header,
  links,
  grandText,
  setHeader,
  setLinks,
  clearBill,
}: {
  lines: Lines;
  header: BillHeader;
  links: BillLinks;
  grandText: string;
  setHeader: (h: BillHeader | ((h: BillHeader) => BillHeader)) => void;
  setLinks: (l: BillLinks) => void;
  clearBill: () => void;
}) {
  const heldStore = useHeldBills();
  const { forThisBill, linesRef, reloadBatches, startNewBill } = lines;

  /** Puts a held or kept record on screen: the lines at once, the customer and doctor and the batches as they arrive. */
  const restore = useCallback(
    async (p: HeldBillPayload, restored: BillDraftLine[] = linesFromPayload(p)) => {
      if (restored !== linesRef.current) startNewBill(restored);
      setLinks(linksFromPayload(p));
      setHeader((h) => headerFromPayload(p, { customer: null, doctor: null }, h.salesmanId));
      const mine = forThisBill();
      const [customer, doctor] = await Promise.all([
        p.customerId ? customers.get(p.customerId).catch(() => null) : null,
        p.doctorId ? doctors.get(p.doctorId).catch(() => null) : null,
      ]);
      if (!mine.live()) return;
      setHeader((h) => ({ ...h, customer, doctor }));
      await reloadBatches(restored);
    },
    [forThisBill, linesRef, reloadBatches, setHeader, setLinks, startNewBill],
  );

  const hold = async () => {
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
    clearBill();
    toast.success("Bill held — counter is free for next customer");
  };

  const resume = async (held: HeldBill) => {
    if (linesRef.current.some(hasProductLine) && !(await askConfirmation("Discard the current bill and resume the held one?")))
      return;
    heldStore.remove(held.id);
    toast.success(`Resumed: ${held.label}`);
    await restore(held.payload);
  };

  return { held: heldStore.held, hold, resume, restore };
}
