import { useEffect, useRef } from "react";
import { toast } from "sonner";
import { customers, doctors, products } from "../../../api/client";
import { newLine, receivedWasTyped, type BillHeader, type BillLinks } from "../billDraft";
import { PREFILL_UNREADABLE, takeBillPrefill } from "../prefill";
import type { useBillLines } from "./useBillLines";

/**
 * Billing opened from an estimate or from a bill being amended: the record
 * left under `?estimate=` is taken once and put on screen, its products
 * fetched one line after the other.
 */
export function useBillPrefill({
  prefillKey,
  lines,
  setHeader,
  setLinks,
}: {
  prefillKey: string | null;
  lines: ReturnType<typeof useBillLines>;
  setHeader: (f: (h: BillHeader) => BillHeader) => void;
  setLinks: (l: BillLinks) => void;
}) {
  const taken = useRef(false);
  const { forThisBill, pickProduct, startNewBill } = lines;
  useEffect(() => {
    if (!prefillKey || taken.current) return;
    taken.current = true;
    const read = takeBillPrefill(prefillKey);
    if (read.kind === "none") return;
    if (read.kind === "unreadable") {
      toast.error(PREFILL_UNREADABLE);
      return;
    }
    const p = read.prefill;
    const prefilled = p.lines.map((pl) => ({
      line: { ...newLine(), pack_qty: pl.pack_qty || "1", pack_rate: pl.pack_rate ?? "", discount_pct: pl.discount_pct ?? "", gst_rate: pl.gst_rate ?? "" },
      productId: pl.product_id,
    }));
    if (prefilled.length > 0) startNewBill(prefilled.map((x) => x.line));
    setLinks({
      estimateId: p.estimate_id || null,
      amend: p.amend_bill_id ? { billId: p.amend_bill_id, billNo: p.amend_bill_no ?? "" } : null,
    });
    const mine = forThisBill();
    void (async () => {
      const customer = p.customer_id ? await customers.get(p.customer_id).catch(() => null) : null;
      const doctor = p.doctor_id ? await doctors.get(p.doctor_id).catch(() => null) : null;
      if (!mine.live()) return;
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
        // The amount the amended bill was paid in full follows the total again;
        // any other amount stands as typed.
        if (received !== undefined) {
          const typed = receivedWasTyped({ paymentMode: next.paymentMode, paymentReceivedRaw: received, lines: prefilled.map((x) => x.line) });
          Object.assign(next, { receivedText: received, receivedEdited: typed });
        }
        return next;
      });
      if (prefilled.length === 0) return;
      for (const { line, productId } of prefilled) {
        const product = await products.get(productId).catch(() => null);
        if (!product || !mine.live()) continue;
        await pickProduct(line.uid, product);
        mine.update(line.uid, (l) => ({
          ...l,
          pack_rate: line.pack_rate !== "" ? line.pack_rate : l.pack_rate,
          discount_pct: line.discount_pct !== "" ? line.discount_pct : l.discount_pct,
        }));
      }
      if (mine.live()) toast.success("Estimate loaded — pick batches and complete the bill");
    })();
  }, [prefillKey, forThisBill, pickProduct, setHeader, setLinks, startNewBill]);
}
