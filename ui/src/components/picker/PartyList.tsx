import type { Ref } from "react";
import { createPortal } from "react-dom";
import { cn } from "../../lib/cn";
import type { ListPlacement } from "./listPlacement";

/**
 * The open list of parties found, drawn over the page below the field (above it when there is no room below). Rows
 * keep the focus in the field when pressed; results still being fetched for
 * newer text show dimmed and busy.
 */
export function PartyList<T extends { id: string; name: string }>({
  id,
  noun,
  rows,
  detail,
  highlight,
  setHighlight,
  fresh,
  pos,
  listRef,
  onChoose,
}: {
  id: string;
  noun: string;
  rows: T[];
  detail: (row: T) => string | null;
  highlight: number;
  setHighlight: (i: number) => void;
  fresh: boolean;
  pos: ListPlacement;
  listRef?: Ref<HTMLUListElement>;
  onChoose: (row: T) => void;
}) {
  return createPortal(
    <ul
      ref={listRef}
      id={id}
      role="listbox"
      aria-label={noun}
      aria-busy={!fresh}
      className={cn(
        "fixed z-[900] max-w-[32rem] overflow-y-auto rounded-lg border border-slate-200 bg-white py-1 shadow-xl",
        !fresh && "opacity-70",
      )}
      style={{ top: pos.top, bottom: pos.bottom, left: pos.left, minWidth: pos.width, maxHeight: pos.maxHeight }}
    >
      {rows.map((row, i) => {
        const more = detail(row);
        return (
          <li
            key={row.id}
            role="option"
            aria-selected={i === highlight}
            className={cn("flex cursor-pointer items-baseline gap-2 px-3 py-1.5 text-sm", i === highlight && "bg-blue-50")}
            onMouseDown={(e) => e.preventDefault()}
            onMouseEnter={() => setHighlight(i)}
            onClick={() => onChoose(row)}
          >
            <span className="truncate font-medium text-slate-900">{row.name}</span>
            {more && <span className="shrink-0 text-xs text-slate-600">{more}</span>}
          </li>
        );
      })}
    </ul>,
    document.body,
  );
}
