import { useEffect, useState } from "react";

/** How many of `items`, from the first, fit in `budget` (at least one). */
export function firstFit<T>(items: readonly T[], weight: (item: T) => number, budget: number, from = 0): number {
  let n = from;
  let used = 0;
  while (n < items.length && (n === from || used + weight(items[n]) <= budget)) {
    used += weight(items[n]);
    n += 1;
  }
  return n;
}

/**
 * How many of `items` to draw: at first those that fit in `budget`, then a
 * budget more after each frame the browser paints, until all are drawn. A
 * long page shows its top at once instead of after every row is laid out.
 * A new `items` array starts again from its first budget.
 */
export function useProgressive<T>(items: readonly T[], weight: (item: T) => number, budget: number): number {
  const [state, setState] = useState(() => ({ items, shown: firstFit(items, weight, budget) }));
  let current = state;
  if (state.items !== items) {
    current = { items, shown: firstFit(items, weight, budget) };
    setState(current);
  }
  useEffect(() => {
    if (current.shown >= items.length) return;
    // After the next paint: a frame, then a task.
    let timer = 0;
    const frame = window.requestAnimationFrame(() => {
      timer = window.setTimeout(() => {
        setState((s) => (s.items === items ? { items, shown: firstFit(items, weight, budget, s.shown) } : s));
      }, 0);
    });
    return () => {
      window.cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [items, current.shown, weight, budget]);
  return current.shown;
}
