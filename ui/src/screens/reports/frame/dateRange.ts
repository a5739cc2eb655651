import type { DateRange } from "../../../api/types";
import { daysAgoText, fyStartText, monthStartText, showDate, todayText } from "../../../lib/dates";

export const PRESETS = ["Today", "7d", "30d", "MTD", "FY-TD", "All"] as const;
export type Preset = (typeof PRESETS)[number];

/** The range a preset button sets, on the local calendar; the financial year starts on 1 April. */
export function presetRange(preset: Preset, now: Date = new Date()): DateRange {
  const today = todayText(now);
  switch (preset) {
    case "Today":
      return { from_date: today, to_date: today };
    case "7d":
      return { from_date: daysAgoText(6, now), to_date: today };
    case "30d":
      return { from_date: daysAgoText(29, now), to_date: today };
    case "MTD":
      return { from_date: monthStartText(now), to_date: today };
    case "FY-TD":
      return { from_date: fyStartText(now), to_date: today };
    case "All":
      return { from_date: null, to_date: null };
  }
}

/** A range as captions write it: "Beginning" and "Today" for open ends. */
export function rangeCaption(range: Pick<DateRange, "from_date" | "to_date">): string {
  return `${range.from_date ? showDate(range.from_date) : "Beginning"} → ${range.to_date ? showDate(range.to_date) : "Today"}`;
}
