import { useQuery } from "@tanstack/react-query";
import { rawCall } from "./bridge";

// Some screens are built before every backend command they use exists. They
// ask first whether the command is there, so that a control can be shown
// disabled with a hint instead of failing on every use.
//
// The probe sends a value of the wrong type for one of the command's own
// argument keys: the dispatcher refuses it while decoding, before the body
// runs, so nothing is read or written. Only a command with no arguments at
// all is probed with an empty object, and that is allowed for read-only
// commands alone.

const NOT_FOUND = /^Command \S+ not found$/;
const cache = new Map<string, Promise<boolean>>();

/**
 * Resolves true when the backend has the command. `key` names one of its
 * argument keys; leave it out only for read-only commands without arguments.
 */
export function probeCommand(command: string, key?: string): Promise<boolean> {
  const cacheKey = `${command}\u0000${key ?? ""}`;
  let p = cache.get(cacheKey);
  if (!p) {
    p = rawCall(command, key ? { [key]: [] } : {}).then(
      () => true,
      (failure) => !(typeof failure === "string" && NOT_FOUND.test(failure)),
    );
    cache.set(cacheKey, p);
  }
  return p;
}

/** Forgets earlier answers (tests). */
export function resetCommandProbes(): void {
  cache.clear();
}

/** The probe as a query: undefined while asking, then true or false. */
export function useCommandAvailable(command: string, key?: string): boolean | undefined {
  const q = useQuery({
    queryKey: ["command-available", command, key ?? null],
    queryFn: () => probeCommand(command, key),
    staleTime: Infinity,
    retry: false,
  });
  return q.data;
}

/** The hint shown on a control whose command this version does not have yet. */
export const NOT_AVAILABLE_HINT = "Not available in this version yet";
