import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { focusNextStop } from "../../shell/enterNavigation";

export interface ListPlacement {
  top: number;
  left: number;
  width: number;
}

/**
 * Where a type-ahead field's list is drawn: 4 px below the field, at its left
 * edge, at least as wide. Followed while the list is open, on every scroll
 * anywhere in the page and on resizing, so the list stays with a field
 * inside a scrolled table.
 */
export function useListPlacement(fieldRef: RefObject<HTMLElement | null>, open: boolean): ListPlacement | null {
  const [pos, setPos] = useState<ListPlacement | null>(null);
  const place = useCallback(() => {
    const r = fieldRef.current?.getBoundingClientRect();
    if (r) setPos({ top: r.bottom + 4, left: r.left, width: r.width });
  }, [fieldRef]);
  useLayoutEffect(() => {
    if (!open) return;
    place();
    window.addEventListener("scroll", place, true);
    window.addEventListener("resize", place);
    return () => {
      window.removeEventListener("scroll", place, true);
      window.removeEventListener("resize", place);
    };
  }, [open, place]);
  return pos;
}

/**
 * The highlighted entry of a type-ahead list, kept within the list's length
 * as results change, and the timer that closes the list a moment after the
 * field loses the focus (cleared when the field goes away).
 */
export function useListHighlight(count: number) {
  const [highlight, setHighlight] = useState(0);
  const closeTimer = useRef<number | null>(null);
  useEffect(
    () => () => {
      if (closeTimer.current !== null) window.clearTimeout(closeTimer.current);
    },
    [],
  );
  useEffect(() => {
    if (highlight >= count && count > 0) setHighlight(count - 1);
  }, [count, highlight]);
  return { highlight, setHighlight, closeTimer };
}

/**
 * Moves the focus on from the field to the next one once the screen has
 * redrawn for a choice made with Enter: the fields that follow may depend on
 * the choice (a customer's fields replace the walk-in ones; a line's batch
 * list is reloaded), and a field that goes away would take the focus with it.
 */
export function useWalkOnAfterDraw(fieldRef: RefObject<HTMLElement | null>): () => void {
  const [walk, setWalk] = useState(false);
  useEffect(() => {
    if (!walk) return;
    setWalk(false);
    const field = fieldRef.current;
    if (field && document.activeElement === field) focusNextStop(field);
  }, [walk, fieldRef]);
  return useCallback(() => setWalk(true), []);
}
