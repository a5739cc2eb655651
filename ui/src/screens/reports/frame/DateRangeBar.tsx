import { Button, TextField } from "../../../components/ui";
import type { DateRange } from "../../../api/types";
import { presetRange, PRESETS } from "./dateRange";

/** "From" and "To" dates with the quick presets; clearing a date opens that end. */
export function DateRangeBar({
  value,
  onChange,
  autoFocus,
}: {
  value: DateRange;
  onChange: (range: DateRange) => void;
  autoFocus?: boolean;
}) {
  return (
    <div className="flex flex-wrap items-end gap-2" role="group" aria-label="Date range">
      <TextField
        label="From"
        type="date"
        className="w-40"
        autoFocus={autoFocus}
        value={value.from_date ?? ""}
        onChange={(e) => onChange({ ...value, from_date: e.target.value || null })}
      />
      <TextField
        label="To"
        type="date"
        className="w-40"
        value={value.to_date ?? ""}
        onChange={(e) => onChange({ ...value, to_date: e.target.value || null })}
      />
      <div className="flex gap-1 pb-0.5">
        {PRESETS.map((p) => (
          <Button key={p} variant="ghost" size="sm" onClick={() => onChange(presetRange(p))}>
            {p}
          </Button>
        ))}
      </div>
    </div>
  );
}
