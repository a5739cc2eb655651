import { useEffect, useRef } from "react";
import { KEY_BUFFER_MAX_GAP_MS, KEY_BUFFER_MIN_LENGTH, ScanKeyBuffer, isEditableTarget } from "./scanLogic";

/**
 * Installs the keystroke buffer while the calling screen is shown: keys
 * typed at scanner speed while no field has the focus, ended by Enter, reach
 * the handler as one code. A new handler takes effect at once; other changes
 * reinstall the listener.
 */
export function useScanKeyBuffer({
  enabled = true,
  onScan,
  minLength = KEY_BUFFER_MIN_LENGTH,
  maxGapMs = KEY_BUFFER_MAX_GAP_MS,
}: {
  enabled?: boolean;
  onScan: (code: string) => unknown;
  minLength?: number;
  maxGapMs?: number;
}): void {
  const handler = useRef(onScan);
  handler.current = onScan;

  useEffect(() => {
    if (!enabled) return;
    const buffer = new ScanKeyBuffer(minLength, maxGapMs);
    const onKey = (ev: KeyboardEvent) => {
      // The key's own time, not the time this handler runs: on a busy
      // machine a burst waits in the queue and would look like slow typing.
      const out = buffer.key({ key: ev.key, inField: isEditableTarget(ev.target) }, ev.timeStamp);
      if (out) {
        ev.preventDefault();
        void Promise.resolve()
          .then(() => handler.current(out.code))
          .catch(() => {});
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [enabled, minLength, maxGapMs]);
}
