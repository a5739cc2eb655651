// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { act, renderHook } from "@testing-library/react";
import { placeList, useListPlacement } from "./listPlacement";

// A field 32 px high at x 300, 200 px wide, in a window 728 px high.
const field = (top: number) => ({ top, bottom: top + 32, left: 300, width: 200 });

describe("placeList", () => {
  it.each([
    ["room below: 4 px under the field", 100, 320, 320, { top: 136, maxHeight: 320 }],
    ["a short list fits below a low field", 560, 120, 320, { top: 596, maxHeight: 124 }],
    ["no room below, more above: it opens above, 4 px over the field", 600, 320, 320, { bottom: 132, maxHeight: 320 }],
    ["a long list below a field in the middle: below, at most the highest a list goes", 300, 600, 320, { top: 336, maxHeight: 320 }],
    ["no room for the whole list below nor above: the larger side, cut to fit", 330, 600, 400, { top: 366, maxHeight: 354 }],
    ["a field half under the window's foot: above", 700, 320, 320, { bottom: 32, maxHeight: 320 }],
  ])("%s", (_name, top, wanted, max, expected) => {
    const got = placeList(field(top), 728, wanted, max);
    expect(got).toEqual({ left: 300, width: 200, ...expected });
    // Always within the window.
    const listTop = got.top ?? 728 - got.bottom! - got.maxHeight;
    expect(listTop).toBeGreaterThanOrEqual(0);
    expect(listTop + got.maxHeight).toBeLessThanOrEqual(728);
  });
});

describe("useListPlacement", () => {
  it("follows a field that moved without a scroll or resize, once its panel's slide ends", () => {
    const field = document.createElement("input");
    document.body.append(field);
    let left = 772;
    field.getBoundingClientRect = () => ({ top: 200, bottom: 232, left, right: left + 600, width: 600, height: 32 }) as DOMRect;
    const { result } = renderHook(() => useListPlacement({ current: field }, true));
    expect(result.current?.left).toBe(772);
    left = 747;
    act(() => {
      field.dispatchEvent(new Event("animationend", { bubbles: true }));
    });
    expect(result.current).toMatchObject({ left: 747, top: 236 });
    left = 700;
    act(() => {
      field.dispatchEvent(new Event("transitionend", { bubbles: true }));
    });
    expect(result.current?.left).toBe(700);
    field.remove();
  });
});
