import { describe, expect, it } from "vitest";
import { screenKeyOf } from "./screenKeys";

const ev = (key: string, code: string, mods: Partial<Record<"altKey" | "ctrlKey" | "metaKey" | "shiftKey", boolean>> = {}) => ({
  key,
  code,
  altKey: false,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  ...mods,
});

describe("screenKeyOf", () => {
  it.each([
    [ev("n", "KeyN", { altKey: true }), "new"],
    // A keyboard layout or Alt combination that reports another character still has the key's code.
    [ev("ñ", "KeyN", { altKey: true }), "new"],
    [ev("s", "KeyS", { ctrlKey: true }), "save"],
    [ev("S", "KeyS", { ctrlKey: true, shiftKey: true }), null],
    [ev("n", "KeyN"), null],
    [ev("n", "KeyN", { ctrlKey: true }), null],
    [ev("s", "KeyS", { altKey: true }), null],
    [ev("s", "KeyS", { ctrlKey: true, altKey: true }), null],
    [ev("s", "KeyS", { metaKey: true }), null],
  ])("%o → %s", (e, want) => {
    expect(screenKeyOf(e)).toBe(want);
  });
});
