/**
 * Codes scanned while a bill was being saved. They belong to the next bill:
 * the billing screen adds them, in the order scanned, once a new bill opens
 * (or to the same bill when its save failed).
 */
const carried: string[] = [];

export function carryScan(code: string): void {
  carried.push(code);
}

export function carriedCount(): number {
  return carried.length;
}

/** The codes kept so far, oldest first; the store is empty afterwards. */
export function takeCarriedScans(): string[] {
  return carried.splice(0);
}

/** The notice after a save that kept scans for the next bill. */
export function carriedNotice(count: number): string {
  return count === 1
    ? "1 item scanned while saving will be added to the next bill"
    : `${count} items scanned while saving will be added to the next bill`;
}
