import { useMemo, useState } from "react";
import { Link } from "react-router";
import { keepPreviousData, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { errorMessage } from "../../lib/bridge";
import { commands, products } from "../../api/client";
import { keys } from "../../api/keys";
import type { Product } from "../../api/types";
import {
  Badge,
  Button,
  buttonClasses,
  DataTable,
  DebouncedSearchBox,
  EmptyState,
  PageHeader,
  type DataColumn,
  type Tone,
} from "../../components/ui";
import { EMBEDDED_CATALOG_TEXT } from "../../lib/catalog";
import { todayText } from "../../lib/dates";
import { groupIndian } from "../../lib/money";
import { askConfirmation, saveFileDialog } from "../../lib/platform";
import { EditDeleteButtons, Pager } from "./MasterScreen";
import { ProductSheet } from "./ProductSheet";

export const PRODUCT_PAGE = 100;
const plural = (n: number, word: string) => `${word}${n === 1 ? "" : "s"}`;
const grouped = (n: number) => groupIndian(String(n));

const SCHEDULE_TONE: Record<string, Tone> = { H: "amber", H1: "amber", X: "red", G: "blue" };

/** "Showing 201–250 of 250 products (filtered from 1,000)" and the page count, from the two counts. */
export function pageSummary(page: number, matching: number, total: number, searching: boolean) {
  const pages = Math.max(1, Math.ceil(matching / PRODUCT_PAGE));
  const from = matching === 0 ? 0 : page * PRODUCT_PAGE + 1;
  const to = Math.min((page + 1) * PRODUCT_PAGE, matching);
  let text = `Showing ${grouped(from)}–${grouped(to)} of ${grouped(matching)} ${plural(matching, "product")}`;
  if (searching && matching !== total) text += ` (filtered from ${grouped(total)})`;
  return { pages, text };
}

export function ProductMasterScreen() {
  const queryClient = useQueryClient();
  const [q, setQ] = useState("");
  const [page, setPage] = useState(0);
  const [sheet, setSheet] = useState<{ product: Product | null } | null>(null);
  const search = q.trim() === "" ? null : q.trim();

  const rows = useQuery({
    queryKey: [...keys.products, { q: search, page }],
    queryFn: () => products.list({ q: search, limit: PRODUCT_PAGE, offset: page * PRODUCT_PAGE }),
    placeholderData: keepPreviousData,
  });
  const matching = useQuery({
    queryKey: [...keys.products, "count", { q: search }],
    queryFn: () => products.count({ q: search }),
    staleTime: 30_000,
  });
  const total = useQuery({
    queryKey: [...keys.products, "count", "all"],
    queryFn: () => products.count(null),
    staleTime: 30_000,
  });
  const refresh = () => queryClient.invalidateQueries({ queryKey: keys.products });
  const setSearch = (text: string) => {
    setQ(text);
    setPage(0);
  };
  // The search box keeps its own text (typing redraws only the box): clearing starts a fresh box.
  const [boxKey, setBoxKey] = useState(0);
  const clearSearch = () => {
    setSearch("");
    setBoxKey((k) => k + 1);
  };

  const remove = useMutation({
    mutationFn: (p: Product) => products.remove(p.id),
    onSuccess: () => {
      toast.success("Product removed");
      void refresh();
    },
  });

  const loadCatalog = useMutation({
    mutationFn: commands.importExternalCatalog,
    onSuccess: (r) => {
      toast.success(`Imported ${grouped(r.created)} new ${plural(r.created, "medicine")}`, {
        description:
          `Source: ${grouped(r.source_rows)} rows · ${grouped(r.skipped_duplicates)} duplicates skipped · ` +
          `${grouped(r.skipped_discontinued)} discontinued · ${grouped(r.skipped_invalid + r.skipped_other_errors)} other`,
      });
      void refresh();
    },
    onError: (e) => toast.error("External catalog import failed", { description: errorMessage(e) }),
  });

  const exportCsv = useMutation({
    mutationFn: async () => {
      const path = await saveFileDialog({
        title: "Export products",
        defaultPath: `tamro-products-${todayText()}.csv`,
        filters: [{ name: "CSV", extensions: ["csv"] }],
      });
      return path === null ? null : { reply: await products.exportCsv(path) };
    },
    onSuccess: (r) => {
      if (r) toast.success("Exported", { description: typeof r.reply === "string" ? r.reply : JSON.stringify(r.reply) });
    },
    onError: (e) => toast.error("Export failed", { description: errorMessage(e) }),
  });

  const dedupe = useMutation({
    mutationFn: products.dedupe,
    onSuccess: (r) => {
      if (r.products_removed === 0) {
        toast.success("No duplicates found", { description: `${grouped(r.products_remaining)} unique products in catalog.` });
      } else {
        toast.success(`Removed ${r.products_removed} ${plural(r.products_removed, "duplicate")}`, {
          description: `${r.duplicate_groups} ${plural(r.duplicate_groups, "group")} cleaned up · ${grouped(r.products_remaining)} products remaining.`,
        });
      }
      void refresh();
    },
    onError: (e) => toast.error("Dedupe failed", { description: errorMessage(e) }),
  });

  const list = rows.data ?? [];
  const matchCount = matching.data ?? 0;
  const totalCount = total.data ?? 0;
  const summary = pageSummary(page, matchCount, totalCount, search !== null);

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
      cell: (p) => (
        <EditDeleteButtons
          onEdit={() => setSheet({ product: p })}
          question={`Remove product "${p.name}"?`}
          onDelete={() => remove.mutate(p)}
        />
      ),
    },
  ];

  // The table is drawn again when its rows change, not when a new search starts (its rows stay until new ones come).
  const table = useMemo(
    () => (
          <DataTable
            data={list}
            columns={columns}
            isLoading={rows.isLoading}
            rowKey={(p) => p.id}
            onRowClick={(p) => setSheet({ product: p })}
            emptyState={
              search !== null ? (
                <EmptyState
                  icon="🔎"
                  title="No matches"
                  description={`No products matching "${search}". Try a different keyword or clear the search.`}
                  action={<Button onClick={clearSearch}>Clear search</Button>}
                />
              ) : (
                <EmptyState
                  icon="💊"
                  title="No products yet"
                  description="Products are the medicines master — every GRN, sale, batch and stock entry references them. Start with your top sellers."
                  action={<Button onClick={() => setSheet({ product: null })}>Add your first product</Button>}
                />
              )
            }
          />
    ),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [list, page, rows.isLoading, list.length === 0 ? search : null],
  );

  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="Products"
        subtitle="Medicines master with HSN, GST, schedule, units, barcode, reorder level."
        actions={<Button onClick={() => setSheet({ product: null })}>+ New product</Button>}
      />
      <div className="flex flex-wrap items-center justify-between gap-2">
        <div className="flex items-center gap-2">
          <DebouncedSearchBox
            key={boxKey}
            aria-label="Search products"
            placeholder="Search name, generic, manufacturer, barcode…"
            width="22rem"
            onSearch={setSearch}
          />
          <Badge tone="slate" size="md">
            {search !== null
              ? `${grouped(matchCount)} of ${grouped(totalCount)}`
              : `${grouped(totalCount)} ${plural(totalCount, "product")}`}
          </Badge>
          {search !== null && (
            <Button size="sm" variant="ghost" onClick={clearSearch}>
              Clear
            </Button>
          )}
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <Button
            variant="secondary"
            disabled={loadCatalog.isPending}
            onClick={async () => {
              if (
                await askConfirmation(
                  `Load the built-in medicine list (${EMBEDDED_CATALOG_TEXT})?\n\n` +
                    "The list ships inside the app — no internet needed. Duplicates by name + manufacturer + HSN are skipped automatically, so it is safe to run multiple times.",
                )
              )
                loadCatalog.mutate();
            }}
          >
            {loadCatalog.isPending ? "Loading…" : "💊 Load medicine list"}
          </Button>
          <Link to="/masters/products/import" className={buttonClasses("secondary")}>
            📂 Import CSV
          </Link>
          <Button
            variant="secondary"
            title="Export current catalog to CSV"
            disabled={exportCsv.isPending || totalCount === 0}
            onClick={() => exportCsv.mutate()}
          >
            {exportCsv.isPending ? "Exporting…" : "💾 Export CSV"}
          </Button>
          <Link to="/masters/products/labels" className={buttonClasses("secondary")}>
            🏷️ Print labels
          </Link>
          <Button
            variant="secondary"
            title="Find and remove duplicate products"
            disabled={dedupe.isPending}
            onClick={async () => {
              if (
                await askConfirmation(
                  "Scan the catalog for duplicate products (same name + manufacturer + HSN) and remove them?\n\n" +
                    "Keeps the oldest row in each group so existing bills/GRNs stay linked. Removed rows are soft-deleted, not purged.",
                )
              )
                dedupe.mutate();
            }}
          >
            {dedupe.isPending ? "Cleaning…" : "🧹 Remove duplicates"}
          </Button>
        </div>
      </div>
      {table}
      {matchCount > 0 && (
        <div className="flex flex-wrap items-center justify-between gap-2">
          <p className="text-sm text-slate-700">{summary.text}</p>
          <Pager
            page={page}
            pages={summary.pages}
            hasNext={page + 1 < summary.pages}
            busy={rows.isFetching}
            onPage={setPage}
          />
        </div>
      )}
      <ProductSheet product={sheet?.product ?? null} open={sheet !== null} onClose={() => setSheet(null)} onSaved={refresh} />
    </div>
  );
}
