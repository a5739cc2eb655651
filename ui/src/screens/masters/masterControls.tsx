import type { ReactNode } from "react";
import { Button } from "../../components/ui";
import { askConfirmation } from "../../lib/platform";

/**
 * A row's "Edit" and "Delete" (asked first), after any buttons of the
 * screen's own; clicks on them never reach the row.
 */
export function EditDeleteButtons({
  onEdit,
  question,
  onDelete,
  children,
}: {
  onEdit: () => void;
  question: string;
  onDelete: () => void;
  children?: ReactNode;
}) {
  return (
    <span className="inline-flex gap-1" onClick={(e) => e.stopPropagation()}>
      {children}
      <Button size="sm" variant="ghost" onClick={onEdit}>
        Edit
      </Button>
      <Button
        size="sm"
        variant="ghost"
        className="text-red-700 hover:bg-red-50"
        onClick={async () => {
          if (await askConfirmation(question)) onDelete();
        }}
      >
        Delete
      </Button>
    </span>
  );
}

/** "← Prev", the page number and "Next →" under a paged list. */
export function Pager({
  page,
  hasNext,
  busy,
  onPage,
  pages,
}: {
  page: number;
  hasNext: boolean;
  busy?: boolean;
  onPage: (page: number) => void;
  /** The page count when known ("Page 2 of 3"). */
  pages?: number;
}) {
  return (
    <nav aria-label="Pages" className="flex items-center justify-end gap-2 text-sm text-slate-700">
      <Button size="sm" variant="secondary" disabled={page === 0 || busy} onClick={() => onPage(page - 1)}>
        ← Prev
      </Button>
      <span>{pages === undefined ? `Page ${page + 1}` : `Page ${page + 1} of ${pages}`}</span>
      <Button size="sm" variant="secondary" disabled={!hasNext || busy} onClick={() => onPage(page + 1)}>
        Next →
      </Button>
    </nav>
  );
}
