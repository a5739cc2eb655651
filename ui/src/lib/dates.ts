// Business dates on the page are local calendar dates as "YYYY-MM-DD" text,
// which is also what the backend takes. Every helper works on the local clock.

function pad(n: number, width = 2): string {
  return String(n).padStart(width, "0");
}

/** A date's local calendar day as "YYYY-MM-DD". */
export function localDateText(d: Date): string {
  return `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** Today. */
export function todayText(now: Date = new Date()): string {
  return localDateText(now);
}

/** Today minus n days, across month and year ends. */
export function daysAgoText(n: number, now: Date = new Date()): string {
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() - n);
  return localDateText(d);
}

/** The first day of the current month. */
export function monthStartText(now: Date = new Date()): string {
  return localDateText(new Date(now.getFullYear(), now.getMonth(), 1));
}

/** The first of April of the current financial year (this year's from April on, else last year's). */
export function fyStartText(now: Date = new Date()): string {
  const year = now.getMonth() >= 3 ? now.getFullYear() : now.getFullYear() - 1;
  return `${pad(year, 4)}-04-01`;
}

const DATE_TEXT = /^(\d{4})-(\d{2})-(\d{2})$/;

/** Reads "YYYY-MM-DD" as a local calendar date; null when the text is not a real date. */
export function parseDateText(text: unknown): Date | null {
  if (typeof text !== "string") return null;
  const m = DATE_TEXT.exec(text.trim());
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const date = new Date(y, mo - 1, d);
  if (date.getFullYear() !== y || date.getMonth() !== mo - 1 || date.getDate() !== d) return null;
  return date;
}

/**
 * Whole days from today's local date to the given date (negative when past),
 * rounded to the nearest day so a daylight-saving shift does not count; null
 * when the text is not a date.
 */
export function daysFromToday(text: unknown, now: Date = new Date()): number | null {
  const date = parseDateText(text);
  if (!date) return null;
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  return Math.round((date.getTime() - today.getTime()) / 86_400_000);
}

const MOMENT_TEXT = /^(\d{4}-\d{2}-\d{2})(?:[T ](\d{2}:\d{2})(:\d{2}(?:\.\d+)?)?(Z| UTC)?)?$/;

/**
 * A business date as the screens show it: day/month/year with zero-padded
 * day and month ("2026-12-22" shows as 22/12/2026), the order the en-IN
 * date fields use. A moment keeps its hour and minute after the date; one
 * stored in UTC ("2026-12-22T08:35:09.000Z", "2026-12-22 08:35:09 UTC") is
 * shown on the local clock. Text that is not a date is shown as it is.
 */
export function showDate(text: string | null | undefined): string {
  if (text == null) return "";
  const m = MOMENT_TEXT.exec(text.trim());
  if (!m || !parseDateText(m[1])) return text;
  if (m[4] && m[2]) {
    const at = new Date(`${m[1]}T${m[2]}${m[3] ?? ""}Z`);
    if (Number.isNaN(at.getTime())) return text;
    return `${showDate(localDateText(at))} ${pad(at.getHours())}:${pad(at.getMinutes())}`;
  }
  const [y, mo, d] = m[1].split("-");
  return m[2] ? `${d}/${mo}/${y} ${m[2]}` : `${d}/${mo}/${y}`;
}
