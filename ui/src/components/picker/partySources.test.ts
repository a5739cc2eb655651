import { describe, expect, it } from "vitest";
import type { Customer, Supplier } from "../../api/types";
import { keyAction, listTakesEnter, moveHighlight, partyText, type ListState } from "./partySources";

const list = (s: Partial<ListState>): ListState => ({ highlight: 0, count: 3, fresh: true, typed: "ra", ...s });

describe("party picker keys", () => {
  it.each([
    ["ArrowDown", list({}), { do: "move", by: 1 }],
    ["ArrowUp", list({}), { do: "move", by: -1 }],
    ["Enter", list({ highlight: 2 }), { do: "choose", index: 2 }],
    // Results for older text: wait for the latest before choosing.
    ["Enter", list({ fresh: false }), { do: "wait" }],
    // Nothing found, or the field showing the chosen party: Enter walks on.
    ["Enter", list({ count: 0 }), null],
    ["Enter", list({ fresh: false, typed: "" }), null],
    ["Enter", list({ highlight: 3 }), null],
    ["Escape", list({}), { do: "close" }],
    ["Tab", list({}), null],
  ])("%s with %o", (key, state, action) => {
    expect(keyAction(key, state)).toEqual(action);
  });

  it.each([
    [0, 1, 3, 1],
    [2, 1, 3, 2],
    [0, -1, 3, 0],
    [2, -1, 3, 1],
    [0, 1, 0, 0],
    [0, -1, 0, 0],
  ] as const)("highlight %i moved %i on a list of %i is %i", (h, by, count, to) => {
    expect(moveHighlight(h, by, count)).toBe(to);
  });

  it.each([
    [true, list({}), true],
    // Typed text still being searched: the list waits for it.
    [true, list({ count: 0, fresh: false }), true],
    [true, list({ count: 0 }), false],
    // The field showing the chosen party while the list loads: Enter walks on
    // (claimed and left alone, it posted the form the field stands in).
    [true, list({ fresh: false, typed: "" }), false],
    [true, list({ count: 0, fresh: false, typed: "" }), false],
    [false, list({}), false],
  ])("open %s, %o: the list takes Enter %s", (open, state, takes) => {
    expect(listTakesEnter(open, state)).toBe(takes);
  });

  it("shows a party with its detail only when there is one", () => {
    expect(partyText("customer", { name: "Ravi Kumar", phone: "9876543210" } as Customer)).toBe("Ravi Kumar · 9876543210");
    expect(partyText("customer", { name: "Walk-in", phone: null } as Customer)).toBe("Walk-in");
    expect(partyText("supplier", { name: "Sun Distributors", phone: "", gstin: "27AAAAA0000A1Z5" } as Supplier)).toBe(
      "Sun Distributors · 27AAAAA0000A1Z5",
    );
  });
});
