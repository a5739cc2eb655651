import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useQuery } from "@tanstack/react-query";
import { products } from "../../api/client";
import { keys } from "../../api/keys";
import type { ListedProduct, Product } from "../../api/types";
import { cn } from "../../lib/cn";
import { useListHighlight, useListPlacement, useWalkOnAfterDraw } from "./listPlacement";
import { focusNextStop } from "../../shell/enterNavigation";
import { useDebounced } from "../../lib/useDebounced";

/**
 * Quiet time after the last keystroke before the search is sent: enough to
 * fold a burst (a paste, a scanner, a fast typist's double key) into one
 * request, short enough to keep the results within 100 ms of the last key.
 */
export const PICKER_DEBOUNCE_MS = 20;
const PICKER_LIMIT = 12;
const CLOSE_DELAY_MS = 150;
const LIST_MAX_WIDTH = 560;
const LIST_MAX_HEIGHT = 320;

export interface PickedProduct {
  id: string;
  name: string;
}

export { useDebounced };

/** A product's stock as the counter counts it: whole packs and loose units ("12 strip 5 tab"). */
export function showStock(p: Pick<ListedProduct, "stock_base" | "conv_pack_to_base" | "pack_unit" | "base_unit">): string {
  const conv = p.conv_pack_to_base > 1 && p.pack_unit ? p.conv_pack_to_base : 1;
  if (p.stock_base <= 0) return "No stock";
  const packs = Math.floor(p.stock_base / conv);
  const loose = p.stock_base - packs * conv;
  if (conv === 1) return `${p.stock_base} ${p.base_unit}`;
  return [packs > 0 ? `${packs} ${p.pack_unit}` : "", loose > 0 ? `${loose} ${p.base_unit}` : ""].filter(Boolean).join(" ");
}

/**
 * The type-ahead field with which a line gets its product. Typing opens a
 * list of up to 12 matching products; arrows move, Enter or a click chooses.
 * Leaving the field without choosing puts the chosen product's name back
 * (or empties the field when nothing is chosen), so the field never shows
 * text that is not the product the line holds. Enter walks on: a choice made
 * with Enter, or Enter on a chosen product with the list shut, moves the
 * focus to the next field of the form (quantity, say) and never submits it,
 * so only this field searches.
 */
export function ProductPicker({
  value,
  onSelect,
  autoFocus,
  onlyWithStock = false,
  id,
  className,
  "aria-label": ariaLabel = "Product",
}: {
  value: PickedProduct | null;
  onSelect: (product: Product) => void;
  autoFocus?: boolean;
  onlyWithStock?: boolean;
  id?: string;
  className?: string;
  "aria-label"?: string;
}) {
  const [text, setText] = useState(value?.name ?? "");
  const [open, setOpen] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLUListElement>(null);
  // Enter pressed before the results for the latest text arrived: choose once they do.
  const [pendingEnter, setPendingEnter] = useState(false);
  const listId = useRef(`pp-${Math.random().toString(36).slice(2)}`).current;
  // The chosen product as of the latest render: the blur timer puts its name back.
  const valueRef = useRef(value);
  valueRef.current = value;

  // Reset to the chosen product's name whenever the choice changes from outside.
  useEffect(() => {
    setText(value?.name ?? "");
  }, [value?.id, value?.name]);

  const query = useDebounced(text, PICKER_DEBOUNCE_MS);
  const search = useQuery({
    queryKey: keys.productPicker(query, onlyWithStock),
    queryFn: () =>
      products.list({ q: query, only_active: true, only_with_stock: onlyWithStock, limit: PICKER_LIMIT }),
    enabled: open,
    staleTime: 5_000,
    placeholderData: (prev) => prev,
  });
  const results = search.data ?? [];
  const fresh = query === text && !search.isPlaceholderData && search.isSuccess;
  const shown = open && results.length > 0;

  const pos = useListPlacement(inputRef, open, listRef, LIST_MAX_HEIGHT);
  const walkOn = useWalkOnAfterDraw(inputRef);

  const { highlight, setHighlight, closeTimer } = useListHighlight(results.length);

  const choose = (p: Product, byEnter = false) => {
    setPendingEnter(false);
    onSelect(p);
    setText(p.name);
    setOpen(false);
    if (byEnter) walkOn();
  };

  useEffect(() => {
    if (!pendingEnter || !fresh) return;
    const p = results[highlight];
    if (p) choose(p, true);
    else setPendingEnter(false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pendingEnter, fresh, results, highlight]);

  return (
    <>
      <input
        ref={inputRef}
        id={id}
        type="text"
        role="combobox"
        aria-label={ariaLabel}
        aria-expanded={shown}
        aria-controls={listId}
        aria-autocomplete="list"
        autoComplete="off"
        spellCheck={false}
        autoFocus={autoFocus}
        data-compact-enter="ignore"
        placeholder="Search product…"
        value={text}
        className={cn(
          "block h-8 w-full min-w-0 rounded-md border border-slate-300 bg-white px-2.5 text-sm placeholder:text-slate-400",
          "focus:border-blue-500 focus:ring-2 focus:ring-blue-500/30 focus:outline-none",
          className,
        )}
        onChange={(e) => {
          setText(e.target.value);
          setOpen(true);
          setHighlight(0);
          setPendingEnter(false);
        }}
        onFocus={() => {
          if (closeTimer.current !== null) window.clearTimeout(closeTimer.current);
          setOpen(true);
        }}
        onBlur={() => {
          closeTimer.current = window.setTimeout(() => {
            closeTimer.current = null;
            setOpen(false);
            setPendingEnter(false);
            setText(valueRef.current?.name ?? "");
          }, CLOSE_DELAY_MS);
        }}
        onKeyDown={(e) => {
          const chosenShown = value !== null && text === value.name;
          if (e.key === "Enter" && chosenShown && (!open || !shown)) {
            // The line has its product: Enter goes on to the next field.
            e.preventDefault();
            setOpen(false);
            focusNextStop(e.currentTarget);
            return;
          }
          if (!open) return;
          if (e.key === "ArrowDown") {
            e.preventDefault();
            setHighlight((h) => Math.min(h + 1, Math.max(results.length - 1, 0)));
          } else if (e.key === "ArrowUp") {
            e.preventDefault();
            setHighlight((h) => Math.max(h - 1, 0));
          } else if (e.key === "Enter") {
            if (fresh) {
              const p = results[highlight];
              if (p) {
                e.preventDefault();
                choose(p, true);
              }
            } else if (search.isFetching || query !== text) {
              // The list still shows the results of earlier text.
              e.preventDefault();
              setPendingEnter(true);
            }
          } else if (e.key === "Escape") {
            setPendingEnter(false);
            setOpen(false);
          }
        }}
      />
      {shown &&
        pos &&
        createPortal(
          <ul
            ref={listRef}
            id={listId}
            role="listbox"
            aria-label="Products"
            data-testid="product-picker-list"
            aria-busy={!fresh}
            className={cn(
              "fixed z-[900] overflow-y-auto rounded-lg border border-slate-200 bg-white py-1 shadow-xl",
              !fresh && "opacity-70",
            )}
            style={{ top: pos.top, bottom: pos.bottom, left: pos.left, minWidth: pos.width, maxWidth: LIST_MAX_WIDTH, maxHeight: pos.maxHeight }}
          >
            {results.map((p, i) => (
              <li
                key={p.id}
                role="option"
                aria-selected={i === highlight}
                className={cn(
                  "flex cursor-pointer items-start justify-between gap-4 px-3 py-1.5 text-sm",
                  i === highlight && "bg-blue-50",
                )}
                onMouseDown={(e) => e.preventDefault()}
                onMouseEnter={() => setHighlight(i)}
                onClick={() => choose(p)}
              >
                <div className="min-w-0">
                  <div className="flex min-w-0 items-center gap-1.5">
                    <span className="truncate font-semibold text-slate-900">{p.name}</span>
                    <span
                      className={cn(
                        "shrink-0 rounded px-1 text-[11px] font-medium whitespace-nowrap",
                        p.stock_base > 0 ? "bg-emerald-50 text-emerald-800" : "bg-red-50 text-red-700",
                      )}
                    >
                      {p.stock_base > 0 ? `Stock ${showStock(p)}` : "No stock"}
                    </span>
                    {p.rack_code && (
                      <span
                        title={p.rack_label ? `Rack: ${p.rack_label}` : "Rack location"}
                        className="shrink-0 rounded bg-amber-100 px-1 text-[11px] text-amber-800"
                      >
                        📍 {p.rack_code}
                      </span>
                    )}
                  </div>
                  <div className="truncate text-xs text-slate-600">
                    {p.generic_name ? `${p.generic_name} · ` : ""}
                    {p.manufacturer ?? ""}
                  </div>
                </div>
                <div className="shrink-0 text-right text-xs text-slate-600">
                  <div>
                    HSN {p.hsn_code} · {p.gst_rate}%
                  </div>
                  <div>{p.pack_label || p.base_unit}</div>
                </div>
              </li>
            ))}
          </ul>,
          document.body,
        )}
    </>
  );
}
