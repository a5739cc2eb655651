// The timing rules that tell a barcode scanner from a person typing. A
// scanner is a keyboard that types a whole code within a few milliseconds
// and, as a rule, ends it with Enter.

export const KEY_BUFFER_MIN_LENGTH = 4;
export const KEY_BUFFER_MAX_GAP_MS = 80;

export const SCAN_BOX_MAX_GAP_MS = 45;
export const SCAN_BOX_IDLE_MS = 300;
export const SCAN_BOX_MIN_LENGTH = 6;

/** What the key buffer needs to know of one key-down event. */
export interface KeyLike {
  key: string;
  /** The event was aimed at an input field, text area, select list or editable element. */
  inField: boolean;
}

export type KeyOutcome = { code: string; preventDefault: true } | null;

/**
 * The keystroke buffer: catches codes typed while no field has the focus.
 * Feed it every key-down with the monotonic time in milliseconds; it returns
 * the completed code when Enter ends a burst of at least the minimum length.
 */
export class ScanKeyBuffer {
  private buffer = "";
  private lastKeyAt = Number.NEGATIVE_INFINITY;

  constructor(
    readonly minLength = KEY_BUFFER_MIN_LENGTH,
    readonly maxGapMs = KEY_BUFFER_MAX_GAP_MS,
  ) {}

  /** The buffered text (never shown; for tests). */
  get text(): string {
    return this.buffer;
  }

  key(ev: KeyLike, now: number): KeyOutcome {
    if (ev.inField) return null;
    if (now - this.lastKeyAt > this.maxGapMs) this.buffer = "";
    this.lastKeyAt = now;
    if (ev.key === "Enter") {
      if (this.buffer.length >= this.minLength) {
        const code = this.buffer;
        this.buffer = "";
        return { code, preventDefault: true };
      }
      return null;
    }
    if ([...ev.key].length === 1) this.buffer += ev.key;
    return null;
  }
}

/**
 * The scan box's edit rule: a text that grows by more than one character
 * with more than the maximum gap since the previous edit was typed (or
 * pasted) by hand, and is then never submitted automatically.
 */
export class ScanSpeed {
  private lastEditAt = 0;
  private fast = true;

  constructor(readonly maxGapMs = SCAN_BOX_MAX_GAP_MS) {}

  get scannerSpeed(): boolean {
    return this.fast;
  }

  edit(text: string, now: number): void {
    const gap = now - this.lastEditAt;
    this.lastEditAt = now;
    if (text.length > 1 && gap > this.maxGapMs) this.fast = false;
    if (text.length <= 1) this.fast = true;
  }

  reset(): void {
    this.fast = true;
  }

  /** Whether the idle timer, firing now, should submit this text. */
  shouldAutoSubmit(text: string, minLength = SCAN_BOX_MIN_LENGTH): boolean {
    return this.fast && text.trim().length >= minLength;
  }
}

/** Whether a key-down's target is a field that keeps its own keys. */
export function isEditableTarget(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== "string") return false;
  const el = target as HTMLElement;
  const tag = el.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || el.isContentEditable === true;
}

/** Runs handler calls one after another in arrival order; a failure does not stop later runs. */
export class HandlerQueue {
  private tail: Promise<unknown> = Promise.resolve();

  push(run: () => Promise<unknown> | unknown): Promise<void> {
    const next = this.tail.then(run).then(
      () => undefined,
      () => undefined,
    );
    this.tail = next;
    return next;
  }
}

/** Where a key-down was aimed, as the scan catcher sees it. */
export type KeyAim = "scanBox" | "field" | "other";

/**
 * What the scan catcher does with one key: `take` keeps it from every other
 * listener (the screen's own buffer and scan box), `preventDefault` also
 * keeps it from typing into the field it was aimed at, and `code` is a
 * completed code.
 */
export interface CatchOutcome {
  take: boolean;
  preventDefault: boolean;
  code: string | null;
}

const PASS: CatchOutcome = { take: false, preventDefault: false, code: null };

/**
 * The scanner's keys while one bill is saved and the next is not yet open:
 * the billing screen's scan box and keystroke buffer come and go in that
 * time, and a code typed across the change would be cut in two. The catcher
 * takes the keys aimed at the scan box or at no field (as the keystroke
 * buffer does, 80 ms gaps, Enter ends a code of 4 or more), and leaves the
 * keys of other fields and every key with Ctrl, Alt or Meta alone. A code
 * of 6 or more that ends without Enter is complete once the keys have been
 * quiet for 300 ms, as in the scan box.
 */
export class ScanCatch {
  private buffer = "";
  private lastKeyAt = Number.NEGATIVE_INFINITY;

  constructor(
    readonly minLength = KEY_BUFFER_MIN_LENGTH,
    readonly maxGapMs = KEY_BUFFER_MAX_GAP_MS,
    readonly idleMs = SCAN_BOX_IDLE_MS,
    readonly idleMinLength = SCAN_BOX_MIN_LENGTH,
  ) {}

  /** A code under way (keys seen within the gap, no Enter yet). */
  pending(now: number): boolean {
    return this.buffer !== "" && now - this.lastKeyAt <= this.idleMs;
  }

  key(ev: { key: string; aim: KeyAim; modified: boolean }, now: number): CatchOutcome {
    if (ev.aim === "field" || ev.modified) return PASS;
    if (now - this.lastKeyAt > this.maxGapMs) this.buffer = "";
    this.lastKeyAt = now;
    if (ev.key === "Enter") {
      if (this.buffer.length >= this.minLength) {
        const code = this.buffer;
        this.buffer = "";
        return { take: true, preventDefault: true, code };
      }
      // Enter on a button with no code before it is the user's own.
      return ev.aim === "scanBox" ? { take: true, preventDefault: true, code: null } : PASS;
    }
    if ([...ev.key].length !== 1) return PASS;
    this.buffer += ev.key;
    return { take: true, preventDefault: ev.aim === "scanBox", code: null };
  }

  /** Called when the keys have been quiet: a long enough code without Enter, or null (the buffer is emptied either way). */
  idle(now: number): string | null {
    if (now - this.lastKeyAt < this.idleMs) return null;
    const code = this.buffer.trim();
    this.buffer = "";
    return code.length >= this.idleMinLength ? code : null;
  }
}
