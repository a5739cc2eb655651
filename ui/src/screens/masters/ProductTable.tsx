// One page of the product list as a table: a click on a row edits it, its
// buttons edit or remove it; an empty page says why.

import { useMemo } from "react";
import type { Product } from "../../api/types";
import { Badge, Button, DataTable, EmptyState, type DataColumn, type Tone } from "../../components/ui";
import { EditDeleteButtons } from "./MasterScreen";
import { PRODUCT_PAGE } from "./productList";

const SCHEDULE_TONE: Record<string, Tone> = { H: "amber", H1: "amber", X: "red", G: "blue" };

export function ProductTable({
  list,
  page,
  isLoading,
  search,
  onEdit,
  onNew,
  onDelete,
  onClearSearch,
}: {
  list: Product[];
  page: number;
  isLoading: boolean;
  /** The search text, null when not searching. */
  search: string | null;
  onEdit: (p: Product) => void;
  onNew: () => void;
  onDelete: (p: Product) => void;
  onClearSearch: () => void;
}) {
  const columns: DataColumn<Product>[] = [
    {
      id: "n",
      header: "#",
      sortable: false,
      value: (p) => list.indexOf(p) + 1 + page * PRODUCT_PAGE,
      cell: (p) => <span className="text-slate-600 tabular-nums">{list.indexOf(p) + 1 + page * PRODUCT_PAGE}</span>,
    },
    {
      id: "name",
      header: "Name",
      cell: (p) => (
        <div>
          <div className="font-medium">{p.name}</div>
          {p.generic_name && <div className="text-xs text-slate-600">{p.generic_name}</div>}
        </div>
      ),
    },
    { id: "manufacturer", header: "Manufacturer", value: (p) => p.manufacturer || "—" },
    { id: "hsn", header: "HSN · GST", value: (p) => `${p.hsn_code} · ${p.gst_rate}%` },
    {
      id: "schedule",
      header: "Schedule",
      value: (p) => p.schedule ?? "",
      cell: (p) => (p.schedule ? <Badge tone={SCHEDULE_TONE[p.schedule] ?? "neutral"}>{p.schedule}</Badge> : "—"),
    },
    { id: "pack", header: "Pack", value: (p) => p.pack_label || p.base_unit },
    {
      id: "is_active",
      header: "Active",
      value: (p) => (p.is_active ? 1 : 0),
      cell: (p) => (
        <span
          role="img"
          aria-label={p.is_active ? "Active" : "Inactive"}
          className={p.is_active ? "inline-block size-2.5 rounded-full bg-emerald-600" : "inline-block size-2.5 rounded-full border border-slate-500"}
        />
      ),
    },
    {
      id: "actions",
      header: "",
      sortable: false,
      className: "text-right whitespace-nowrap",
      cell: (p) => <EditDeleteButtons onEdit={() => onEdit(p)} question={`Remove product "${p.name}"?`} onDelete={() => onDelete(p)} />,
    },
  ];

  // The table is drawn again when its rows change, not when a new search starts (its rows stay until new ones come).
  return useMemo(
    () => (
      <DataTable
        data={list}
        columns={columns}
        isLoading={isLoading}
        rowKey={(p) => p.id}
        onRowClick={onEdit}
        emptyState={
          search !== null ? (
            <EmptyState
              icon="🔎"
              title="No matches"
              description={`No products matching "${search}". Try a different keyword or clear the search.`}
              action={<Button onClick={onClearSearch}>Clear search</Button>}
            />
          ) : (
            <EmptyState
              icon="💊"
              title="No products yet"
              description="Products are the medicines master — every GRN, sale, batch and stock entry references them. Start with your top sellers."
              action={<Button onClick={onNew}>Add your first product</Button>}
            />
          )
        }
      />
    ),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [list, page, isLoading, list.length === 0 ? search : null],
  );
}
