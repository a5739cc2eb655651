import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { focusNextStop } from "../../shell/enterNavigation";

export interface ListPlacement {
  /** The list's top edge, when it opens below the field. */
  top?: number;
  /** The distance of the list's bottom edge from the bottom of the window, when it opens above the field. */
  bottom?: number;
  left: number;
  width: number;
  maxHeight: number;
}

const GAP = 4;
const EDGE = 8;

/**
 * Where a type-ahead field's list opens so that it can be seen: 4 px below
 * the field, at its left edge and at least as wide, unless the window has
 * not room below for the list (`wanted`, its height, at most `maxHeight`)
 * and has more room above, where it then opens instead. Either way it is
 * cut to the room there is, with its own scroll bar.
 */
export function placeList(
  field: { top: number; bottom: number; left: number; width: number },
  windowHeight: number,
  wanted: number,
  maxHeight: number,
): ListPlacement {
  const below = windowHeight - field.bottom - GAP - EDGE;
  const above = field.top - GAP - EDGE;
  const need = Math.min(wanted, maxHeight);
  const side = { left: field.left, width: field.width };
  if (below >= need || below >= above) return { top: field.bottom + GAP, ...side, maxHeight: Math.max(0, Math.min(maxHeight, below)) };
  return { bottom: windowHeight - field.top + GAP, ...side, maxHeight: Math.min(maxHeight, above) };
}

const samePlace = (a: ListPlacement | null, b: ListPlacement) =>
  a !== null && a.top === b.top && a.bottom === b.bottom && a.left === b.left && a.width === b.width && a.maxHeight === b.maxHeight;

/**
 * The placement of a type-ahead field's list (`placeList`), followed while
 * the list is open: on every scroll anywhere in the page, on resizing, at
 * the end of an animation or transition (a side panel that slides in with
 * the field already focused) and whenever the list is drawn again (its
 * height changes with its results), so the list stays with its field. When the list
 * opens, the field is first brought into view.
 */
export function useListPlacement(
  fieldRef: RefObject<HTMLElement | null>,
  open: boolean,
  listRef?: RefObject<HTMLElement | null>,
  maxHeight = 320,
): ListPlacement | null {
  const [pos, setPos] = useState<ListPlacement | null>(null);
  const place = useCallback(() => {
    const r = fieldRef.current?.getBoundingClientRect();
    if (!r) return;
    const wanted = listRef?.current?.scrollHeight || maxHeight;
    const next = placeList(r, window.innerHeight, wanted, maxHeight);
    setPos((prev) => (samePlace(prev, next) ? prev : next));
  }, [fieldRef, listRef, maxHeight]);
  useLayoutEffect(() => {
    if (!open) return;
    fieldRef.current?.scrollIntoView?.({ block: "nearest" });
    place();
    window.addEventListener("scroll", place, true);
    window.addEventListener("resize", place);
    window.addEventListener("animationend", place, true);
    window.addEventListener("transitionend", place, true);
    return () => {
      window.removeEventListener("scroll", place, true);
      window.removeEventListener("resize", place);
      window.removeEventListener("animationend", place, true);
      window.removeEventListener("transitionend", place, true);
    };
  }, [open, place, fieldRef]);
  // Every drawing of the list may change its height.
  useLayoutEffect(() => {
    if (open) place();
  });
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
