import { useEffect, useId, useSyncExternalStore } from "react";
import { askConfirmation } from "../lib/platform";

// One slot for the whole page: empty, or the label (the noun) of something a
// screen has not saved yet. A screen fills it while its "dirty" condition
// holds and empties it otherwise and when it goes away; if two screens
// register, the last change wins.

interface Slot {
  owner: string;
  label: string;
}

let slot: Slot | null = null;
const listeners = new Set<() => void>();

// A reload, a closed tab or a typed address leaves the page without the
// router: while the slot is filled, the browser asks first.
function onBeforeUnload(ev: BeforeUnloadEvent) {
  if (slot === null) return;
  ev.preventDefault();
  // Older engines ask only when a text is returned.
  ev.returnValue = leaveQuestion(slot.label);
}

function emit() {
  if (typeof window !== "undefined") {
    if (slot) window.addEventListener("beforeunload", onBeforeUnload);
    else window.removeEventListener("beforeunload", onBeforeUnload);
  }
  for (const l of listeners) l();
}

function subscribe(l: () => void) {
  listeners.add(l);
  return () => listeners.delete(l);
}

/** The label of the unsaved thing, or null when nothing is unsaved. */
export function unsavedLabel(): string | null {
  return slot?.label ?? null;
}

/** Fills (dirty) or empties the slot for the given owner. */
export function setUnsaved(owner: string, dirty: boolean, label: string): void {
  if (dirty) {
    if (slot?.owner === owner && slot.label === label) return;
    slot = { owner, label };
    emit();
  } else if (slot?.owner === owner) {
    slot = null;
    emit();
  }
}

/** Empties the slot whoever holds it (after the user agreed to discard). */
export function clearUnsaved(): void {
  if (slot) {
    slot = null;
    emit();
  }
}

/**
 * Registers the calling screen with the guard: while `dirty` the slot holds
 * `label`; it is emptied when the condition ends or the screen goes away.
 */
export function registerUnsavedGuard(dirty: boolean, label: string): void {
  const owner = useId();
  useEffect(() => {
    setUnsaved(owner, dirty, label);
  }, [owner, dirty, label]);
  useEffect(() => () => setUnsaved(owner, false, ""), [owner]);
}

export const useUnsavedGuard = registerUnsavedGuard;

/** The current label, re-rendering when it changes. */
export function useUnsavedLabel(): string | null {
  return useSyncExternalStore(subscribe, unsavedLabel, unsavedLabel);
}

/** The question asked before leaving an unsaved screen. */
export function leaveQuestion(label: string): string {
  return `You have an unsaved ${label}.\n\nLeave this screen and discard it?`;
}

/** True when nothing is unsaved; otherwise asks the user and returns the answer. */
export async function confirmLeave(): Promise<boolean> {
  const label = unsavedLabel();
  if (label === null) return true;
  return askConfirmation(leaveQuestion(label));
}
