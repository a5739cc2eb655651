import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { cn } from "../lib/cn";
import { HandlerQueue, SCAN_BOX_IDLE_MS, SCAN_BOX_MIN_LENGTH, ScanSpeed } from "./scanLogic";

export interface ScanStatus {
  kind: "ok" | "warn" | "err";
  text: string;
  detail?: string;
}

export const DEFAULT_SCAN_HINT =
  "Pull the scanner trigger — the item is added automatically. Scanning the same item again adds one more. To change a quantity by hand, press Tab until its Qty box, type the number, then press F6 to come back here.";

const STATUS_MARK = { ok: "✓ ", warn: "⚠ ", err: "✕ " } as const;
const STATUS_TONE = { ok: "text-green-700", warn: "text-amber-700", err: "text-red-700" } as const;

/**
 * The scan field above a line table. While scan mode is on it keeps the
 * focus, submits on Enter, and submits by itself a code typed at scanner
 * speed once the keys have been quiet for 300 ms. Codes reach the handler
 * one at a time, in the order scanned.
 */
export function ScanBox({
  onScan,
  status,
  placeholder = "Scan a barcode to add…",
  hint = DEFAULT_SCAN_HINT,
  disabled = false,
  summary,
}: {
  onScan: (code: string) => Promise<unknown> | unknown;
  status?: ScanStatus | null;
  placeholder?: string;
  hint?: ReactNode;
  disabled?: boolean;
  summary?: ReactNode;
}) {
  const [text, setText] = useState("");
  const [scanMode, setScanMode] = useState(true);
  const inputRef = useRef<HTMLInputElement>(null);
  const speed = useRef(new ScanSpeed());
  const timer = useRef<number | null>(null);
  // When the key behind the next edit went down. The edit is timed by its
  // key, not by when the page gets round to it: on a busy machine a scanner's
  // burst waits in the queue and would otherwise look like hand typing.
  const keyDownAt = useRef<number | null>(null);
  const queue = useRef(new HandlerQueue());
  const handler = useRef(onScan);
  handler.current = onScan;
  const scanModeRef = useRef(scanMode);
  scanModeRef.current = scanMode;

  const cancelTimer = () => {
    if (timer.current !== null) {
      window.clearTimeout(timer.current);
      timer.current = null;
    }
  };

  const submit = useCallback((raw: string) => {
    const code = raw.trim();
    setText("");
    speed.current.reset();
    cancelTimer();
    if (code === "") return;
    void queue.current.push(() => handler.current(code));
    if (scanModeRef.current) inputRef.current?.focus();
  }, []);

  useEffect(() => cancelTimer, []);

  // Focus when shown, and whenever scan mode turns on or the box is enabled.
  useEffect(() => {
    if (scanMode && !disabled) inputRef.current?.focus();
  }, [scanMode, disabled]);

  // F6 anywhere returns to the box.
  useEffect(() => {
    const onKey = (ev: KeyboardEvent) => {
      if (ev.key !== "F6") return;
      ev.preventDefault();
      setScanMode(true);
      inputRef.current?.focus();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  return (
    <div className="flex flex-col gap-1 print:hidden">
      <div
        className={cn(
          "flex items-center gap-2 rounded-lg border-2 px-2 py-1.5",
          scanMode ? "border-green-500 bg-green-50" : "border-slate-300 bg-white",
        )}
      >
        <span aria-hidden className="text-sm">
          {scanMode ? "🔴" : "⚪"}
        </span>
        <input
          ref={inputRef}
          aria-label="Scan barcode"
          data-compact-enter="ignore"
          autoComplete="off"
          spellCheck={false}
          disabled={disabled}
          value={text}
          placeholder={placeholder}
          className="h-8 min-w-0 flex-1 bg-transparent font-mono text-sm focus:outline-none"
          onChange={(e) => {
            const value = e.target.value;
            setText(value);
            speed.current.edit(value, keyDownAt.current ?? performance.now());
            keyDownAt.current = null;
            cancelTimer();
            timer.current = window.setTimeout(() => {
              timer.current = null;
              if (speed.current.shouldAutoSubmit(value, SCAN_BOX_MIN_LENGTH)) submit(value);
            }, SCAN_BOX_IDLE_MS);
          }}
          onKeyDown={(e) => {
            keyDownAt.current = e.nativeEvent.timeStamp;
            if (e.key !== "Enter") return;
            e.preventDefault();
            e.stopPropagation();
            e.nativeEvent.stopImmediatePropagation();
            submit(e.currentTarget.value);
          }}
          onKeyUp={() => {
            keyDownAt.current = null;
          }}
          onFocus={() => setScanMode(true)}
          onBlur={(e) => {
            if (!scanModeRef.current || e.relatedTarget) return;
            window.setTimeout(() => {
              if (scanModeRef.current && document.activeElement === document.body) inputRef.current?.focus();
            }, 0);
          }}
        />
        <label className="flex shrink-0 items-center gap-1 text-xs text-slate-600 select-none">
          <input type="checkbox" checked={scanMode} onChange={(e) => setScanMode(e.target.checked)} />
          Scan mode
        </label>
      </div>
      <div className="flex items-start justify-between gap-3 text-xs" aria-live="polite">
        {status ? (
          <p>
            <span className={cn("font-semibold", STATUS_TONE[status.kind])}>
              {STATUS_MARK[status.kind]}
              {status.text}
            </span>
            {status.detail && <span className="ml-2 text-slate-500">{status.detail}</span>}
          </p>
        ) : (
          <p className="text-slate-500">{hint}</p>
        )}
        {summary && <span className="shrink-0 font-mono text-slate-600">{summary}</span>}
      </div>
    </div>
  );
}
