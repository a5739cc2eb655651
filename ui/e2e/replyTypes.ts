// What each command client method promises its reply holds, read from the
// client's own TypeScript types, and a check of real replies against it.
//
// The browser harness records the replies the page receives; `replyProblems`
// names every key a reply holds that its type lacks, every key the type
// requires that the reply lacks, every value of another JSON kind than its
// type gives (text, number, true/false, null, list, object: an amount typed
// a number that arrives as "12.50" is one), and every type that adds a
// catch-all index signature to named keys (which would hide the rest). Any such disagreement, for
// any command a browser test calls, fails that test file. A reply typed
// `null` or `void` must be null; one typed `unknown` is not checked at all,
// so a command whose reply the page ignores is typed what the backend sends
// (null, true/false, the record) rather than left `unknown`. To bring a type up
// to date, run the browser tests with TAMRO_REPLY_LOG=<file>: the replies
// themselves are written there.

import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

const HERE = dirname(fileURLToPath(import.meta.url));
const API_DIR = resolve(HERE, "../src/api");

/** The JSON kinds a plain value may take. */
export type Scalar = "string" | "number" | "boolean";

/**
 * The shape a type gives a value: anything, a plain value of the given kinds,
 * only null, a list, or an object with its keys. `nullable` marks a type that
 * also allows null.
 */
export type Shape = (
  | { kind: "any" }
  | { kind: "scalar"; of: Scalar[] }
  | { kind: "null" }
  | { kind: "array"; of: Shape }
  | { kind: "object"; name: string; keys: Record<string, { optional: boolean; shape: Shape }>; catchAll: boolean }
) & { nullable?: boolean };

const ANY: Shape = { kind: "any" };
const MAX_DEPTH = 8;

function scalarOf(type: ts.Type): Scalar | null {
  if (type.flags & (ts.TypeFlags.StringLike)) return "string";
  if (type.flags & (ts.TypeFlags.NumberLike | ts.TypeFlags.BigIntLike)) return "number";
  if (type.flags & ts.TypeFlags.BooleanLike) return "boolean";
  return null;
}

function describe(checker: ts.TypeChecker, type: ts.Type, depth = 0): Shape {
  if (depth > MAX_DEPTH) return ANY;
  if (type.flags & (ts.TypeFlags.Any | ts.TypeFlags.Unknown)) return ANY;
  // JSON has no "nothing": a reply the type calls void arrives as null.
  if (type.flags & (ts.TypeFlags.Null | ts.TypeFlags.Void)) return { kind: "null" };
  if (type.isUnion()) {
    const nullable = type.types.some((t) => (t.flags & ts.TypeFlags.Null) !== 0);
    const parts = type.types.filter((t) => !(t.flags & (ts.TypeFlags.Null | ts.TypeFlags.Undefined)));
    if (parts.length === 0) return { kind: "null" };
    const shape = parts.length === 1 ? describe(checker, parts[0], depth) : describeUnion(checker, parts, depth);
    return nullable && shape.kind !== "any" ? { ...shape, nullable: true } : shape;
  }
  const scalar = scalarOf(type);
  if (scalar) return { kind: "scalar", of: [scalar] };
  if (checker.isArrayType(type)) {
    const [of] = checker.getTypeArguments(type as ts.TypeReference);
    return { kind: "array", of: of ? describe(checker, of, depth + 1) : ANY };
  }
  if (checker.isTupleType(type)) return ANY;
  if (type.flags & ts.TypeFlags.Object || type.isIntersection()) {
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

/** A union without null: plain values of several kinds, objects merged key by key, or anything when mixed. */
function describeUnion(checker: ts.TypeChecker, parts: ts.Type[], depth: number): Shape {
  const shapes = parts.map((t) => describe(checker, t, depth));
  if (shapes.every((s) => s.kind === "scalar")) {
    const of = [...new Set(shapes.flatMap((s) => (s.kind === "scalar" ? s.of : [])))].sort();
    return { kind: "scalar", of };
  }
  if (shapes.every((s) => s.kind === "object")) return mergeObjects(shapes as Extract<Shape, { kind: "object" }>[]);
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
 * sources and of this file: reading the types takes seconds, and every browser test file asks.
 */
export function cachedClientReplyShapes(cacheDir: string): Record<string, Shape> {
  const digest = createHash("sha256");
  for (const f of ["client.ts", "types.ts"]) digest.update(readFileSync(resolve(API_DIR, f)));
  // The shapes' own form changes with this file.
  digest.update(readFileSync(fileURLToPath(import.meta.url)));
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


/** The JSON kind of a reply value, as the problems name it. */
function kindOf(value: unknown): string {
  if (value === null) return "null";
  if (Array.isArray(value)) return "a list";
  if (typeof value === "object") return "an object";
  return `${typeof value === "string" ? "a string" : `a ${typeof value}`} (${JSON.stringify(value).slice(0, 40)})`;
}

function walk(shape: Shape, value: unknown, where: string, out: Set<string>): void {
  if (shape.kind === "any" || value === undefined) return;
  if (value === null) {
    if (shape.kind !== "null" && !shape.nullable) out.add(`${where}: the type does not allow null, the reply is null`);
    return;
  }
  if (shape.kind === "null") return void out.add(`${where}: the type is null, the reply is ${kindOf(value)}`);
  if (shape.kind === "scalar") {
    const t = typeof value;
    if (!(shape.of as string[]).includes(t)) out.add(`${where}: the type is ${shape.of.join(" | ")}, the reply is ${kindOf(value)}`);
    return;
  }
  if (shape.kind === "array") {
    if (!Array.isArray(value)) return void out.add(`${where}: the type is a list, the reply is ${kindOf(value)}`);
    for (const v of value.slice(0, ELEMENTS_CHECKED)) walk(shape.of, v, `${where}[]`, out);
    return;
  }
  if (typeof value !== "object" || Array.isArray(value)) {
    return void out.add(`${where}: the type is an object (${shape.name}), the reply is ${kindOf(value)}`);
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

/**
 * The client methods whose command never answered the page, given the
 * commands that did: what no browser test covers.
 */
export async function uncoveredMethods(answered: Iterable<string>): Promise<string[]> {
  const seen = new Set(answered);
  const out: string[] = [];
  for (const [command, methods] of await clientMethodsByCommand()) if (!seen.has(command)) out.push(...methods);
  return out.sort();
}
