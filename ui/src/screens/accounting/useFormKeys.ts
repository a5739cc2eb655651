import { useEffect } from "react";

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
