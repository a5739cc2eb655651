import type { QueryClient, QueryKey } from "@tanstack/react-query";

// Query keys: the first element names a family of data, the second (where
// present) the kind of item or list, the rest the parameters the reply
// depends on, always in the same order. After a write, a screen marks stale
// every family the write can change, by key prefix.

export const keys = {
  setupStatus: ["setup-status"] as const,
  currentUser: ["current-user"] as const,
  branch: ["branch"] as const,
  pendingRestore: ["pending-restore"] as const,
  restoreRejection: ["restore-rejection"] as const,
  backups: ["backups"] as const,
  appVersion: ["app-version"] as const,
  products: ["masters", "products"] as const,
  productPicker: (text: string, onlyWithStock: boolean) => ["product-picker", text, onlyWithStock] as const,
  smtpStatus: ["smtp", "status"] as const,
};

/** The shared families that writes mark stale. */
export const families = {
  dash: ["dash"],
  inventory: ["inventory"],
  ledger: ["ledger"],
  financials: ["financials"],
  reports: ["reports"],
  aging: ["reports", "aging"],
  sales: ["sales"],
  accounting: ["accounting"],
  bill: (id: string) => ["bill", id],
} as const;

/** Marks every query under each prefix stale (and reloads those on screen). */
export function invalidate(client: QueryClient, ...prefixes: QueryKey[]): Promise<void> {
  return Promise.all(prefixes.map((queryKey) => client.invalidateQueries({ queryKey }))).then(() => undefined);
}
