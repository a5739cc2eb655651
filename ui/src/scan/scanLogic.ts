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

/** How long a code begun by hand in the scan box waits for its next key before it is dropped. */
export const SCAN_BOX_HAND_QUIET_MS = 2000;

/**
 * The scanner's keys while one bill is saved and the next is not yet open:
 * the billing screen's scan box and keystroke buffer come and go in that
 * time, and a code typed across the change would be cut in two. The catcher
 * takes the keys aimed at the scan box or at no field, and leaves the keys
 * of other fields and every key with Ctrl, Alt or Meta alone.
 *
 * A code begun outside any field follows the keystroke buffer: gaps of 80 ms
 * at most, Enter ends a code of 4 or more. A code begun in the scan box
 * follows the box, also after the box has gone from the screen: whatever was
 * typed into it, scanned or by hand, is a code at Enter; without Enter it is
 * complete after 300 ms of quiet only when it came at scanner speed (45 ms
 * between keys) and has 6 characters or more. A code begun by hand and left
 * without Enter is dropped after 2 s of quiet.
 */
export class ScanCatch {
  private buffer = "";
  private lastKeyAt = Number.NEGATIVE_INFINITY;
  /** The code under way began in the scan box. */
  private inBox = false;
  /** Every key of the code under way came within the scan box's gap. */
  private fast = true;

  constructor(
    readonly minLength = KEY_BUFFER_MIN_LENGTH,
    readonly maxGapMs = KEY_BUFFER_MAX_GAP_MS,
    readonly idleMs = SCAN_BOX_IDLE_MS,
    readonly idleMinLength = SCAN_BOX_MIN_LENGTH,
    readonly boxGapMs = SCAN_BOX_MAX_GAP_MS,
    readonly handQuietMs = SCAN_BOX_HAND_QUIET_MS,
  ) {}

  /** How long after the last key `idle` decides on the code under way. */
  quietMs(): number {
    return this.inBox && !this.fast ? this.handQuietMs : this.idleMs;
  }

  /** A code under way (keys seen lately, no Enter yet). */
  pending(now: number): boolean {
    return this.buffer !== "" && now - this.lastKeyAt <= this.quietMs();
  }

  key(ev: { key: string; aim: KeyAim; modified: boolean }, now: number): CatchOutcome {
    if (ev.aim === "field" || ev.modified) return PASS;
    const gap = now - this.lastKeyAt;
    if (gap > (this.inBox ? this.quietMs() : this.maxGapMs)) this.buffer = "";
    this.lastKeyAt = now;
    if (ev.key === "Enter") {
      const code = this.inBox ? this.buffer.trim() : this.buffer;
      const complete = this.inBox ? code !== "" : code.length >= this.minLength;
      this.buffer = "";
      if (complete) return { take: true, preventDefault: true, code };
      // Enter on a button with no code before it is the user's own.
      return ev.aim === "scanBox" ? { take: true, preventDefault: true, code: null } : PASS;
    }
    if ([...ev.key].length !== 1) return PASS;
    if (this.buffer === "") {
      this.inBox = ev.aim === "scanBox";
      this.fast = true;
    } else if (gap > this.boxGapMs) {
      this.fast = false;
    }
    this.buffer += ev.key;
    return { take: true, preventDefault: ev.aim === "scanBox", code: null };
  }

  /**
   * Called when the keys have been quiet: the code under way when it is
   * complete without Enter, else null. A code typed by hand into the box
   * is kept for its Enter until it has been quiet too long.
   */
  idle(now: number): string | null {
    if (now - this.lastKeyAt < this.idleMs) return null;
    if (this.inBox && !this.fast && now - this.lastKeyAt <= this.handQuietMs) return null;
    const code = this.buffer.trim();
    const scanned = !this.inBox || this.fast;
    this.buffer = "";
    return scanned && code.length >= this.idleMinLength ? code : null;
  }
}
