import { useEffect, useRef, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { cn } from "../../lib/cn";
import { useListHighlight, useListPlacement, useWalkOnAfterDraw } from "./listPlacement";
import { PartyList } from "./PartyList";
import { keyAction, listTakesEnter, moveHighlight, partyText, sourceOf, type PartyKind, type RowOf } from "./partySources";
import { useDebounced } from "./ProductPicker";

export { PARTY_SOURCES, partyText, type PartyKind } from "./partySources";

// The type-ahead chooser of a customer, doctor or supplier. It searches the
// master list by the typed text (name, phone, registration number …) a page
// at a time instead of loading every record, so the thousandth customer is
// as easy to choose as the first. The chosen record is kept whole and handed
// to the screen, which needs no list of its own to read its fields.

const CLOSE_DELAY_MS = 150;
const DEBOUNCE_MS = 60;

/**
 * The field: shows the chosen party (or the placeholder that means none),
 * typing searches, arrows move, Enter or a click chooses, Escape closes, and
 * the "×" button goes back to none. Leaving the field without choosing puts
 * the chosen party's text back.
 */
export function PartyPicker<K extends PartyKind>({
  kind,
  value,
  onChange,
  id,
  label,
  placeholder,
  hint,
  disabled,
  autoFocus,
}: {
  kind: K;
  value: RowOf<K> | null;
  onChange: (row: RowOf<K> | null) => void;
  id: string;
  label: string;
  /** What the empty field means ("— Walk-in / cash —", "— None —"). */
  placeholder: string;
  hint?: string;
  disabled?: boolean;
  /** Takes the focus when it appears (the first field a form needs filled). */
  autoFocus?: boolean;
}) {
  const source = sourceOf(kind);
  const shownText = value ? partyText(kind, value) : "";
  // The chosen party's text as of the latest render: the blur timer puts it back.
  const shownRef = useRef(shownText);
  shownRef.current = shownText;
  const [text, setText] = useState(shownText);
  const [open, setOpen] = useState(false);
  // Enter pressed before the results for the latest text arrived: choose once they do.
  const [pendingEnter, setPendingEnter] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);
  const listId = `${id}-list`;

  useEffect(() => setText(shownText), [shownText]);

  // While the field shows the chosen party, the list offers every party.
  const typed = text === shownText ? "" : text.trim();
  const q = useDebounced(typed, DEBOUNCE_MS);
  const search = useQuery({
    queryKey: ["party-picker", kind, q],
    queryFn: () => source.search(q === "" ? null : q),
    enabled: open,
    staleTime: 5_000,
    placeholderData: (prev) => prev,
  });
  const results = search.data ?? [];
  const fresh = q === typed && !search.isPlaceholderData && search.isSuccess;
  const shown = open && results.length > 0;

  const listRef = useRef<HTMLUListElement>(null);
  const pos = useListPlacement(inputRef, open, listRef);
  const walkOn = useWalkOnAfterDraw(inputRef);
  const { highlight, setHighlight, closeTimer } = useListHighlight(results.length);

  const choose = (row: RowOf<K> | null, byEnter = false) => {
    setPendingEnter(false);
    onChange(row);
    setText(row ? partyText(kind, row) : "");
    setOpen(false);
    // A choice made with Enter walks on to the next field, as Enter does elsewhere.
    if (byEnter) walkOn();
  };

  useEffect(() => {
    if (!pendingEnter || !fresh) return;
    const row = results[highlight];
    if (row) choose(row, true);
    else setPendingEnter(false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pendingEnter, fresh, results, highlight]);

  return (
    <div className="flex min-w-0 flex-col gap-1">
      <label htmlFor={id} className="text-xs font-medium text-slate-700">
        {label}
      </label>
      <div className="relative">
        <input
          ref={inputRef}
          id={id}
          type="text"
          role="combobox"
          aria-expanded={shown}
          aria-controls={listId}
          aria-autocomplete="list"
          aria-describedby={hint ? `${id}-msg` : undefined}
          autoComplete="off"
          spellCheck={false}
          disabled={disabled}
          autoFocus={autoFocus}
          // Enter chooses while the list is open; otherwise it walks on to the next field.
          data-compact-enter={listTakesEnter(open, { highlight, count: results.length, fresh, typed }) ? "ignore" : undefined}
          placeholder={placeholder}
          value={text}
          className={cn(
            "block h-8 w-full min-w-0 rounded-md border border-slate-300 bg-white py-0 pr-7 pl-2.5 text-sm text-slate-900 placeholder:text-slate-500",
            "focus:border-blue-500 focus:ring-2 focus:ring-blue-500/30 focus:outline-none disabled:bg-slate-100",
          )}
          onChange={(e) => {
            setText(e.target.value);
            setOpen(true);
            setHighlight(0);
            setPendingEnter(false);
          }}
          onFocus={(e) => {
            if (closeTimer.current !== null) window.clearTimeout(closeTimer.current);
            e.currentTarget.select();
            setOpen(true);
          }}
          onBlur={() => {
            closeTimer.current = window.setTimeout(() => {
              closeTimer.current = null;
              setOpen(false);
              setPendingEnter(false);
              setText(shownRef.current);
            }, CLOSE_DELAY_MS);
          }}
          onKeyDown={(e) => {
            if (!open) return;
            const a = keyAction(e.key, { highlight, count: results.length, fresh, typed });
            if (a === null) return;
            if (a.do !== "close") e.preventDefault();
            if (a.do === "move") setHighlight((h) => moveHighlight(h, a.by, results.length));
            else if (a.do === "choose") choose(results[a.index], true);
            else if (a.do === "wait") setPendingEnter(true);
            else {
              setPendingEnter(false);
              setOpen(false);
              setText(shownText);
            }
          }}
        />
        {value && !disabled && (
          <button
            type="button"
            tabIndex={-1}
            aria-label={`Clear ${label.toLowerCase()}`}
            title={placeholder}
            className="absolute top-1/2 right-1.5 -translate-y-1/2 rounded px-1 text-slate-500 hover:bg-slate-100 hover:text-slate-800"
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => choose(null)}
          >
            ×
          </button>
        )}
      </div>
      {hint && (
        <p id={`${id}-msg`} className="text-xs text-slate-500">
          {hint}
        </p>
      )}
      {shown && pos && (
        <PartyList
          id={listId}
          noun={source.noun}
          rows={results}
          detail={source.detail}
          highlight={highlight}
          setHighlight={setHighlight}
          fresh={fresh}
          pos={pos}
          listRef={listRef}
          onChoose={(row) => choose(row)}
        />
      )}
    </div>
  );
}
