// What each command client method promises its reply holds, read from the
// client's own TypeScript types, and a check of real replies against it.
//
// The browser harness records the replies the page receives; `replyProblems`
// names every key a reply holds that its type lacks, every key the type
// requires that the reply lacks, and every type that adds a catch-all index
// signature to named keys (which would hide both). Any such disagreement, for
// any command a browser test calls, fails that test file. To bring a type up
// to date, run the browser tests with TAMRO_REPLY_LOG=<file>: the replies
// themselves are written there.

import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

const HERE = dirname(fileURLToPath(import.meta.url));
const API_DIR = resolve(HERE, "../src/api");

/** The shape a type gives a value: anything, a plain value, a list, or an object with its keys. */
export type Shape =
  | { kind: "any" }
  | { kind: "scalar" }
  | { kind: "array"; of: Shape }
  | { kind: "object"; name: string; keys: Record<string, { optional: boolean; shape: Shape }>; catchAll: boolean };

const ANY: Shape = { kind: "any" };
const MAX_DEPTH = 8;

function describe(checker: ts.TypeChecker, type: ts.Type, depth = 0): Shape {
  if (depth > MAX_DEPTH) return ANY;
  if (type.flags & (ts.TypeFlags.Any | ts.TypeFlags.Unknown)) return ANY;
  if (type.isUnion()) {
    const parts = type.types.filter((t) => !(t.flags & (ts.TypeFlags.Null | ts.TypeFlags.Undefined)));
    if (parts.length === 0) return { kind: "scalar" };
    if (parts.length === 1) return describe(checker, parts[0], depth);
    const shapes = parts.map((t) => describe(checker, t, depth));
    if (shapes.every((s) => s.kind === "scalar")) return { kind: "scalar" };
    if (shapes.every((s) => s.kind === "object")) return mergeObjects(shapes as Extract<Shape, { kind: "object" }>[]);
    return ANY;
  }
  if (type.flags & (ts.TypeFlags.StringLike | ts.TypeFlags.NumberLike | ts.TypeFlags.BooleanLike | ts.TypeFlags.BigIntLike)) {
    return { kind: "scalar" };
  }
  if (checker.isArrayType(type)) {
    const [of] = checker.getTypeArguments(type as ts.TypeReference);
    return { kind: "array", of: of ? describe(checker, of, depth + 1) : ANY };
  }
  if (checker.isTupleType(type)) return ANY;
  if (type.flags & ts.TypeFlags.Object) {
    const keys: Record<string, { optional: boolean; shape: Shape }> = {};
    for (const p of checker.getPropertiesOfType(type)) {
      keys[p.name] = {
        optional: (p.flags & ts.SymbolFlags.Optional) !== 0,
        shape: describe(checker, checker.getTypeOfSymbol(p), depth + 1),
      };
    }
    const catchAll = checker.getIndexInfosOfType(type).length > 0;
    // A pure map (Record<string, X>) is what it says; only named keys beside a catch-all hide gaps.
    if (catchAll && Object.keys(keys).length === 0) return ANY;
    return { kind: "object", name: checker.typeToString(type), keys, catchAll };
  }
  return ANY;
}

function mergeObjects(shapes: Extract<Shape, { kind: "object" }>[]): Shape {
  const keys: Record<string, { optional: boolean; shape: Shape }> = {};
  for (const s of shapes) {
    for (const [k, v] of Object.entries(s.keys)) {
      const inAll = shapes.every((o) => k in o.keys && !o.keys[k].optional);
      keys[k] = { optional: !inAll, shape: keys[k] ? ANY : v.shape };
    }
  }
  return { kind: "object", name: shapes.map((s) => s.name).join(" | "), keys, catchAll: shapes.some((s) => s.catchAll) };
}

/** The reply shape of every client method, as "group.method" → shape, read from the client's types. */
export function clientReplyShapes(): Record<string, Shape> {
  const client = resolve(API_DIR, "client.ts");
  const program = ts.createProgram([client], {
    target: ts.ScriptTarget.ES2022,
    module: ts.ModuleKind.ESNext,
    moduleResolution: ts.ModuleResolutionKind.Bundler,
    lib: ["lib.es2023.d.ts", "lib.dom.d.ts"],
    types: [],
    strict: true,
    skipLibCheck: true,
    noEmit: true,
  });
  const checker = program.getTypeChecker();
  const file = program.getSourceFile(client)!;
  const shapes: Record<string, Shape> = {};
  for (const group of checker.getExportsOfModule(checker.getSymbolAtLocation(file)!)) {
    for (const method of checker.getTypeOfSymbol(group).getProperties()) {
      const [signature] = checker.getTypeOfSymbol(method).getCallSignatures();
      if (!signature) continue;
      const reply = checker.getAwaitedType(signature.getReturnType()) ?? signature.getReturnType();
      shapes[`${group.name}.${method.name}`] = describe(checker, reply);
    }
  }
  return shapes;
}

/**
 * `clientReplyShapes`, kept in `cacheDir` under a digest of the client's
 * sources: reading the types takes seconds, and every browser test file asks.
 */
export function cachedClientReplyShapes(cacheDir: string): Record<string, Shape> {
  const digest = createHash("sha256");
  for (const f of ["client.ts", "types.ts"]) digest.update(readFileSync(resolve(API_DIR, f)));
  const path = resolve(cacheDir, `reply-shapes-${digest.digest("hex").slice(0, 16)}.json`);
  try {
    return JSON.parse(readFileSync(path, "utf8")) as Record<string, Shape>;
  } catch {
    const shapes = clientReplyShapes();
    mkdirSync(cacheDir, { recursive: true });
    writeFileSync(path, JSON.stringify(shapes));
    return shapes;
  }
}

/** What a reply holds against what its type promises; an empty list when they agree. `where` names the call. */
export function replyProblems(shape: Shape, value: unknown, where: string): string[] {
  const problems = new Set<string>();
  walk(shape, value, where, problems);
  return [...problems];
}

const ELEMENTS_CHECKED = 50;


function walk(shape: Shape, value: unknown, where: string, out: Set<string>): void {
  if (value === null || value === undefined || shape.kind === "any" || shape.kind === "scalar") return;
  if (shape.kind === "array") {
    if (!Array.isArray(value)) return void out.add(`${where}: the type is a list, the reply is not`);
    for (const v of value.slice(0, ELEMENTS_CHECKED)) walk(shape.of, v, `${where}[]`, out);
    return;
  }
  if (typeof value !== "object" || Array.isArray(value)) {
    return void out.add(`${where}: the type is an object (${shape.name}), the reply is not`);
  }
  if (shape.catchAll) out.add(`${where}: ${shape.name} has a catch-all index signature beside its keys`);
  const reply = value as Record<string, unknown>;
  for (const k of Object.keys(reply)) {
    if (!(k in shape.keys)) {
      out.add(`${where}: the reply holds "${k}", which ${shape.name} lacks`);
    }
  }
  for (const [k, key] of Object.entries(shape.keys)) {
    if (!(k in reply)) {
      if (!key.optional) out.add(`${where}: ${shape.name} promises "${k}", which the reply lacks`);
      continue;
    }
    walk(key.shape, reply[k], `${where}.${k}`, out);
  }
}

/** Which client methods send each command: "list_bills" → ["bills.list"]. */
export async function clientMethodsByCommand(): Promise<Map<string, string[]>> {
  const bridge = await import("../src/lib/bridge");
  const client = (await import("../src/api/client")) as unknown as Record<string, Record<string, (...a: unknown[]) => unknown>>;
  const byCommand = new Map<string, string[]>();
  let sent: string | null = null;
  bridge.setTransport({
    name: "serve",
    async send(command: string) {
      sent = command;
      return { ok: true, value: null };
    },
  });
  try {
    for (const [group, methods] of Object.entries(client)) {
      for (const [name, method] of Object.entries(methods)) {
        if (typeof method !== "function") continue;
        sent = null;
        await Promise.resolve(method("x", "y", "z")).catch(() => {});
        if (sent) byCommand.set(sent, [...(byCommand.get(sent) ?? []), `${group}.${name}`]);
      }
    }
  } finally {
    bridge.setTransport(null);
  }
  return byCommand;
}

/** Replies received per command, a few of each. */
export class ReplyRecorder {
  readonly replies = new Map<string, unknown[]>();

  add(command: string, value: unknown): void {
    const list = this.replies.get(command) ?? [];
    if (list.length < 5) list.push(value);
    this.replies.set(command, list);
  }

  /** Every disagreement between a recorded reply and the type of a client method sending its command. */
  async problems(cacheDir: string): Promise<{ command: string; problem: string }[]> {
    if (this.replies.size === 0) return [];
    const shapes = cachedClientReplyShapes(cacheDir);
    const methods = await clientMethodsByCommand();
    const out = new Map<string, string>();
    for (const [command, values] of this.replies) {
      for (const method of methods.get(command) ?? []) {
        const shape = shapes[method];
        if (!shape) continue;
        for (const v of values) for (const p of replyProblems(shape, v, `${method} (${command})`)) out.set(p, command);
      }
    }
    return [...out].map(([problem, command]) => ({ command, problem }));
  }
}
