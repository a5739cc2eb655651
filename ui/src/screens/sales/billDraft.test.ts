import { describe, expect, it } from "vitest";
import type { BatchForProduct, Customer, Product } from "../../api/types";
import {
  billInput,
  defaultBatch,
  dropKeptDraft,
  emptyHeader,
  expiryChip,
  fieldRefusal,
  headerFromPayload,
  heldPayload,
  keepDraft,
  KEPT_DRAFT_KEY,
  newLine,
  readKeptDraft,
  saveProblem,
  shownHeader,
  stockInPacks,
  type BillDraftLine,
  type BillHeader,
  type LineField,
} from "./billDraft";

const batch = (id: string, stock: number, days: number | null): BatchForProduct => ({
  batch_id: id,
  batch_no: id.toUpperCase(),
  expiry_date: null,
  mrp: "50",
  gst_rate: "12",
  stock_base: stock,
  stock_packs: stock,
  stock_loose: 0,
  days_to_expiry: days,
});

const product = { id: "p1", name: "Dolo 650", gst_rate: "12", conv_pack_to_base: 1 } as Product;
const line = (over: Partial<BillDraftLine> = {}): BillDraftLine => ({
  ...newLine(),
  product,
  batches: [batch("b1", 10, 200)],
  batchesLoaded: true,
  batch_id: "b1",
  ...over,
});
const header = (over: Partial<BillHeader> = {}): BillHeader => ({ ...emptyHeader(), receivedText: "56", ...over });
const customer = { id: "c1", name: "Latha" } as Customer;

describe("defaultBatch", () => {
  it.each([
    ["the first unexpired batch with stock, not an earlier expired one", [batch("old", 5, -3), batch("empty", 0, 10), batch("new", 5, 40)], "new", null],
    ["a batch without an expiry date counts as unexpired", [batch("old", 5, -3), batch("nodate", 5, null)], "nodate", null],
    ["only expired stock: none chosen, and says so", [batch("old", 5, -3), batch("empty", 0, 10)], null, "expired"],
    ["no stock at all: the first batch, out of stock", [batch("a", 0, 10), batch("b", 0, 20)], "a", "empty"],
    ["no batches", [], null, "none"],
  ])("%s", (_name, batches, id, warning) => {
    const d = defaultBatch(batches);
    expect(d.batch?.batch_id ?? null).toBe(id);
    expect(d.warning).toBe(warning);
  });
});

describe("saveProblem", () => {
  it.each([
    ["no product at all", [newLine()], header(), "Add at least one complete line"],
    ["quantity 2.7 is refused in words", [line({ pack_qty: "2.7" }), line()], header(), "Dolo 650 is incomplete|Quantity must be a whole number of packs."],
    ["quantity 0 is refused", [line({ pack_qty: "0" }), line()], header(), "Dolo 650 is incomplete|Quantity must be at least 1."],
    ["a line without a batch", [line(), line({ batch_id: "" })], header(), "Dolo 650 is incomplete|Pick a batch for this line — if the dropdown is empty the product is out of stock."],
    ["credit without a customer", [line()], header({ paymentMode: "CREDIT", receivedText: "0" }), "Credit sale requires a registered customer"],
    ["COD without a customer", [line()], header({ paymentMode: "COD", receivedText: "0" }), "COD sale requires a registered customer"],
    ["an underpaid walk-in", [line()], header({ receivedText: "50" }), "Partial payment requires a registered customer"],
    ["an underpaid registered customer passes", [line()], header({ receivedText: "50", customer }), null],
    ["a paid walk-in passes, lines without a product left out", [line(), newLine()], header(), null],
  ])("%s", (_name, lines, h, expected) => {
    const p = saveProblem(lines, h, "56");
    expect(p ? [p.title, p.description].filter(Boolean).join("|") : null).toBe(expected);
  });
});

it("billInput sends whole quantities and the texts as typed, blanks as null", () => {
  const input = billInput(
    [line({ pack_qty: " 3 ", pack_rate: "10.125", discount_pct: "" }), newLine()],
    header({ walkInName: "  Latha ", walkInPhone: " ", paymentMode: "UPI", receivedText: "", paymentRef: " U-1 " }),
  );
  expect(input).toMatchObject({
    customer_id: null,
    customer_name: "Latha",
    customer_phone: null,
    payment_mode: "UPI",
    payment_received: "0",
    payment_ref: "U-1",
    lines: [{ product_id: "p1", batch_id: "b1", pack_qty: 3, pack_rate: "10.125", discount_pct: null, gst_rate: null }],
  });
});

it.each([
  [120, null],
  [90, "90d to exp.|amber"],
  [30, "30d to exp.|red"],
  [-1, "EXPIRED|red"],
  [null, null],
])("expiry chip at %s days", (days, chip) => {
  const c = expiryChip(days);
  expect(c ? `${c.text}|${c.tone}` : null).toBe(chip);
});

describe("a line's fields refuse what they cannot take, naming the field", () => {
  it.each<[LineField, string, string | null]>([
    ["pack_qty", "12", null],
    ["pack_qty", "", null],
    ["pack_qty", "abc", "Qty must be a whole number of packs"],
    ["pack_qty", "2e3", "Qty must be a whole number of packs"],
    ["pack_qty", "2.5", "Qty must be a whole number of packs"],
    ["pack_qty", "-1", "Qty must be a whole number of packs"],
    ["pack_rate", "56.50", null],
    ["pack_rate", ".5", null],
    ["pack_rate", "-56", "Rate cannot be negative"],
    ["pack_rate", "1e3", "Rate must be a number"],
    ["pack_rate", "5,000", "Rate must be a number"],
    ["discount_pct", "7.5", null],
    ["discount_pct", "150", "Disc % cannot be over 100"],
    ["gst_rate", "150", "GST % cannot be over 100"],
    ["gst_rate", "-5", "GST % cannot be negative"],
  ])("%s %j → %s", (field, text, want) => expect(fieldRefusal(field, text)).toBe(want));
});

describe("stockInPacks", () => {
  const strip = { pack_unit: "strip", base_unit: "tab", conv_pack_to_base: 10 };
  it.each([
    [{ stock_base: 600, stock_packs: 60, stock_loose: 0 }, strip, "60 strips"],
    [{ stock_base: 605, stock_packs: 60, stock_loose: 5 }, strip, "60 strips + 5 tabs"],
    [{ stock_base: 11, stock_packs: 1, stock_loose: 1 }, strip, "1 strip + 1 tab"],
    [{ stock_base: 7, stock_packs: 7, stock_loose: 0 }, { pack_unit: "bottle", base_unit: "bottle", conv_pack_to_base: 1 }, "7 bottles"],
    [{ stock_base: 7, stock_packs: 7, stock_loose: 0 }, null, "7 units"],
  ])("%o of %o → %s", (b, p, want) => expect(stockInPacks(b, p)).toBe(want));
});

describe("the kept draft", () => {
  const memory = (): Storage => {
    const data = new Map<string, string>();
    return {
      getItem: (k) => data.get(k) ?? null,
      setItem: (k, v) => void data.set(k, v),
      removeItem: (k) => void data.delete(k),
      clear: () => data.clear(),
      key: () => null,
      get length() {
        return data.size;
      },
    };
  };
  const links = { estimateId: null, amend: { billId: "b9", billNo: "INV/9" } };

  it("comes back as kept, dated today when it was dated the day it was kept, and goes when dropped", () => {
    const s = memory();
    const payload = heldPayload([line({ pack_qty: "3" }), newLine()], header({ billDate: "2026-12-12", walkInName: "Ravi" }), links);
    keepDraft(payload, s, "2026-12-12");
    const back = readKeptDraft(s, "2026-12-13")!;
    expect(back.billDate).toBe("2026-12-13");
    expect(back.walkInName).toBe("Ravi");
    expect(back.amendBillId).toBe("b9");
    expect(back.lines.map((l) => [l.product?.id ?? null, l.pack_qty])).toEqual([["p1", "3"], [null, "1"]]);
    keepDraft({ ...payload, billDate: "2026-12-01" }, s, "2026-12-12");
    expect(readKeptDraft(s, "2026-12-13")!.billDate).toBe("2026-12-01");
    dropKeptDraft(s);
    expect(readKeptDraft(s)).toBeNull();
  });

  it.each([["not json"], ["[]"], ['{"payload":{"lines":[{"product":null}]}}'], ['{"payload":null}']])(
    "reads %j as no draft",
    (text) => {
      const s = memory();
      s.setItem(KEPT_DRAFT_KEY, text);
      expect(readKeptDraft(s)).toBeNull();
    },
  );
});

describe("Received of a bill brought back", () => {
  const NO_LINKS = { estimateId: null, amend: null };
  const azithral = line({ pack_rate: "119.64", gst_rate: "12" }); // 134 with GST
  const limcee = line({ uid: "l2", product: { ...product, id: "p2", name: "Limcee" }, pack_rate: "26.79", gst_rate: "12" }); // 30
  /** Kept as the screen keeps it (the header as shown), brought back, one more line added: what is saved. */
  const reloadThenAdd = (typed: BillHeader) => {
    const kept = heldPayload([azithral], shownHeader(typed, "134"), NO_LINKS);
    const back = headerFromPayload(JSON.parse(JSON.stringify(kept)), { customer: null, doctor: null }, "");
    return shownHeader(back, "164");
  };

  it("follows the total again unless it was typed, and the walk-in's bill then saves", () => {
    const followed = reloadThenAdd(emptyHeader());
    expect(followed.receivedText).toBe("164");
    expect(saveProblem([azithral, limcee], followed, "164")).toBeNull();
    const typed = reloadThenAdd({ ...emptyHeader(), receivedText: "500", receivedEdited: true });
    expect([typed.receivedText, typed.receivedEdited]).toEqual(["500", true]);
  });

  it.each([
    ["the record's own total", "CASH", "134", false],
    ["empty", "CASH", "", false],
    ["0 on a credit bill", "CREDIT", "0", false],
    ["another amount", "CASH", "100", true],
    ["the total of another bill", "UPI", "164", true],
  ])("a record that does not say whether it was typed: %s counts as typed: %s", (_name, paymentMode, raw, typed) => {
    const old = { ...heldPayload([azithral], header({ paymentMode }), NO_LINKS), paymentReceivedRaw: raw };
    delete old.paymentReceivedTyped;
    expect(headerFromPayload(old, { customer: null, doctor: null }, "").receivedEdited).toBe(typed);
  });
});

describe("billInput of an amendment", () => {
  it("names the bill it replaces, and only then", () => {
    expect(billInput([line()], header(), "b9").replaces_bill_id).toBe("b9");
    expect("replaces_bill_id" in billInput([line()], header())).toBe(false);
  });
});
