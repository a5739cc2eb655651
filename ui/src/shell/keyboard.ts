import { useEffect } from "react";
import { useNavigate } from "react-router";
import { handleEnterNavigation } from "./enterNavigation";

/** Function keys that open the main screens from anywhere in the shell. */
export const FUNCTION_KEYS: Readonly<Record<string, string>> = {
  F1: "/sales/new",
  F2: "/purchase/po/new",
  F3: "/purchase/auto-po",
  F4: "/masters/products",
  F7: "/purchase",
  F9: "/reports",
  F10: "/",
  F11: "/masters",
  F12: "/inventory",
};

/** The route of a function key press, or null when the shell leaves the key alone. */
export function functionKeyRoute(ev: Pick<KeyboardEvent, "key" | "metaKey" | "ctrlKey" | "altKey" | "shiftKey">): string | null {
  if (!Object.hasOwn(FUNCTION_KEYS, ev.key)) return null;
  if (ev.metaKey || ev.ctrlKey || ev.altKey || ev.shiftKey) return null;
  return FUNCTION_KEYS[ev.key];
}

/**
 * Installs the shell's two keyboard listeners: function keys in the capture
 * phase (before any field or screen sees them), and Enter-to-next-field in
 * the normal phase (after the screens' own handlers). Leaving an unsaved
 * screen is asked by the navigation guard, so a function key only navigates.
 */
export function useShellKeyboard(): void {
  const navigate = useNavigate();
  useEffect(() => {
    const onFunctionKey = (ev: KeyboardEvent) => {
      const route = functionKeyRoute(ev);
      if (route === null) return;
      ev.preventDefault();
      ev.stopPropagation();
      void navigate(route);
    };
    const onEnter = (ev: KeyboardEvent) => {
      handleEnterNavigation(ev);
    };
    window.addEventListener("keydown", onFunctionKey, true);
    window.addEventListener("keydown", onEnter);
    return () => {
      window.removeEventListener("keydown", onFunctionKey, true);
      window.removeEventListener("keydown", onEnter);
    };
  }, [navigate]);
}
