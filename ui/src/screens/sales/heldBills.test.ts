// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import {
  billDroppedByNextHold,
  HELD_BILLS_KEY,
  holdBill,
  itemsLabel,
  readHeldBills,
  removeHeldBill,
  type HeldBillPayload,
} from "./heldBills";

const payload = (notes: string) => ({ notes, lines: [] }) as unknown as HeldBillPayload;

beforeEach(() => localStorage.clear());

describe("held bills in local storage", () => {
  it("keeps the ten newest, newest first, and names the one the next hold pushes out", () => {
    for (let i = 1; i <= 10; i++) expect(holdBill(`bill ${i}`, payload(String(i))).ok).toBe(true);
    expect(billDroppedByNextHold()?.label).toBe("bill 1");
    holdBill("bill 11", payload("11"));
    const labels = readHeldBills().map((b) => b.label);
    expect(labels).toEqual(["bill 11", "bill 10", "bill 9", "bill 8", "bill 7", "bill 6", "bill 5", "bill 4", "bill 3", "bill 2"]);
    removeHeldBill(readHeldBills()[3].id);
    expect(readHeldBills().map((b) => b.label)).not.toContain("bill 8");
  });

  it("starts from storage, not the screen's list: a bill held in another window stays", () => {
    holdBill("here", payload("a"));
    const other = [...readHeldBills()];
    other.unshift({ id: "w2", saved_at: new Date().toISOString(), label: "other window", payload: payload("b") });
    localStorage.setItem(HELD_BILLS_KEY, JSON.stringify(other));
    holdBill("here again", payload("c"));
    expect(readHeldBills().map((b) => b.label)).toEqual(["here again", "other window", "here"]);
  });

  it.each(["not json", "{}", "42"])("unreadable storage %j reads as empty and the next hold replaces it", (text) => {
    localStorage.setItem(HELD_BILLS_KEY, text);
    expect(readHeldBills()).toEqual([]);
    holdBill("fresh", payload("x"));
    expect(readHeldBills().map((b) => b.label)).toEqual(["fresh"]);
  });

  it("a write that storage refuses is reported and leaves storage as it was", () => {
    holdBill("kept", payload("k"));
    const before = localStorage.getItem(HELD_BILLS_KEY);
    // Larger than the storage quota: the browser refuses the write.
    const result = holdBill("too big", payload("x".repeat(6 * 1024 * 1024)));
    expect(result.ok).toBe(false);
    expect(result.list.map((b) => b.label)).toEqual(["kept"]);
    expect(localStorage.getItem(HELD_BILLS_KEY)).toBe(before);
  });

  it.each([
    [1, "120", "1 item · ₹120"],
    [2, "240", "2 items · ₹240"],
  ])("a bill without a name is labelled by its count and total", (n, total, label) => {
    expect(itemsLabel(n, total)).toBe(label);
  });
});
