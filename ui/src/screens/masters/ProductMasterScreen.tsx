import { useState } from "react";
import { keepPreviousData, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { products } from "../../api/client";
import { keys } from "../../api/keys";
import type { Product } from "../../api/types";
import { Badge, Button, DebouncedSearchBox, PageHeader } from "../../components/ui";
import { Pager } from "./MasterScreen";
import { countBadge, pageSummary, PRODUCT_PAGE } from "./productList";
import { ProductSheet } from "./ProductSheet";
import { ProductTable } from "./ProductTable";
import { ProductToolbar } from "./ProductToolbar";

/** The medicines master: one page of 100 at a time from a catalogue of up to a quarter of a million. */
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

  const matchCount = matching.data ?? 0;
  const totalCount = total.data ?? 0;
  const summary = pageSummary(page, matchCount, totalCount, search !== null);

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
            {countBadge(matchCount, totalCount, search !== null)}
          </Badge>
          {search !== null && (
            <Button size="sm" variant="ghost" onClick={clearSearch}>
              Clear
            </Button>
          )}
        </div>
        <ProductToolbar totalCount={totalCount} onChanged={refresh} />
      </div>
      <ProductTable
        list={rows.data ?? []}
        page={page}
        isLoading={rows.isLoading}
        search={search}
        onEdit={(p) => setSheet({ product: p })}
        onNew={() => setSheet({ product: null })}
        onDelete={(p) => remove.mutate(p)}
        onClearSearch={clearSearch}
      />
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
