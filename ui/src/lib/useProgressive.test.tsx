// @vitest-environment jsdom
import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { firstFit, useProgressive } from "./useProgressive";

const size = (n: number) => n;

describe("firstFit", () => {
  it.each([
    { items: [3, 3, 3], budget: 6, from: 0, expect: 2 },
    { items: [3, 3, 3], budget: 7, from: 0, expect: 2 },
    { items: [10, 1], budget: 5, from: 0, expect: 1 }, // one too big still goes
    { items: [3, 3, 3], budget: 6, from: 2, expect: 3 },
    { items: [], budget: 6, from: 0, expect: 0 },
  ])("$items in $budget from $from → $expect", ({ items, budget, from, expect: n }) => {
    expect(firstFit(items, size, budget, from)).toBe(n);
  });
});

describe("useProgressive", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] }));
  afterEach(() => vi.useRealTimers());

  function Shown({ items }: { items: number[] }) {
    return <p>{useProgressive(items, size, 5)}</p>;
  }

  it("draws the first budget at once, then the rest budget by budget, and starts again for new items", async () => {
    const first = [2, 2, 2, 2, 2];
    const { container, rerender } = render(<Shown items={first} />);
    const shown = () => container.textContent;
    const frames = async () => {
      for (let i = 0; i < 5; i++) await act(async () => vi.advanceTimersByTime(100));
    };
    expect(shown()).toBe("2");
    await frames();
    expect(shown()).toBe("5");
    rerender(<Shown items={first} />);
    expect(shown()).toBe("5");
    rerender(<Shown items={[4, 4, 4]} />);
    expect(shown()).toBe("1");
    await frames();
    expect(shown()).toBe("3");
  });
});
