import { describe, expect, it } from "vitest";
import { HandlerQueue, ScanCatch, ScanKeyBuffer, ScanSpeed, type KeyAim } from "./scanLogic";

/** Keys as [key, ms since the previous key] pairs; "⏎" is Enter. */
type Burst = [string, number][];

function run(buffer: ScanKeyBuffer, keys: Burst, inField = false, start = 1000) {
  const codes: string[] = [];
  let now = start;
  for (const [key, gap] of keys) {
    now += gap;
    const out = buffer.key({ key: key === "⏎" ? "Enter" : key, inField }, now);
    if (out) codes.push(out.code);
  }
  return codes;
}

const scanner = (code: string, gap = 10): Burst => [...[...code].map((c): [string, number] => [c, gap]), ["⏎", gap]];

describe("ScanKeyBuffer", () => {
  it.each<[string, Burst, string[]]>([
    ["a scanner burst ending in Enter", scanner("8901234567890"), ["8901234567890"]],
    ["exactly 4 characters", scanner("ABCD"), ["ABCD"]],
    ["3 characters do nothing", scanner("ABC"), []],
    ["gaps of exactly 80 ms still count", scanner("12345", 80), ["12345"]],
    ["gaps of 81 ms restart the buffer each key", scanner("12345", 81), []],
    [
      "a slow key before the burst is dropped",
      ([["x", 5], ...scanner("5678", 10)] as Burst).map(([k, g], i): [string, number] => [k, i === 1 ? 200 : g]),
      ["5678"],
    ],
    ["human typing never fires", [["1", 150], ["2", 150], ["3", 150], ["4", 150], ["⏎", 150]], []],
    [
      "keys with long names add nothing but keep the burst alive",
      [["Shift", 5], ["A", 5], ["Shift", 5], ["B", 5], ["ArrowLeft", 5], ["1", 5], ["2", 5], ["⏎", 5]],
      ["AB12"],
    ],
    ["two codes in a row", [...scanner("1111"), ...scanner("2222")], ["1111", "2222"]],
    ["space and punctuation are characters", scanner("A-1 /"), ["A-1 /"]],
    [
      "Enter after a pause finds an empty buffer",
      [["1", 5], ["2", 5], ["3", 5], ["4", 5], ["⏎", 100]],
      [],
    ],
  ])("%s", (_name, keys, expected) => {
    expect(run(new ScanKeyBuffer(), keys)).toEqual(expected);
  });

  it("ignores keys aimed at fields entirely, leaving the buffer and its clock alone", () => {
    const b = new ScanKeyBuffer();
    expect(run(b, [["1", 5], ["2", 5]], false, 0)).toEqual([]);
    expect(b.key({ key: "x", inField: true }, 15)).toBeNull();
    expect(b.key({ key: "Enter", inField: true }, 20)).toBeNull();
    expect(b.text).toBe("12");
    expect(run(b, [["3", 20], ["4", 10], ["⏎", 10]], false, 10)).toEqual(["1234"]);
  });

  it("a short code stays in the buffer until a later key comes too late", () => {
    const b = new ScanKeyBuffer();
    run(b, scanner("ABC"));
    expect(b.text).toBe("ABC");
    b.key({ key: "D", inField: false }, 10_000);
    expect(b.text).toBe("D");
  });

  it("Enter of a completed code asks to cancel the key's default action", () => {
    const b = new ScanKeyBuffer();
    run(b, scanner("1234").slice(0, 4));
    expect(b.key({ key: "Enter", inField: false }, 1045)).toEqual({ code: "1234", preventDefault: true });
  });
});

describe("ScanSpeed", () => {
  /** Edits as [text after the edit, ms since the previous edit]. */
  function speed(edits: [string, number][], start = 5000) {
    const s = new ScanSpeed();
    let now = start;
    for (const [text, gap] of edits) {
      now += gap;
      s.edit(text, now);
    }
    return s;
  }

  const typed = (code: string, gap: number): [string, number][] => [...code].map((_, i) => [code.slice(0, i + 1), gap]);

  it.each<[string, [string, number][], boolean]>([
    ["scanner speed, 8 characters", typed("89012345", 8), true],
    ["edits exactly 45 ms apart still count", typed("89012345", 45), true],
    ["a single slow edit turns the flag off", [...typed("8901", 8), ["89012", 46], ["890123", 8]], false],
    ["typed by hand", typed("890123", 120), false],
    ["pasted in one piece", [["8901234567", 3000]], false],
    ["back to one character turns it on again", [...typed("89", 200), ["8", 500]], true],
  ])("%s", (_name, edits, fast) => {
    expect(speed(edits).scannerSpeed).toBe(fast);
  });

  it.each<[string, boolean, boolean]>([
    ["123456", true, true],
    ["12345", true, false],
    ["  12345  ", true, false],
    ["1234567", false, false],
  ])("auto-submit of %j at scanner speed %s → %s", (text, fast, expected) => {
    const s = fast ? speed(typed(text, 5)) : speed(typed(text, 100));
    expect(s.shouldAutoSubmit(text)).toBe(expected);
  });
});

describe("HandlerQueue", () => {
  it("runs handlers one after the other in arrival order, surviving failures", async () => {
    const q = new HandlerQueue();
    const log: string[] = [];
    const slow = (name: string, ms: number, fail = false) => () =>
      new Promise<void>((resolve, reject) =>
        setTimeout(() => {
          log.push(name);
          if (fail) reject(new Error(name));
          else resolve();
        }, ms),
      );
    q.push(slow("a", 30));
    q.push(slow("b", 1, true));
    await q.push(slow("c", 1));
    expect(log).toEqual(["a", "b", "c"]);
  });
});

describe("ScanCatch", () => {
  /** Feeds keys aimed at `aim`; returns the codes and what became of each key ("t" taken, "p" taken and prevented, "-" left). */
  function feed(c: ScanCatch, keys: Burst, aim: KeyAim, start = 1000) {
    const codes: string[] = [];
    let what = "";
    let now = start;
    for (const [key, gap] of keys) {
      now += gap;
      const out = c.key({ key: key === "⏎" ? "Enter" : key, aim, modified: false }, now);
      if (out.code) codes.push(out.code);
      what += out.preventDefault ? "p" : out.take ? "t" : "-";
    }
    return { codes, what, end: now };
  }

  it.each<[string, KeyAim, Burst, string[], string]>([
    ["a scan at no field: the characters pass on unseen by others, Enter is kept from the focused button", "other", scanner("12345"), ["12345"], "ttttt" + "p"],
    ["a scan into the scan box: nothing reaches the box", "scanBox", scanner("12345"), ["12345"], "pppppp"],
    ["Enter alone on a button is the user's", "other", [["⏎", 500]], [], "-"],
    ["a scan into another field is that field's", "field", scanner("12345"), [], "------"],
    ["slow keys never make a code", "other", scanner("12345", 120), [], "ttttt-"],
    ["function keys and arrows are left alone", "other", [["F1", 5], ["ArrowDown", 5]], [], "--"],
    ["a code typed by hand into the scan box is a code at Enter, as in the box", "scanBox", scanner("12345", 150), ["12345"], "pppppp"],
    ["a short code in the scan box goes to the box's search as typed, spaces trimmed", "scanBox", scanner(" 12 ", 150), ["12"], "ppppp"],
    ["Enter alone in the scan box is kept from the box", "scanBox", [["⏎", 500]], [], "p"],
  ])("%s", (_name, aim, keys, codes, what) => {
    const out = feed(new ScanCatch(), keys, aim);
    expect(out.codes).toEqual(codes);
    expect(out.what).toBe(what);
  });

  it("keys with Ctrl, Alt or Meta (Ctrl+S) are left alone", () => {
    expect(new ScanCatch().key({ key: "s", aim: "scanBox", modified: true }, 1000)).toMatchObject({ take: false, code: null });
  });

  it("a code begun in the scan box keeps its keys after the box has gone, however slowly they come", () => {
    const c = new ScanCatch();
    const begun = feed(c, scanner("8902").slice(0, -1), "scanBox");
    // The bill is saved: the box leaves the screen, the rest of the code arrives late at no field.
    const rest = feed(c, [...scanner("000000035", 120).slice(0, -1), ["⏎", 320]], "other", begun.end);
    expect(rest.codes).toEqual(["8902000000035"]);
    expect(rest.what).toBe("t".repeat(9) + "p");
    // A code begun at no field still follows the 80 ms gap.
    expect(feed(c, [["8", 5], ["9", 120], ["0", 120], ["2", 120], ["⏎", 5]], "other", rest.end + 5000).codes).toEqual([]);
  });

  it("a code typed by hand into the scan box waits for its Enter, and is dropped after 2 s of quiet", () => {
    const c = new ScanCatch();
    const typed = feed(c, scanner("123456", 150).slice(0, -1), "scanBox");
    expect(c.quietMs()).toBe(2000);
    expect(c.idle(typed.end + 300)).toBeNull();
    expect(c.pending(typed.end + 300)).toBe(true);
    expect(feed(c, [["7", 1000], ["⏎", 1500]], "scanBox", typed.end).codes).toEqual(["1234567"]);
    const left = feed(c, scanner("98765", 150).slice(0, -1), "scanBox", 20_000);
    expect(c.idle(left.end + 2001)).toBeNull();
    expect(c.pending(left.end + 2001)).toBe(false);
    expect(feed(c, [["⏎", 2100]], "scanBox", left.end).codes).toEqual([]);
  });

  it("a code of 6 or more without Enter completes once the keys are quiet; a shorter one is dropped", () => {
    const c = new ScanCatch();
    const long = feed(c, scanner("123456").slice(0, -1), "scanBox");
    expect(c.pending(long.end)).toBe(true);
    expect(c.idle(long.end + 100)).toBeNull();
    expect(c.idle(long.end + 300)).toBe("123456");
    expect(c.pending(long.end + 300)).toBe(false);
    const short = feed(c, scanner("12345").slice(0, -1), "other", 5000);
    expect(c.idle(short.end + 300)).toBeNull();
    expect(c.pending(short.end + 300)).toBe(false);
  });
});
