import { useEffect, type KeyboardEvent as ReactKeyboardEvent, type RefObject } from "react";
import { enterStops, isEnterNavigationTarget } from "../../shell/enterNavigation";

/**
 * The voucher screens' keys: Alt+N opens a new form, Ctrl+S saves the open
 * one (as its save button would).
 */
export function useFormKeys(onNew: () => void, onSave: (() => void) | null): void {
  useEffect(() => {
    const onKey = (ev: KeyboardEvent) => {
      if (ev.altKey && !ev.ctrlKey && !ev.metaKey && ev.key.toLowerCase() === "n") {
        ev.preventDefault();
        onNew();
      } else if (ev.ctrlKey && !ev.altKey && !ev.metaKey && ev.key.toLowerCase() === "s" && onSave) {
        ev.preventDefault();
        onSave();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onNew, onSave]);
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
