// The five services of the platform that the page calls besides backend
// commands: the message dialog (also behind every confirmation question),
// the file-open and file-save dialogs, the URL opener and the application
// version. Screens call these functions and never learn which transport
// they run on:
//   window – "__shell.*" calls over the same channel as commands;
//   serve  – stand-ins drawn by the page itself (a browser has no native
//            dialogs of ours, and cannot hand out file paths).
// A failure shows nothing by itself: it rejects with the error object and the
// caller decides.

import { currentTransport, invokeCommand, normalizeError, rawCall, type Transport } from "./bridge";
import { pageConfirm, pageMessage, pagePrompt } from "./pageDialogs";

export type MessageKind = "info" | "warning" | "error";
export type FileFilter = { name: string; extensions: string[] };

export interface PlatformServices {
  message(text: string, opts: { title: string; kind: MessageKind }): Promise<void>;
  /** OK/Cancel question; true only for OK. */
  confirm(text: string, opts: { title: string; kind: MessageKind }): Promise<boolean>;
  openFile(opts: { title: string; filters: FileFilter[] }): Promise<string | null>;
  saveFile(opts: { title: string; defaultPath: string | null; filters: FileFilter[] }): Promise<string | null>;
  openUrl(url: string): Promise<void>;
  appVersion(): Promise<string>;
}

/** The release version this page was built as (the same release as the executable). */
export const BUILD_VERSION: string = typeof __APP_VERSION__ === "string" ? __APP_VERSION__ : "";

function pathOrNull(value: unknown): string | null {
  return typeof value === "string" && value.trim() !== "" ? value.trim() : null;
}

async function shellCall(service: string, args: object): Promise<unknown> {
  const command = `__shell.${service}`;
  try {
    return await rawCall(command, args);
  } catch (failure) {
    throw normalizeError(command, failure);
  }
}

/** The window's implementation: the shell's own services. */
export const windowServices: PlatformServices = {
  async message(text, { title, kind }) {
    await shellCall("message", { message: text, text, title, kind });
  },
  async confirm(text, { title, kind }) {
    return (await shellCall("confirm", { message: text, text, title, kind, buttons: "OkCancel" })) === true;
  },
  async openFile({ title, filters }) {
    return pathOrNull(await shellCall("open_file", { title, filters, multiple: false, directory: false }));
  },
  async saveFile({ title, defaultPath, filters }) {
    return pathOrNull(await shellCall("save_file", { title, defaultPath, filters }));
  },
  async openUrl(url) {
    await shellCall("open_url", { url });
  },
  async appVersion() {
    try {
      const v = await shellCall("app_version", {});
      if (typeof v === "string" && v !== "") return v;
    } catch {
      // A shell without the version service: the page is built with the executable.
    }
    if (BUILD_VERSION) return BUILD_VERSION;
    throw normalizeError("__shell.app_version", "version not available");
  },
};

function filterText(filters: FileFilter[]): string {
  if (!filters.length) return "";
  return filters.map((f) => `${f.name} (${f.extensions.map((x) => `*.${x}`).join(", ")})`).join("; ");
}

/** True for a path that names its folder from the root: "/home/…", "C:\\…", "\\\\server\\…". */
export function isFullPath(path: string): boolean {
  return /^(\/|[A-Za-z]:[\\/]|\\\\)/.test(path);
}

/** A file name, or a path within it, placed in the folder; a full path stays as it is. */
export function inFolder(folder: string, path: string): string {
  if (isFullPath(path) || folder === "") return path;
  const sep = folder.includes("\\") && !folder.includes("/") ? "\\" : "/";
  return `${folder.replace(/[\\/]+$/, "")}${sep}${path.replace(/^\.[\\/]/, "")}`;
}

/** The folder the backend offers files to be saved in (Documents, Downloads or the data folder's exports/); "" when it cannot say. */
async function exportFolder(): Promise<string> {
  try {
    const reply = await invokeCommand<{ folder: string }>("get_export_folder", {}, { silent: true });
    return typeof reply?.folder === "string" ? reply.folder : "";
  } catch {
    return "";
  }
}

/** Stand-ins for a page served over HTTP to an ordinary browser. */
export const pageServices: PlatformServices = {
  message: (text, opts) => pageMessage(text, opts),
  confirm: (text, opts) => pageConfirm(text, opts),
  async openFile({ title, filters }) {
    const kinds = filterText(filters);
    const path = await pagePrompt(`Type the full path of the file to open.${kinds ? `\nFiles: ${kinds}` : ""}`, {
      title,
      label: "File path",
    });
    return pathOrNull(path);
  },
  async saveFile({ title, defaultPath, filters }) {
    // The server's working folder is nobody's: a bare name, offered or typed, goes to a folder the user knows.
    const folder = await exportFolder();
    const kinds = filterText(filters);
    const path = await pagePrompt(`Type the full path to save to.${kinds ? `\nFiles: ${kinds}` : ""}`, {
      title,
      label: "File path",
      initial: inFolder(folder, defaultPath ?? ""),
    });
    const chosen = pathOrNull(path);
    return chosen === null ? null : inFolder(folder, chosen);
  },
  async openUrl(url) {
    const w = window.open(url, "_blank", "noopener,noreferrer");
    // With noopener the browser returns null even on success; nothing to check.
    void w;
  },
  async appVersion() {
    if (BUILD_VERSION) return BUILD_VERSION;
    throw normalizeError("app_version", "version not available");
  },
};

let override: PlatformServices | null = null;

/** Replaces the services (tests). Pass null to choose by transport again. */
export function setPlatformServices(s: PlatformServices | null): void {
  override = s;
}

export function platform(t: Transport = currentTransport()): PlatformServices {
  if (override) return override;
  return t.name === "window" ? windowServices : pageServices;
}

// ---------------------------------------------------------------------------
// The services as screens call them

const OPENABLE = /^(https?:|mailto:|tel:)/i;

/** True for the addresses the system may open: web, mail and telephone links. */
export function isOpenableUrl(url: string): boolean {
  return OPENABLE.test(url.trim());
}

/** Shows a message dialog and resolves when it is closed. */
export function showMessage(text: string, opts: { title?: string; kind?: MessageKind } = {}): Promise<void> {
  return platform().message(text, { title: opts.title ?? "Tamro", kind: opts.kind ?? "info" });
}

/** Lets the user choose one existing file; null when cancelled. */
export function openFileDialog(opts: { title?: string; filters?: FileFilter[] } = {}): Promise<string | null> {
  return platform().openFile({ title: opts.title ?? "Open file", filters: opts.filters ?? [] });
}

/** Lets the user choose where to save a file; null when cancelled. */
export function saveFileDialog(
  opts: { title?: string; defaultPath?: string; filters?: FileFilter[] } = {},
): Promise<string | null> {
  return platform().saveFile({
    title: opts.title ?? "Save file",
    defaultPath: opts.defaultPath ?? null,
    filters: opts.filters ?? [],
  });
}

/** Opens a web, mail or telephone address with the system's handler. */
export async function openUrl(url: string): Promise<void> {
  if (!isOpenableUrl(url)) throw normalizeError("open_url", `not an openable address: ${url}`);
  await platform().openUrl(url);
}

/** The application's version text. */
export function appVersion(): Promise<string> {
  return platform().appVersion();
}

/**
 * Asks a yes/no question in the platform's message dialog and waits for the
 * answer: true only for OK. Cancel, closing the dialog, or a dialog that
 * cannot be shown by the platform (then the page asks itself) never confirm
 * by accident.
 */
export async function askConfirmation(text: string, title = "Please confirm"): Promise<boolean> {
  try {
    return await platform().confirm(text, { title, kind: "warning" });
  } catch {
    return pageConfirm(text, { title, kind: "warning" });
  }
}

/**
 * Opens an outside address (mail, telephone, web) in the system's default
 * program instead of navigating the page; when the opener fails, in a new
 * browser window without opener access.
 */
export function openExternal(url: string, ev?: { preventDefault(): void }): void {
  ev?.preventDefault();
  openUrl(url).catch(() => {
    window.open(url, "_blank", "noopener,noreferrer");
  });
}

/**
 * Prints the current window through the backend (the system's print dialog);
 * when that fails, through the web view's own printing.
 */
export async function printWindow(): Promise<void> {
  try {
    await invokeCommand("print_window", {}, { silent: true });
  } catch {
    window.print();
  }
}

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
    openExternal(href, ev);
  };
  doc.addEventListener("click", onClick);
  return () => doc.removeEventListener("click", onClick);
}
