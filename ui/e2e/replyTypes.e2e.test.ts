// The reply check itself: what it finds on small hand-made shapes, and what
// the command client's own types must never hold.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { cachedClientReplyShapes, clientMethodsByCommand, replyProblems, type Shape } from "./replyTypes";

const text: Shape = { kind: "scalar", of: ["string"] };
const count: Shape = { kind: "scalar", of: ["number"] };
const line: Shape = { kind: "object", name: "Line", catchAll: false, keys: { id: { optional: false, shape: { ...text, nullable: true } } } };
const doc: Shape = {
  kind: "object",
  name: "Doc",
  catchAll: false,
  keys: {
    id: { optional: false, shape: text },
    note: { optional: true, shape: { ...text, nullable: true } },
    qty: { optional: true, shape: count },
    paid: { optional: true, shape: { kind: "scalar", of: ["boolean"] } },
    code: { optional: true, shape: { kind: "scalar", of: ["number", "string"] } },
    lines: { optional: false, shape: { kind: "array", of: line } },
  },
};

describe("a reply against its type", () => {
  // [case, shape, reply, problems]
  const cases: [string, Shape, unknown, string[]][] = [
    ["agrees; an optional key may be absent, a nullable one null", doc, { id: "1", note: null, lines: [{ id: null }] }, []],
    ["a union takes each of its kinds", doc, { id: "1", code: 7, lines: [{ id: "a" }, { id: "b" }] }, []],
    ["a key the type lacks", doc, { id: "1", lines: [], extra: 1 }, ['c: the reply holds "extra", which Doc lacks']],
    ["a key the type promises", doc, { id: "1" }, ['c: Doc promises "lines", which the reply lacks']],
    ["inside list elements", doc, { id: "1", lines: [{ id: "a", x: 1 }] }, ['c.lines[]: the reply holds "x", which Line lacks']],
    ["a list that is not one", doc, { id: "1", lines: {} }, ["c.lines: the type is a list, the reply is an object"]],
    ["a number that arrives as text", doc, { id: "1", qty: "12.50", lines: [] }, ['c.qty: the type is number, the reply is a string ("12.50")']],
    ["text that arrives as a number", doc, { id: 12, lines: [] }, ["c.id: the type is string, the reply is a number (12)"]],
    ["a flag that arrives as a number", doc, { id: "1", paid: 1, lines: [] }, ["c.paid: the type is boolean, the reply is a number (1)"]],
    ["null where the type allows none", doc, { id: null, qty: null, lines: [] }, ["c.id: the type does not allow null, the reply is null", "c.qty: the type does not allow null, the reply is null"]],
    ["an object where a plain value is typed", doc, { id: {}, lines: [] }, ["c.id: the type is string, the reply is an object"]],
    ["a plain value where an object is typed", doc, { id: "1", lines: ["a"] }, ['c.lines[]: the type is an object (Line), the reply is a string ("a")']],
    [
      "a catch-all beside named keys",
      { ...doc, catchAll: true },
      { id: "1", lines: [] },
      ["c: Doc has a catch-all index signature beside its keys"],
    ],
    ["a null reply a type allows", { ...doc, nullable: true }, null, []],
    ["a null reply a type does not allow", doc, null, ["c: the type does not allow null, the reply is null"]],
  ];
  it.each(cases)("%s", (_, shape, reply, problems) => expect(replyProblems(shape, reply, "c")).toEqual(problems));
});

describe("the command client's types", () => {
  const cache = mkdtempSync(join(tmpdir(), "tamro-reply-shapes-"));
  afterAll(() => rmSync(cache, { recursive: true, force: true }));

  it("hold no catch-all beside named keys, and every command a method sends has its reply type", async () => {
    const shapes = cachedClientReplyShapes(cache);
    const catchAlls: string[] = [];
    const visit = (s: Shape, where: string, depth = 0) => {
      if (depth > 6) return;
      if (s.kind === "array") visit(s.of, `${where}[]`, depth + 1);
      if (s.kind !== "object") return;
      if (s.catchAll) catchAlls.push(`${where}: ${s.name}`);
      for (const [k, v] of Object.entries(s.keys)) visit(v.shape, `${where}.${k}`, depth + 1);
    };
    for (const [method, shape] of Object.entries(shapes)) visit(shape, method);
    expect(catchAlls).toEqual([]);
    const methods = await clientMethodsByCommand();
    expect(methods.size).toBeGreaterThan(150);
    for (const names of methods.values()) for (const m of names) expect(shapes[m], m).toBeDefined();
  }, 60_000);

  it("promise what the replies hold where a reply is not the whole record", () => {
    const shapes = cachedClientReplyShapes(cache);
    const keysOf = (m: string) => {
      const s = shapes[m];
      return s.kind === "object" ? Object.keys(s.keys) : [];
    };
    expect(keysOf("bills.create")).not.toContain("lines");
    expect(keysOf("bills.get")).toContain("lines");
    expect(keysOf("deliveryChallans.findByBill")).not.toContain("lines");
  });

  it("tell text, numbers, flags and null apart", () => {
    const shapes = cachedClientReplyShapes(cache);
    const keyOf = (m: string, k: string) => {
      const s = shapes[m];
      return s.kind === "object" ? s.keys[k]?.shape : undefined;
    };
    expect(keyOf("stock.summary", "stock_value_at_ptr")).toEqual({ kind: "scalar", of: ["string"] });
    expect(keyOf("stock.summary", "total_skus")).toEqual({ kind: "scalar", of: ["number"] });
    expect(keyOf("commands.getSetupStatus", "setup_complete")).toEqual({ kind: "scalar", of: ["boolean"] });
    expect(keyOf("commands.getSetupStatus", "branch_id")).toEqual({ kind: "scalar", of: ["string"], nullable: true });
    // A reply the page ignores is still typed, so the check holds it to what the backend sends.
    expect(shapes["auth.setPassword"]).toEqual({ kind: "null" });
    expect(shapes["smtp.clearConfig"]).toEqual({ kind: "scalar", of: ["boolean"] });
  });
});
