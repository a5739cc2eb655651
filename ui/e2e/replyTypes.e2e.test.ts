// The reply check itself: what it finds on small hand-made shapes, and what
// the command client's own types must never hold.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { cachedClientReplyShapes, clientMethodsByCommand, replyProblems, type Shape } from "./replyTypes";

const scalar: Shape = { kind: "scalar" };
const line: Shape = { kind: "object", name: "Line", catchAll: false, keys: { id: { optional: false, shape: scalar } } };
const doc: Shape = {
  kind: "object",
  name: "Doc",
  catchAll: false,
  keys: {
    id: { optional: false, shape: scalar },
    note: { optional: true, shape: scalar },
    lines: { optional: false, shape: { kind: "array", of: line } },
  },
};

describe("a reply against its type", () => {
  // [case, shape, reply, problems]
  const cases: [string, Shape, unknown, string[]][] = [
    ["agrees; an optional key may be absent, any key null", doc, { id: "1", lines: [{ id: null }] }, []],
    ["a key the type lacks", doc, { id: "1", lines: [], extra: 1 }, ['c: the reply holds "extra", which Doc lacks']],
    ["a key the type promises", doc, { id: "1" }, ['c: Doc promises "lines", which the reply lacks']],
    ["inside list elements", doc, { id: "1", lines: [{ id: "a", x: 1 }] }, ['c.lines[]: the reply holds "x", which Line lacks']],
    ["a list that is not one", doc, { id: "1", lines: {} }, ["c.lines: the type is a list, the reply is not"]],
    [
      "a catch-all beside named keys",
      { ...doc, catchAll: true },
      { id: "1", lines: [] },
      ["c: Doc has a catch-all index signature beside its keys"],
    ],
    ["a null reply", doc, null, []],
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
});
