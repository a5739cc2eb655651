// @vitest-environment jsdom
import { beforeEach, expect, it } from "vitest";
import { takeBillPrefill, writeBillPrefill } from "./prefill";

beforeEach(() => sessionStorage.clear());

it("hands the record over once: the address carries its key and reading removes it", () => {
  const address = writeBillPrefill({ amend_bill_id: "b1", amend_bill_no: "INV/1", lines: [{ product_id: "p1", pack_qty: "2" }] });
  const key = new URL(address, "http://x").searchParams.get("estimate")!;
  expect(address.startsWith("/sales/new?estimate=")).toBe(true);
  const read = takeBillPrefill(key);
  expect(read).toMatchObject({ kind: "ok", prefill: { amend_bill_id: "b1", lines: [{ product_id: "p1", pack_qty: "2" }] } });
  expect(takeBillPrefill(key)).toEqual({ kind: "none" });
});

it.each([
  ["{not json", { kind: "unreadable" }],
  ["[1,2]", { kind: "unreadable" }],
  ['{"lines":[{"pack_qty":"1"},{"product_id":"p2"}]}', { kind: "ok", prefill: { lines: [{ product_id: "p2" }] } }],
])("the stored text %j reads as %j", (text, expected) => {
  sessionStorage.setItem("tamro.estimate-prefill.5", text);
  expect(takeBillPrefill("tamro.estimate-prefill.5")).toEqual(expected);
  expect(sessionStorage.getItem("tamro.estimate-prefill.5")).toBeNull();
});

it("ignores keys that are not a prefill's", () => {
  sessionStorage.setItem("tamro.serve-token", "secret");
  expect(takeBillPrefill("tamro.serve-token")).toEqual({ kind: "none" });
  expect(sessionStorage.getItem("tamro.serve-token")).toBe("secret");
});
