import {
  forwardRef,
  useCallback,
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type InputHTMLAttributes,
  type ReactNode,
  type SelectHTMLAttributes,
} from "react";
import { cn } from "../../lib/cn";
import { useDebounced } from "../../lib/useDebounced";

/** "Store name" → "store-name". */
export function slugLabel(label: string): string {
  return label.trim().replace(/\s+/g, "-").toLowerCase();
}

const inputBase =
  "block h-8 w-full min-w-0 rounded-md border bg-white px-2.5 text-sm text-slate-900 placeholder:text-slate-400 " +
  "focus:outline-none focus:ring-2 disabled:cursor-not-allowed disabled:bg-slate-100 disabled:text-slate-500";

function frameClasses(error: ReactNode) {
  return error
    ? "border-red-500 focus:border-red-500 focus:ring-red-500/30"
    : "border-slate-300 focus:border-blue-500 focus:ring-blue-500/30";
}

interface FrameProps {
  id: string;
  label?: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
  required?: boolean;
  className?: string;
  children: ReactNode;
}

function FieldFrame({ id, label, hint, error, required, className, children }: FrameProps) {
  return (
    <div className={cn("flex min-w-0 flex-col gap-1", className)}>
      {label !== undefined && (
        <label htmlFor={id} className="text-xs font-medium text-slate-700">
          {label}
          {required && (
            <span aria-hidden className="ml-0.5 text-red-600">
              *
            </span>
          )}
        </label>
      )}
      {children}
      {error ? (
        <p id={`${id}-msg`} className="text-xs text-red-600">
          {error}
        </p>
      ) : hint ? (
        <p id={`${id}-msg`} className="text-xs text-slate-500">
          {hint}
        </p>
      ) : null}
    </div>
  );
}

export interface TextFieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "className"> {
  label?: string;
  /** Shows the required mark without the web view's own required check (the form checks it). */
  markRequired?: boolean;
  hint?: ReactNode;
  error?: ReactNode;
  trailing?: ReactNode;
  className?: string;
  inputClassName?: string;
}

export const TextField = forwardRef<HTMLInputElement, TextFieldProps>(function TextField(
  { label, hint, error, required, markRequired, trailing, id, className, inputClassName, ...rest },
  ref,
) {
  const fallback = useId();
  const fieldId = id ?? (label ? `f-${slugLabel(label)}` : fallback);
  // An empty date field carries data-empty, so that the window's web view
  // (which draws today's date in grey there) can hide that look-alike date.
  const own = useRef<HTMLInputElement | null>(null);
  const isDate = rest.type === "date";
  const markEmpty = useCallback(() => {
    const el = own.current;
    if (el && isDate) el.toggleAttribute("data-empty", el.value === "");
  }, [isDate]);
  useLayoutEffect(markEmpty);
  const setRef = useCallback(
    (el: HTMLInputElement | null) => {
      own.current = el;
      if (typeof ref === "function") ref(el);
      else if (ref) ref.current = el;
    },
    [ref],
  );
  return (
    <FieldFrame
      id={fieldId}
      label={label}
      hint={hint}
      error={error}
      required={required || markRequired}
      className={className}
    >
      <div className="flex min-w-0 items-center gap-2">
        <input
          ref={setRef}
          id={fieldId}
          required={required}
          aria-required={required || markRequired || undefined}
          aria-invalid={error ? true : undefined}
          aria-describedby={error || hint ? `${fieldId}-msg` : undefined}
          className={cn(inputBase, frameClasses(error), inputClassName)}
          {...rest}
          onInput={(e) => {
            markEmpty();
            rest.onInput?.(e);
          }}
        />
        {trailing}
      </div>
    </FieldFrame>
  );
});

export interface SelectOption {
  value: string;
  label: string;
}

export interface SelectFieldProps extends Omit<SelectHTMLAttributes<HTMLSelectElement>, "className"> {
  label?: string;
  options: SelectOption[];
  hint?: ReactNode;
  error?: ReactNode;
  placeholder?: string;
  className?: string;
}

export const SelectField = forwardRef<HTMLSelectElement, SelectFieldProps>(function SelectField(
  { label, options, hint, error, required, placeholder, id, className, ...rest },
  ref,
) {
  const fallback = useId();
  const fieldId = id ?? (label ? `s-${slugLabel(label)}` : fallback);
  return (
    <FieldFrame id={fieldId} label={label} hint={hint} error={error} required={required} className={className}>
      <select
        ref={ref}
        id={fieldId}
        required={required}
        aria-invalid={error ? true : undefined}
        aria-describedby={error || hint ? `${fieldId}-msg` : undefined}
        className={cn(inputBase, frameClasses(error), "pr-7")}
        {...rest}
      >
        {placeholder !== undefined && <option value="">{placeholder}</option>}
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    </FieldFrame>
  );
});

export interface SearchBoxProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "className" | "width"> {
  width?: string;
  className?: string;
}

export const SearchBox = forwardRef<HTMLInputElement, SearchBoxProps>(function SearchBox(
  { width = "18rem", className, type = "search", ...rest },
  ref,
) {
  return (
    <div className={cn("relative", className)} style={{ width }}>
      <span aria-hidden className="pointer-events-none absolute top-1/2 left-2.5 -translate-y-1/2 text-xs">
        🔍
      </span>
      <input ref={ref} type={type} className={cn(inputBase, frameClasses(null), "pl-8")} {...rest} />
    </div>
  );
});

/** How long a list's search waits for the next key: short enough to answer within 100 ms of the last one. */
export const SEARCH_DEBOUNCE_MS = 20;

/**
 * A list's search box that keeps its own text and reports it, trimmed, once
 * typing pauses. Only the box redraws per key; the screen with its table
 * redraws per search, so a long list does not slow the typing down and a
 * burst of keys asks the backend once.
 */
export function DebouncedSearchBox({
  onSearch,
  delayMs = SEARCH_DEBOUNCE_MS,
  ...rest
}: Omit<SearchBoxProps, "value" | "onChange"> & { onSearch: (text: string) => void; delayMs?: number }) {
  const [text, setText] = useState("");
  const settled = useDebounced(text.trim(), delayMs);
  const report = useRef(onSearch);
  report.current = onSearch;
  const reported = useRef(settled);
  useEffect(() => {
    if (reported.current === settled) return;
    reported.current = settled;
    report.current(settled);
  }, [settled]);
  return <SearchBox {...rest} value={text} onChange={(e) => setText(e.target.value)} />;
}
