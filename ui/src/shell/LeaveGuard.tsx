import { useEffect, useRef } from "react";
import { useBlocker } from "react-router";
import { clearUnsaved, confirmLeave, unsavedLabel } from "./unsavedGuard";

/**
 * Every in-app way out of an unsaved screen – function keys, the sidebar,
 * links, buttons that navigate, the browser's back button – passes here:
 * while the guard's slot is filled, a move to another address waits for the
 * leave question and happens only when the user agrees.
 */
export function LeaveGuard() {
  const blocker = useBlocker(
    ({ currentLocation, nextLocation }) =>
      unsavedLabel() !== null && currentLocation.pathname !== nextLocation.pathname,
  );
  const asking = useRef(false);

  useEffect(() => {
    if (blocker.state !== "blocked" || asking.current) return;
    asking.current = true;
    void confirmLeave().then((ok) => {
      asking.current = false;
      if (ok) {
        clearUnsaved();
        blocker.proceed();
      } else {
        blocker.reset();
      }
    });
  }, [blocker]);

  return null;
}
