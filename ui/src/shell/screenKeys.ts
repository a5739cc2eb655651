import { useEffect, useRef } from "react";

// The two keys an entry screen answers besides the shell's function keys:
// Alt+N starts something new (a line on an entry screen, a document on a
// list) and Ctrl+S saves. Both work from inside any field; a screen that
// does not pass an action leaves the key alone.

export const NEW_KEY_HINT = "Alt+N";
export const SAVE_KEY_HINT = "Ctrl+S";

export type ScreenKey = "new" | "save";

/** Which of the two keys this key-down is, or null. */
export function screenKeyOf(ev: Pick<KeyboardEvent, "key" | "code" | "altKey" | "ctrlKey" | "metaKey" | "shiftKey">): ScreenKey | null {
  const letter = ev.code === "KeyN" || ev.code === "KeyS" ? ev.code.slice(3).toLowerCase() : ev.key.toLowerCase();
  if (ev.shiftKey || ev.metaKey) return null;
  if (ev.altKey && !ev.ctrlKey && letter === "n") return "new";
  if (ev.ctrlKey && !ev.altKey && letter === "s") return "save";
  return null;
}

/**
 * Listens for Alt+N and Ctrl+S while the calling screen is shown. The
 * actions are read at the moment of the key, so they always see the
 * screen's latest state.
 */
export function useScreenKeys(actions: { onNew?: () => void; onSave?: () => void }): void {
  const latest = useRef(actions);
  latest.current = actions;
  useEffect(() => {
    const onKey = (ev: KeyboardEvent) => {
      if (ev.repeat && screenKeyOf(ev) === "save") {
        ev.preventDefault();
        return;
      }
      const k = screenKeyOf(ev);
      const act = k === "new" ? latest.current.onNew : k === "save" ? latest.current.onSave : undefined;
      if (!act) return;
      ev.preventDefault();
      ev.stopPropagation();
      act();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}
