import type { KeyboardEvent as ReactKeyboardEvent, RefObject } from "react";
import { useScreenKeys } from "../../shell/screenKeys";
import { enterStops, isEnterNavigationTarget } from "../../shell/enterNavigation";

/** Alt+N opens a new form, Ctrl+S saves the open one (as its save button would). */
export function useFormKeys(onNew: () => void, onSave: (() => void) | null): void {
  useScreenKeys({ onNew, onSave: onSave ?? undefined });
}

/**
 * For a form whose save button sits in the panel's footer, outside the form:
 * Enter in the form's last field moves to that button (the next Enter saves).
 */
export function enterToSave(save: RefObject<HTMLButtonElement | null>) {
  return (ev: ReactKeyboardEvent<HTMLFormElement>) => {
    if (!isEnterNavigationTarget(ev.nativeEvent)) return;
    const stops = enterStops(ev.currentTarget);
    if (stops[stops.length - 1] !== ev.target || !save.current) return;
    ev.preventDefault();
    save.current.focus();
  };
}
