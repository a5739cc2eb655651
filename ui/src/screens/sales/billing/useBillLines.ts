import { useCallback, useRef, useState } from "react";
import { toast } from "sonner";
import { bills, products, schemes } from "../../../api/client";
import type { BatchForProduct, Product } from "../../../api/types";
import { readDecimal } from "../../../lib/decimal";
import type { ScanStatus } from "../../../scan/ScanBox";
import { defaultBatch, newLine, stockWarning, type BillDraftLine } from "../billDraft";
import { wholePart } from "../billMath";

/**
 * The lines of the bill in progress and everything that fills them: the
 * product picker, scans and batch fetches. Lines change through a reference
 * that holds the latest lines before the screen redraws, so a fetch that
 * finishes late changes the current lines, not a copy.
 *
 * Every change that finishes after a wait belongs to the bill it started
 * on: `startNewBill` moves on to a new bill, and whatever was still under
 * way for the old one (a batch fetch, a scan) is dropped when it arrives.
 * While `scansRefused` (given the code) gives a reason, the scan does not
 * reach this bill and the status says why; an empty reason says nothing
 * (the bill on screen is already saved).
 */
export function useBillLines(initial: () => BillDraftLine[], scansRefused: (code: string) => string | null) {
  const [lines, setLinesState] = useState<BillDraftLine[]>(initial);
  const linesRef = useRef(lines);
  const [scanStatus, setScanStatusState] = useState<ScanStatus | null>(null);
  const bill = useRef(0);

  const setLines = useCallback((next: BillDraftLine[]) => {
    linesRef.current = next;
    setLinesState(next);
  }, []);

  /** Setters bound to the bill on screen now: after `startNewBill` they do nothing. */
  const forThisBill = useCallback(() => {
    const mine = bill.current;
    const live = () => bill.current === mine;
    return {
      live,
      update: (uid: string, change: (l: BillDraftLine) => BillDraftLine) => {
        if (live()) setLines(linesRef.current.map((l) => (l.uid === uid ? change(l) : l)));
      },
      set: (next: BillDraftLine[]) => {
        if (live()) setLines(next);
      },
      status: (s: ScanStatus | null) => {
        if (live()) setScanStatusState(s);
      },
    };
  }, [setLines]);

  const updateLine = useCallback(
    (uid: string, change: (l: BillDraftLine) => BillDraftLine) => forThisBill().update(uid, change),
    [forThisBill],
  );

  /** Ends the bill on screen: the lines become `next` (one empty line), the scan status goes, late results are dropped. */
  const startNewBill = useCallback(
    (next: BillDraftLine[] = [newLine()]) => {
      bill.current += 1;
      setLines(next);
      setScanStatusState(null);
    },
    [setLines],
  );

  const addLine = useCallback(() => {
    const line = newLine();
    setLines([...linesRef.current, line]);
    return line;
  }, [setLines]);

  const removeLine = useCallback(
    (uid: string) => {
      const rest = linesRef.current.filter((l) => l.uid !== uid);
      setLines(rest.length ? rest : [newLine()]);
    },
    [setLines],
  );

  const pickProduct = useCallback(
    async (uid: string, product: Product) => {
      const mine = forThisBill();
      mine.update(uid, (l) => ({ ...l, product, batches: [], batchesLoaded: false, batch_id: "", pack_rate: "", gst_rate: "" }));
      // Both asked at once: a scan waits for one round trip, not two.
      const suggestion = schemes.suggestForProduct(product.id, null).then(
        (list) => (list[0] && readDecimal(list[0].discount_pct).gt(0) ? list[0] : null),
        () => null, // no scheme discount then
      );
      let batches: BatchForProduct[];
      try {
        batches = await bills.batchesForProduct(product.id);
      } catch {
        mine.update(uid, (l) => (l.product?.id === product.id ? { ...l, batchesLoaded: true } : l));
        return;
      }
      const scheme = await suggestion;
      if (!mine.live()) return;
      const { batch, warning } = defaultBatch(batches);
      mine.update(uid, (l) =>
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
    [forThisBill],
  );

  /** Fetches the batches of restored lines one after the other, keeping each held batch while it still exists. */
  const reloadBatches = useCallback(
    async (restored: BillDraftLine[]) => {
      const mine = forThisBill();
      for (const l of restored) {
        if (!l.product || !mine.live()) continue;
        try {
          const batches = await bills.batchesForProduct(l.product.id);
          mine.update(l.uid, (x) => ({
            ...x,
            batches,
            batchesLoaded: true,
            batch_id: batches.some((b) => b.batch_id === x.batch_id) ? x.batch_id : (defaultBatch(batches).batch?.batch_id ?? ""),
          }));
        } catch {
          mine.update(l.uid, (x) => ({ ...x, batchesLoaded: true }));
        }
      }
    },
    [forThisBill],
  );

  const scanIntoBill = useCallback(
    async (code: string) => {
      const refused = scansRefused(code);
      if (refused !== null) {
        if (refused) setScanStatusState({ kind: "warn", text: refused, detail: code });
        return;
      }
      const mine = forThisBill();
      try {
        let product = await products.findByBarcode(code);
        product ??= (await products.list({ q: code, limit: 1, only_active: true, only_with_stock: true }))[0] ?? null;
        if (!product) {
          const any = (await products.list({ q: code, limit: 1, only_active: true }))[0];
          mine.status(
            any
              ? { kind: "warn", text: `${any.name} — out of stock`, detail: "Record a GRN first (Purchase → New GRN)" }
              : { kind: "err", text: `No product matches barcode ${code}` },
          );
          return;
        }
        if (!mine.live()) return;
        const found = product;
        const current = linesRef.current;
        const same = current.find((l) => l.product?.id === found.id);
        if (same) {
          const qty = String(wholePart(same.pack_qty) + 1);
          mine.update(same.uid, (l) => ({ ...l, pack_qty: qty }));
          mine.status({ kind: "ok", text: found.name, detail: `qty ${qty}` });
          return;
        }
        const empty = current.find((l) => l.product === null);
        if (empty) {
          await pickProduct(empty.uid, found);
          mine.status({ kind: "ok", text: found.name, detail: "added · qty 1" });
          return;
        }
        const line = newLine();
        mine.set([...current, line]);
        mine.status({ kind: "ok", text: found.name, detail: "added · qty 1" });
        await pickProduct(line.uid, found);
      } catch {
        mine.status({ kind: "err", text: "Scan failed — please try again" });
      }
    },
    [forThisBill, pickProduct, scansRefused],
  );

  return {
    lines,
    linesRef,
    forThisBill,
    updateLine,
    addLine,
    removeLine,
    pickProduct,
    reloadBatches,
    scanIntoBill,
    scanStatus,
    setScanStatus: setScanStatusState,
    startNewBill,
  };
}
