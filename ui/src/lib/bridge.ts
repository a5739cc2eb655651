// The command client: the only way the page talks to the backend.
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
// The shell's own services (message and file dialogs, URL opener) go over the
// same channel in the window as "__shell.*" commands; when the page is served
// over HTTP they are replaced by in-page stand-ins.

import { pageConfirm, pageMessage, pagePrompt } from "./pageDialogs";

// ---------------------------------------------------------------------------
// Errors

export type AppErrorKind =
  | "Db"
  | "Migration"
  | "Io"
  | "Serde"
  | "Validation"
  | "NotFound"
  | "Internal";

/** Where a failure came from: a command body, the shell (plain-text refusal) or the transport. */
export type ErrorOrigin = "backend" | "shell" | "transport";

/**
 * What every failed call rejects with. Structurally it is the backend's
 * error object {kind, message}; `command` and `origin` tell where it arose.
 */
export class CommandError extends Error {
  readonly kind: string;
  readonly command: string;
  readonly origin: ErrorOrigin;

  constructor(kind: string, message: string, command: string, origin: ErrorOrigin) {
    super(message);
    this.name = "CommandError";
    this.kind = kind;
    this.command = command;
    this.origin = origin;
  }

  toJSON(): { kind: string; message: string } {
    return { kind: this.kind, message: this.message };
  }
}

export function isCommandError(e: unknown): e is CommandError {
  return e instanceof CommandError;
}

const ERROR_TITLES: Record<string, string> = {
  Validation: "Validation error",
  NotFound: "Not found",
  Db: "Database error",
  Migration: "Database error",
  Io: "I/O error",
  Serde: "Data error",
  Internal: "Unexpected error",
};

/** Notification title for an error kind. */
export function errorTitle(kind: string): string {
  return ERROR_TITLES[kind] ?? "Error";
}

function describe(value: unknown): string {
  try {
    const text = JSON.stringify(value);
    return text === undefined ? String(value) : text;
  } catch {
    return String(value);
  }
}

/**
 * Brings any failure value to a CommandError:
 * the backend's {kind, message} object is kept as it is; a plain text (the
 * dispatcher's refusal of an unknown command or bad arguments), an exception
 * of the transport, or anything else becomes kind Internal with the command's
 * name in front of the message.
 */
export function normalizeError(
  command: string,
  failure: unknown,
  origin: ErrorOrigin = "transport",
): CommandError {
  if (failure instanceof CommandError) return failure;
  if (
    typeof failure === "object" &&
    failure !== null &&
    !(failure instanceof Error) &&
    typeof (failure as { kind?: unknown }).kind === "string" &&
    typeof (failure as { message?: unknown }).message === "string"
  ) {
    const { kind, message } = failure as { kind: string; message: string };
    return new CommandError(kind, message, command, "backend");
  }
  if (failure instanceof Error) {
    return new CommandError("Internal", `${command}: ${failure.message}`, command, "transport");
  }
  if (typeof failure === "string") {
    return new CommandError("Internal", `${command}: ${failure}`, command, "shell");
  }
  return new CommandError("Internal", `${command}: ${describe(failure)}`, command, origin);
}

/** Reads one reply envelope (as JSON text or already parsed) into its value, or throws a CommandError. */
export function decodeEnvelope(command: string, reply: unknown): unknown {
  let envelope = reply;
  if (typeof reply === "string") {
    try {
      envelope = JSON.parse(reply);
    } catch {
      throw new CommandError(
        "Internal",
        `${command}: reply is not JSON: ${reply.slice(0, 200)}`,
        command,
        "transport",
      );
    }
  }
  if (typeof envelope === "object" && envelope !== null && "ok" in envelope) {
    const env = envelope as { ok: unknown; value?: unknown; error?: unknown };
    if (env.ok === true) return env.value === undefined ? null : env.value;
    if (env.ok === false) {
      const e = env.error;
      if (typeof e === "string") throw new CommandError("Internal", `${command}: ${e}`, command, "shell");
      throw normalizeError(command, e, "backend");
    }
  }
  throw new CommandError(
    "Internal",
    `${command}: malformed reply: ${describe(envelope).slice(0, 200)}`,
    command,
    "transport",
  );
}

// ---------------------------------------------------------------------------
// Transports

export type FileFilter = { name: string; extensions: string[] };

/** In-page replacements for the shell's dialog and opener services. */
export interface ShellStandIns {
  message(text: string, opts: { title?: string; kind?: MessageKind }): Promise<void>;
  confirm(text: string, opts: { title?: string; kind?: MessageKind }): Promise<boolean>;
  prompt(text: string, opts: { title: string; label: string; initial?: string }): Promise<string | null>;
  openWindow(url: string): void;
}

export interface Transport {
  readonly name: "window" | "serve";
  /** Sends one command and resolves with the raw reply (envelope text or object); rejects on transport failure. */
  send(command: string, args: object): Promise<unknown>;
  /** Present when the shell's services are emulated in the page rather than sent as commands. */
  readonly standIns?: ShellStandIns;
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

export function serveTransport(options: {
  fetch: FetchLike;
  token: () => string | null;
  standIns?: ShellStandIns;
}): Transport {
  return {
    name: "serve",
    standIns: options.standIns,
    async send(command, args) {
      const headers: Record<string, string> = { "Content-Type": "application/json" };
      const token = options.token();
      if (token) headers["X-Tamro-Token"] = token;
      const res = await options.fetch(`/api/invoke/${encodeURIComponent(command)}`, {
        method: "POST",
        headers,
        body: JSON.stringify(args),
      });
      const body = await res.text();
      let parsed: unknown;
      try {
        parsed = JSON.parse(body);
      } catch {
        // Not an envelope: the server itself refused (bad token, no such route, …).
        const status = `HTTP ${res.status}${res.statusText ? ` ${res.statusText}` : ""}`;
        throw new Error(body ? `${status}: ${body.slice(0, 200)}` : status);
      }
      return parsed;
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

export type ErrorNotifier = (title: string, description: string, error: CommandError) => void;

let transport: Transport | null = null;
let notifier: ErrorNotifier = () => {};

const browserStandIns: ShellStandIns = {
  message: (text, opts) => pageMessage(text, opts),
  confirm: (text, opts) => pageConfirm(text, opts),
  prompt: (text, opts) => pagePrompt(text, opts),
  openWindow: (url) => {
    window.open(url, "_blank", "noopener,noreferrer");
  },
};

/** Chooses the transport for this page: the window's message handler when present, else HTTP. */
export function detectTransport(): Transport {
  const handler = typeof window !== "undefined" ? window.webkit?.messageHandlers?.tamro : undefined;
  if (handler) return windowTransport(handler);
  return serveTransport({
    fetch: (url, init) => window.fetch(url, init),
    token: () => captureServeToken(),
    standIns: browserStandIns,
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

async function call(command: string, args: object): Promise<unknown> {
  let reply: unknown;
  try {
    reply = await currentTransport().send(command, args);
  } catch (e) {
    throw normalizeError(command, e, "transport");
  }
  return decodeEnvelope(command, reply);
}

/**
 * Calls a backend command. Resolves with its reply exactly as sent (null
 * included); rejects with a CommandError, after showing a notification titled
 * by the error's kind unless the call is silent.
 */
export async function invoke<T = unknown>(
  command: string,
  args: object = {},
  options: InvokeOptions = {},
): Promise<T> {
  try {
    return (await call(command, args)) as T;
  } catch (e) {
    const err = normalizeError(command, e);
    if (!options.silent) {
      try {
        notifier(errorTitle(err.kind), err.message, err);
      } catch {
        // A broken notifier must not hide the error from the caller.
      }
    }
    throw err;
  }
}

export const invokeCommand = invoke;

// ---------------------------------------------------------------------------
// Shell services. Failures reject with a CommandError and show nothing: the
// caller decides what to do.

export type MessageKind = "info" | "warning" | "error";

/** Shows a message dialog and resolves when it is closed. */
export async function showMessage(
  text: string,
  opts: { title?: string; kind?: MessageKind } = {},
): Promise<void> {
  const t = currentTransport();
  const title = opts.title ?? "Tamro";
  const kind = opts.kind ?? "info";
  if (t.standIns) return t.standIns.message(text, { title, kind });
  await call("__shell.message", { message: text, title, kind });
}

/** Asks an OK/Cancel question; true only for OK. */
export async function confirmDialog(
  text: string,
  opts: { title?: string; kind?: MessageKind } = {},
): Promise<boolean> {
  const t = currentTransport();
  const title = opts.title ?? "Please confirm";
  const kind = opts.kind ?? "warning";
  if (t.standIns) return t.standIns.confirm(text, { title, kind });
  return (await call("__shell.confirm", { message: text, title, kind })) === true;
}

function filterText(filters: FileFilter[] | undefined): string {
  if (!filters?.length) return "";
  return filters.map((f) => `${f.name} (${f.extensions.map((x) => `*.${x}`).join(", ")})`).join("; ");
}

function pathOrNull(value: unknown): string | null {
  return typeof value === "string" && value.trim() !== "" ? value : null;
}

/** Lets the user choose one existing file; null when cancelled. */
export async function openFileDialog(
  opts: { title?: string; filters?: FileFilter[] } = {},
): Promise<string | null> {
  const t = currentTransport();
  const title = opts.title ?? "Open file";
  if (t.standIns) {
    const kinds = filterText(opts.filters);
    const path = await t.standIns.prompt(
      `Type the full path of the file to open.${kinds ? `\nFiles: ${kinds}` : ""}`,
      { title, label: "File path" },
    );
    return pathOrNull(path?.trim());
  }
  return pathOrNull(
    await call("__shell.open_file", {
      title,
      filters: opts.filters ?? [],
      multiple: false,
      directory: false,
    }),
  );
}

/** Lets the user choose where to save a file; null when cancelled. */
export async function saveFileDialog(
  opts: { title?: string; defaultPath?: string; filters?: FileFilter[] } = {},
): Promise<string | null> {
  const t = currentTransport();
  const title = opts.title ?? "Save file";
  if (t.standIns) {
    const kinds = filterText(opts.filters);
    const path = await t.standIns.prompt(
      `Type the full path to save to.${kinds ? `\nFiles: ${kinds}` : ""}`,
      { title, label: "File path", initial: opts.defaultPath ?? "" },
    );
    return pathOrNull(path?.trim());
  }
  return pathOrNull(
    await call("__shell.save_file", {
      title,
      defaultPath: opts.defaultPath ?? null,
      filters: opts.filters ?? [],
    }),
  );
}

const OPENABLE = /^(https?:|mailto:|tel:)/i;

/** True for the addresses the system may open: web, mail and telephone links. */
export function isOpenableUrl(url: string): boolean {
  return OPENABLE.test(url.trim());
}

/** Opens a web, mail or telephone address with the system's handler. */
export async function openUrl(url: string): Promise<void> {
  if (!isOpenableUrl(url)) {
    throw new CommandError("Internal", `__shell.open_url: not an openable address: ${url}`, "__shell.open_url", "shell");
  }
  const t = currentTransport();
  if (t.standIns) {
    t.standIns.openWindow(url);
    return;
  }
  await call("__shell.open_url", { url });
}

/** The page's alert: a message dialog. */
export function alert(text: string): Promise<void> {
  return showMessage(text);
}

/** The page's confirm: an OK/Cancel question answered asynchronously. */
export function confirm(text: string): Promise<boolean> {
  return confirmDialog(text);
}

// ---------------------------------------------------------------------------
// Outside links

/**
 * Sends outside links to the system instead of navigating the page: a plain
 * left click on a link with target "_blank", or a Ctrl- or Shift-click on any
 * link, whose address is http(s), mailto or tel. Returns the uninstaller.
 */
export function installLinkHandler(doc: Document = document): () => void {
  const onClick = (ev: MouseEvent) => {
    if (ev.defaultPrevented || ev.button !== 0 || ev.metaKey || ev.altKey) return;
    const target = ev.target as Element | null;
    const anchor = target?.closest?.("a[href]") as HTMLAnchorElement | null;
    if (!anchor) return;
    const modified = ev.ctrlKey || ev.shiftKey;
    if (!modified && anchor.target !== "_blank") return;
    // Judge the address as written: a relative path resolves against the
    // page's own origin, which is http:// when served, yet stays in the page.
    const href = anchor.getAttribute("href") ?? "";
    if (!isOpenableUrl(href)) return;
    ev.preventDefault();
    openUrl(href).catch(() => {
      window.open(href, "_blank", "noopener,noreferrer");
    });
  };
  doc.addEventListener("click", onClick);
  return () => doc.removeEventListener("click", onClick);
}
