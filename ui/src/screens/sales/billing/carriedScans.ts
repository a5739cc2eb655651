import { toast } from "sonner";
import { isEditableTarget, ScanCatch, type KeyAim } from "../../../scan/scanLogic";

/**
 * Codes scanned while a bill was being saved, or after it, before the next
 * bill opened. They belong to the next bill: the billing screen adds them,
 * in the order scanned, once a new bill opens (or to the same bill when its
 * save failed).
 */
const carried: string[] = [];

export function carryScan(code: string): void {
  carried.push(code);
}

export function carriedCount(): number {
  return carried.length;
}

/** The codes kept so far, oldest first; the store is empty afterwards. */
export function takeCarriedScans(): string[] {
  return carried.splice(0);
}

/** The notice after a save that kept scans for the next bill. */
export function carriedNotice(count: number): string {
  return count === 1
    ? "1 item scanned while saving will be added to the next bill"
    : `${count} items scanned while saving will be added to the next bill`;
}

const NOTICE_ID = "carried-scans";

/** Says how many items wait for the next bill; it stays until the next bill takes them. */
export function showCarriedNotice(): void {
  const n = carriedCount();
  if (n > 0) toast.info(carriedNotice(n), { id: NOTICE_ID, description: "Press F1 for the next bill.", duration: Infinity });
}

// ---- catching the scanner between two bills ------------------------------------------
//
// From the moment a bill is sent until the next bill is open, the scan box
// and the keystroke buffer of the billing screen come and go (the saved
// bill replaces the screen, F1 brings a new one), so the scanner's keys are
// taken here instead, on the window before anyone else sees them. What a
// completed code does is up to whoever holds the catch: while saving and
// while the saved bill is shown it is carried to the next bill; once the
// next bill is open it is scanned into it.

type Receiver = (code: string) => void;

interface Catch {
  receiver: Receiver;
  /** Catching only while the page is at one of these paths: a key on any other screen is that screen's. */
  paths: string[];
  /** Handed over: stop as soon as no code is under way. */
  released: boolean;
  logic: ScanCatch;
  timer: number | null;
  onKey: (ev: KeyboardEvent) => void;
}

let current: Catch | null = null;

function aimOf(target: EventTarget | null): KeyAim {
  if (target instanceof HTMLElement && target.getAttribute("aria-label") === "Scan barcode") return "scanBox";
  return isEditableTarget(target) ? "field" : "other";
}

const currentPath = () => {
  try {
    return decodeURIComponent(window.location.pathname);
  } catch {
    return window.location.pathname;
  }
};

function deliver(c: Catch, code: string) {
  const receiver = c.receiver;
  void Promise.resolve()
    .then(() => receiver(code))
    .catch(() => {});
}

function end(c: Catch) {
  if (c.timer !== null) window.clearTimeout(c.timer);
  window.removeEventListener("keydown", c.onKey, true);
  if (current === c) current = null;
}

/** Decides on the code under way once the keys have been quiet for `ms`, and again while it waits for its Enter. */
function arm(c: Catch, ms: number) {
  c.timer = window.setTimeout(() => {
    c.timer = null;
    const now = performance.now();
    const code = c.logic.idle(now);
    if (code !== null) deliver(c, code);
    if (c.logic.pending(now)) arm(c, c.logic.quietMs());
    else if (c.released) end(c);
  }, ms);
}

/**
 * Starts taking the scanner's keys (or changes who gets the codes, when
 * already started): completed codes go to `receiver` while the page is at
 * one of `paths`.
 */
export function catchScans(receiver: Receiver, paths: string[]): void {
  if (current) {
    Object.assign(current, { receiver, paths, released: false });
    return;
  }
  const c: Catch = {
    receiver,
    paths,
    released: false,
    logic: new ScanCatch(),
    timer: null,
    onKey: (ev) => {
      if (!c.paths.includes(currentPath())) return;
      const out = c.logic.key(
        { key: ev.key, aim: aimOf(ev.target), modified: ev.ctrlKey || ev.altKey || ev.metaKey },
        ev.timeStamp,
      );
      if (!out.take) return;
      if (out.preventDefault) ev.preventDefault();
      ev.stopImmediatePropagation();
      if (c.timer !== null) window.clearTimeout(c.timer);
      c.timer = null;
      if (out.code !== null) deliver(c, out.code);
      if (c.released && !c.logic.pending(ev.timeStamp)) {
        end(c);
        return;
      }
      arm(c, c.logic.idleMs);
    },
  };
  current = c;
  window.addEventListener("keydown", c.onKey, true);
}

/**
 * Gives the scanner back to the screen: a code under way still reaches
 * `receiver` when it completes, then the screen's own scan box and buffer
 * take over. The notice about carried items goes, since whoever takes them
 * back now holds them.
 */
export function releaseScans(receiver: Receiver): void {
  toast.dismiss(NOTICE_ID);
  const c = current;
  if (!c) return;
  c.receiver = receiver;
  c.released = true;
  if (!c.logic.pending(performance.now())) end(c);
}

/** Whether the scanner's keys are being taken (for tests). */
export function catchingScans(): boolean {
  return current !== null;
}
