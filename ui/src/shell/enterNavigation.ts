// Enter moves to the next field of a form, as on the counter's old
// keyboard-driven programs: a window listener (normal phase) run after the
// screens' own handlers.

// A tick box is a stop like any field: Space ticks it and Enter walks on
// (left alone, Enter on one would save its form before the fields after it).
const SKIPPED_INPUT_TYPES = new Set(["submit", "button", "image", "reset"]);

function isDisplayed(el: HTMLElement): boolean {
  if (el.hidden) return false;
  if (el.getClientRects().length === 0) return false;
  const style = el.ownerDocument.defaultView?.getComputedStyle(el);
  return !style || (style.visibility !== "hidden" && style.display !== "none");
}

/** The elements Enter walks through, in document order. */
export function enterStops(scope: ParentNode): HTMLElement[] {
  const candidates = scope.querySelectorAll<HTMLElement>(
    "input, select, textarea, button[type='submit'], button:not([type]), [tabindex]",
  );
  const out: HTMLElement[] = [];
  for (const el of candidates) {
    if (el instanceof HTMLInputElement) {
      if (el.type === "hidden" || el.disabled || el.readOnly) continue;
    } else if (el instanceof HTMLSelectElement) {
      if (el.disabled) continue;
    } else if (el instanceof HTMLTextAreaElement) {
      if (el.disabled || el.readOnly) continue;
    } else if (el instanceof HTMLButtonElement) {
      const isSubmit = el.type === "submit";
      const tab = el.getAttribute("tabindex");
      if (isSubmit) {
        if (el.disabled || el.hasAttribute("data-skip-enter")) continue;
      } else if (tab === null || tab === "-1") continue;
    } else if (el.getAttribute("tabindex") === "-1") continue;
    if (!isDisplayed(el)) continue;
    out.push(el);
  }
  return out;
}

/** Whether this key-down event is one the Enter navigation acts on. */
export function isEnterNavigationTarget(ev: KeyboardEvent): ev is KeyboardEvent & { target: HTMLElement } {
  if (ev.key !== "Enter" || ev.shiftKey || ev.ctrlKey || ev.metaKey || ev.altKey) return false;
  if (ev.defaultPrevented || ev.isComposing) return false;
  const t = ev.target;
  if (t instanceof HTMLInputElement) {
    if (SKIPPED_INPUT_TYPES.has(t.type)) return false;
  } else if (!(t instanceof HTMLSelectElement)) {
    return false;
  }
  return (t as HTMLElement).closest("[data-compact-enter='ignore']") === null;
}

/** Handles one key-down: moves to the next stop and returns true, or leaves the key alone. */
export function handleEnterNavigation(ev: KeyboardEvent): boolean {
  if (!isEnterNavigationTarget(ev)) return false;
  ev.preventDefault();
  focusNextStop(ev.target);
  return true;
}

/**
 * Moves the focus from `current` to the next stop of its form (or page), as
 * Enter does; false when there is none. Fields that keep Enter for themselves
 * (the product picker) call it once they are done with the key.
 */
export function focusNextStop(current: HTMLElement): boolean {
  const scope: ParentNode = current.closest("form") ?? current.ownerDocument;
  const stops = enterStops(scope);
  const i = stops.indexOf(current);
  if (i < 0) return false;
  if (i === stops.length - 1) {
    // A form whose save button stands outside it (a side sheet's footer,
    // tied to it by form="…") walks on to that button.
    const form = current.closest("form");
    const save = form
      ? [...form.elements].find((el): el is HTMLButtonElement => el instanceof HTMLButtonElement && el.type === "submit" && !form.contains(el))
      : undefined;
    if (!save || save.disabled || !isDisplayed(save)) return false;
    save.focus();
    return true;
  }
  const next = stops[i + 1];
  next.focus();
  if (next instanceof HTMLInputElement && next.type !== "checkbox" && next.type !== "radio") {
    try {
      next.select();
    } catch {
      // Inputs such as type=date or number cannot always be selected.
    }
  }
  return true;
}
