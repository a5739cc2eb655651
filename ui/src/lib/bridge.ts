// The command client's transport layer: the only way the page talks to the
// backend.
//
// A call names a backend command and passes one JSON object of arguments.
// The reply is always the envelope
//   {"ok": true,  "value": <any JSON>}
//   {"ok": false, "error": {"kind": "...", "message": "..."}}   a command body failed
//   {"ok": false, "error": "<text>"}                             unknown command / undecodable args
// and it reaches us over one of two transports:
//   window – the desktop window's script message handler `tamro`, which answers
//            each posted JSON string with a promise of the JSON envelope text;
//   serve  – POST /api/invoke/<cmd> on the page's own origin, authenticated by
//            the per-process token handed to the page as ?token=… on first load.
// The window's own services (dialogs, URL opener, version) go over the same
// channel as "__shell.*" commands; see platform.ts.

// ---------------------------------------------------------------------------
// Errors

export type AppErrorKind = "Db" | "Migration" | "Io" | "Serde" | "Validation" | "NotFound" | "Internal" | "Unreachable";

/** What a call says when the program behind the page does not answer at all. */
export const NOT_RUNNING = "tamro is not running — start it again and reopen the address it prints";

/** The failure of a call that never reached the program (stopped, or restarted elsewhere). */
export const UNREACHABLE: AppError = { kind: "Unreachable", message: NOT_RUNNING };

export const isUnreachable = (e: unknown) => isAppError(e) && e.kind === "Unreachable";

/**
 * What every failed command call rejects with: a plain object, the backend's
 * own error shape. Screens read `message`.
 */
export interface AppError {
  kind: string;
  message: string;
  /** A name the backend gives some failures beyond their kind (STORE_DAMAGED). */
  code?: string;
}

/** The code of a failure that met a damaged store file: nothing can be saved until a backup is restored. */
export const STORE_DAMAGED = "StoreDamaged";

export const isStoreDamaged = (e: unknown) => isAppError(e) && e.code === STORE_DAMAGED;

/** The title of a damaged store's notification; its message says what to do. */
export const STORE_DAMAGED_TITLE = "The store file is damaged — save nothing more";

/** The text of a failure for a notification's description: its message when it has one, without the kind word. */
export function errorMessage(e: unknown): string {
  return plainMessage(e && typeof e === "object" && "message" in e ? String((e as { message: unknown }).message) : String(e));
}

export function isAppError(value: unknown): value is AppError {
  return (
    typeof value === "object" &&
    value !== null &&
    typeof (value as { kind?: unknown }).kind === "string" &&
    typeof (value as { message?: unknown }).message === "string"
  );
}

const ERROR_TITLES: Record<string, string> = {
  Validation: "Validation error",
  NotFound: "Not found",
  Db: "Database error",
  Migration: "Database error",
  Io: "I/O error",
  Serde: "Data error",
  Internal: "Unexpected error",
  Unreachable: "Not running",
};

// The backend's messages start with their kind ("validation: …"), which the
// user has no use for; a notification shows the rest.
const KIND_PREFIX = /^(?:validation|not found|database error|migration error|io error|serialization error|internal): /;

/** The message of a failure as the user reads it: without the kind word in front. */
export function plainMessage(e: AppError | string): string {
  const text = typeof e === "string" ? e : e.message;
  const rest = text.replace(KIND_PREFIX, "");
  return rest === "" ? text : rest;
}

/**
 * The notification of a failed call: a refusal or a missing record is said
 * in its own words; a fault the user did not cause says so, with the
 * details under it.
 */
export function notice(err: AppError): [title: string, description: string] {
  if (isStoreDamaged(err)) return [STORE_DAMAGED_TITLE, plainMessage(err)];
  if (err.kind === "Validation" || err.kind === "NotFound" || err.kind === "Unreachable") return [plainMessage(err), ""];
  return ["Something went wrong — please try again", plainMessage(err)];
}

/**
 * How long a failure's notification stays: a damaged store's stays until it
 * is closed (its message is long and says what to do), one at a time
 * however many calls meet the damage; the rest go as notifications do.
 */
export function noticeOptions(err: AppError): { id?: string; duration?: number } {
  return isStoreDamaged(err) ? { id: "store-damaged", duration: Infinity } : {};
}

/** Notification title for an error kind. */
export function errorTitle(kind: string): string {
  return Object.hasOwn(ERROR_TITLES, kind) ? ERROR_TITLES[kind] : "Error";
}

function asJson(value: unknown): string {
  try {
    const text = JSON.stringify(value);
    return text === undefined ? String(value) : text;
  } catch {
    return String(value);
  }
}

/**
 * Brings any failure value of a call to the one error shape, in this order:
 *  1. an object with text `kind` and text `message` (the backend's error) is kept as it is;
 *  2. an exception of the platform layer becomes Internal "<command>: <its message>";
 *  3. a text (the shell's refusal of an unknown command or undecodable arguments)
 *     becomes Internal "<command>: <text>";
 *  4. anything else becomes Internal "<command>: <the value as JSON>".
 */
export function normalizeError(command: string, failure: unknown): AppError {
  if (isAppError(failure)) return failure;
  if (failure instanceof Error) return { kind: "Internal", message: `${command}: ${failure.message}` };
  if (typeof failure === "string") return { kind: "Internal", message: `${command}: ${failure}` };
  return { kind: "Internal", message: `${command}: ${asJson(failure)}` };
}

/**
 * Reads one reply envelope (JSON text or already parsed) into its value.
 * An error envelope throws its error value as it came; a reply that is not an
 * envelope throws an Error describing it.
 */
export function decodeEnvelope(reply: unknown): unknown {
  let envelope = reply;
  if (typeof reply === "string") {
    try {
      envelope = JSON.parse(reply);
    } catch {
      throw new Error(`reply is not JSON: ${reply.slice(0, 200)}`);
    }
  }
  if (typeof envelope === "object" && envelope !== null && !Array.isArray(envelope) && "ok" in envelope) {
    const env = envelope as { ok: unknown; value?: unknown; error?: unknown };
    if (env.ok === true) return env.value === undefined ? null : env.value;
    if (env.ok === false) throw env.error;
  }
  throw new Error(`malformed reply: ${asJson(envelope).slice(0, 200)}`);
}

// ---------------------------------------------------------------------------
// Transports

export interface Transport {
  readonly name: "window" | "serve";
  /** Sends one command and resolves with the raw reply (envelope text or object); rejects on transport failure. */
  send(command: string, args: object): Promise<unknown>;
}

interface ScriptMessageHandler {
  postMessage(message: string): Promise<unknown> | unknown;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { tamro?: ScriptMessageHandler } };
  }
}

export function windowTransport(handler: ScriptMessageHandler): Transport {
  return {
    name: "window",
    async send(command, args) {
      return await handler.postMessage(JSON.stringify({ cmd: command, args }));
    },
  };
}

export type FetchLike = (
  url: string,
  init: { method: string; headers: Record<string, string>; body: string },
) => Promise<{ ok: boolean; status: number; statusText?: string; text(): Promise<string> }>;

/** The server's plain page for a tab without the key (a bookmark, a new tab, a key from an earlier start). */
export const KEY_MISSING_PATH = "/api/key-missing";

export function serveTransport(options: {
  fetch: FetchLike;
  token: () => string | null;
  /** Called when the server refuses the key (none, or one from an earlier start). */
  onKeyRefused?: () => void;
}): Transport {
  return {
    name: "serve",
    async send(command, args) {
      const headers: Record<string, string> = { "Content-Type": "application/json" };
      const token = options.token();
      if (token) headers["X-Tamro-Token"] = token;
      let res: Awaited<ReturnType<FetchLike>>;
      try {
        res = await options.fetch(`/api/invoke/${encodeURIComponent(command)}`, {
          method: "POST",
          headers,
          body: JSON.stringify(args),
        });
      } catch {
        // Nothing answered: the program was stopped (or restarted on another address).
        throw UNREACHABLE;
      }
      const body = await res.text();
      if (res.status === 403 && body.includes("X-Tamro-Token")) options.onKeyRefused?.();
      try {
        return JSON.parse(body);
      } catch {
        // Not an envelope: the server itself refused (bad token, no such route, …).
        const status = `HTTP ${res.status}${res.statusText ? ` ${res.statusText}` : ""}`;
        throw new Error(body ? `${status}: ${body.slice(0, 200)}` : status);
      }
    },
  };
}

// ---------------------------------------------------------------------------
// The serve token

export const TOKEN_STORAGE_KEY = "tamro.serve-token";

interface TokenEnv {
  location: { href: string };
  storage: Pick<Storage, "getItem" | "setItem"> | null;
  history: Pick<History, "replaceState" | "state">;
}

// Used only when session storage is unavailable.
let memoryToken: string | null = null;

/**
 * Takes the token from ?token=… of the address (keeping it in session storage
 * and removing it from the address bar), or else the one kept earlier in this
 * tab. Called once before the router reads the address, and per request.
 */
export function captureServeToken(env: TokenEnv = browserTokenEnv()): string | null {
  const url = new URL(env.location.href);
  const fromUrl = url.searchParams.get("token");
  if (fromUrl !== null) {
    memoryToken = fromUrl;
    try {
      env.storage?.setItem(TOKEN_STORAGE_KEY, fromUrl);
    } catch {
      // Storage can be unavailable; the in-memory copy serves this page load.
    }
    url.searchParams.delete("token");
    env.history.replaceState(env.history.state, "", `${url.pathname}${url.search}${url.hash}`);
    return fromUrl;
  }
  try {
    return env.storage?.getItem(TOKEN_STORAGE_KEY) ?? memoryToken;
  } catch {
    return memoryToken;
  }
}

function browserTokenEnv(): TokenEnv {
  let storage: Storage | null = null;
  try {
    storage = window.sessionStorage;
  } catch {
    storage = null;
  }
  return { location: window.location, storage, history: window.history };
}

// ---------------------------------------------------------------------------
// Client state

export type ErrorNotifier = (title: string, description: string, error: AppError) => void;

let transport: Transport | null = null;
let notifier: ErrorNotifier = () => {};

/** Chooses the transport for this page: the window's message handler when present, else HTTP. */
export function detectTransport(): Transport {
  const handler = typeof window !== "undefined" ? window.webkit?.messageHandlers?.tamro : undefined;
  if (handler) return windowTransport(handler);
  return serveTransport({
    fetch: (url, init) => window.fetch(url, init),
    token: () => captureServeToken(),
    onKeyRefused: () => window.location.replace(KEY_MISSING_PATH),
  });
}

/** Replaces the transport (tests, or a host that wires its own). Pass null to detect again. */
export function setTransport(t: Transport | null): void {
  transport = t;
}

export function currentTransport(): Transport {
  transport ??= detectTransport();
  return transport;
}

/** Installs the function that shows the error notification of failed, non-silent calls. */
export function setErrorNotifier(fn: ErrorNotifier): void {
  notifier = fn;
}

// ---------------------------------------------------------------------------
// Calling commands

export interface InvokeOptions {
  /** A silent call shows no notification when it fails; it still rejects. */
  silent?: boolean;
}

/**
 * The raw call: resolves with the reply's value, rejects with the failure
 * value as it came (the backend's error object, the shell's text, or an
 * exception). Platform services use it directly and handle their own failures.
 */
export async function rawCall(command: string, args: object = {}): Promise<unknown> {
  return decodeEnvelope(await currentTransport().send(command, args));
}

/**
 * Calls a backend command. Resolves with its reply exactly as sent (null
 * included); rejects with the normalised error object, after showing a
 * notification with the message in plain words (no kind word) unless the
 * call is silent.
 */
export async function invokeCommand<T = unknown>(
  command: string,
  args: object = {},
  options: InvokeOptions = {},
): Promise<T> {
  try {
    return (await rawCall(command, args)) as T;
  } catch (failure) {
    const raw = normalizeError(command, failure);
    // Screens show `message` as it stands, so it leaves here in plain words too.
    const err: AppError = { ...raw, message: plainMessage(raw) };
    if (!options.silent) {
      try {
        const [title, description] = notice(err);
        notifier(title, description, err);
      } catch {
        // A broken notifier must not hide the error from the caller.
      }
    }
    throw err;
  }
}

/** Short name used across the client groups. */
export const invoke = invokeCommand;
