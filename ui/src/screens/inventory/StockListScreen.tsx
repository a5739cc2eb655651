import { useMemo, useState } from "react";
import { Link } from "react-router";
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { racks, stock } from "../../api/client";
import type { StockRow } from "../../api/types";
import {
  Badge,
  buttonClasses,
  DataTable,
  DebouncedSearchBox,
  EmptyState,
  PageHeader,
  SelectField,
  StatCard,
  type DataColumn,
} from "../../components/ui";
import { showDate } from "../../lib/dates";
import { formatRupees, showRupees } from "../../lib/money";
import { Pager } from "../masters/MasterScreen";
import { expiryBadge, stockText } from "./inventoryRules";

/** Batches the stock list shows at a time; one more is asked to know whether a next page exists. */
export const STOCK_PAGE = 100;

const SCHEDULES = [
  { value: "", label: "All schedules" },
  { value: "OTC", label: "OTC" },
  { value: "G", label: "Schedule G" },
  { value: "H", label: "Schedule H" },
  { value: "H1", label: "Schedule H1" },
  { value: "X", label: "Schedule X" },
];

const EXPIRING = [
  { value: "", label: "All expiries" },
  { value: "30", label: "≤ 30 days" },
  { value: "60", label: "≤ 60 days" },
  { value: "90", label: "≤ 90 days" },
];

const columns: DataColumn<StockRow>[] = [
  {
    id: "product_name",
    header: "Product",
    cell: (r) => (
      <div>
        <div className="font-medium text-slate-900">{r.product_name}</div>
        {r.generic_name && <div className="text-xs text-slate-600">{r.generic_name}</div>}
      </div>
    ),
  },
  { id: "manufacturer", header: "Mfr.", cell: (r) => r.manufacturer || "—" },
  { id: "schedule", header: "Sch.", cell: (r) => (r.schedule ? <Badge tone="amber">{r.schedule}</Badge> : "—") },
  { id: "batch_no", header: "Batch", className: "font-mono" },
  {
    id: "expiry_date",
    header: "Expiry",
    cell: (r) => {
      const badge = expiryBadge(r.days_to_expiry);
      return (
        <div className="flex flex-col items-start gap-0.5">
          <span>{showDate(r.expiry_date)}</span>
          {badge && <Badge tone={badge.tone}>{badge.text}</Badge>}
        </div>
      );
    },
  },
  { id: "qty_base", header: "Stock", cell: stockText },
  { id: "mrp", header: "MRP", value: (r) => Number(r.mrp), cell: (r) => formatRupees(r.mrp), className: "font-mono" },
  { id: "rack_code", header: "Rack", cell: (r) => r.rack_code || "—" },
];

/** Live stock by batch, earliest expiry first, a page at a time, with the store's stock figures above. */
export function StockListScreen() {
  const [search, setSearch] = useState("");
  const [schedule, setSchedule] = useState("");
  const [expiring, setExpiring] = useState("");
  const [rackId, setRackId] = useState("");
  const [onlyInStock, setOnlyInStock] = useState(true);
  const [page, setPage] = useState(0);

  const filters = {
    search: search === "" ? null : search,
    schedule: schedule || null,
    expiringWithin: expiring ? Number(expiring) : null,
    rackId: rackId || null,
    onlyInStock,
  };
  const list = useQuery({
    queryKey: ["inventory", "stock", filters, page],
    queryFn: () =>
      stock.listStock({
        q: filters.search,
        schedule: filters.schedule,
        only_in_stock: onlyInStock,
        expiring_within_days: filters.expiringWithin,
        rack_id: filters.rackId,
        limit: STOCK_PAGE + 1,
        offset: page * STOCK_PAGE,
      }),
    placeholderData: keepPreviousData,
  });
  const summary = useQuery({ queryKey: ["inventory", "summary"], queryFn: stock.summary });
  const rackList = useQuery({ queryKey: ["masters", "racks"], queryFn: () => racks.list({ q: null }) });

  const fetched = list.data ?? [];
  const hasNext = fetched.length > STOCK_PAGE;
  // The table is drawn again only when its rows change, not while a new search is on its way.
  const table = useMemo(
    () => (
      <DataTable
        data={(list.data ?? []).slice(0, STOCK_PAGE)}
        columns={columns}
        isLoading={list.isLoading}
        rowKey={(r) => r.batch_id}
        emptyState={
          <EmptyState
            title="No stock yet"
            description="Stock is derived from purchase entries (GRNs). Create a GRN to start building inventory."
          />
        }
      />
    ),
    [list.data, list.isLoading],
  );
  // Any change of a filter starts again from the first page.
  const refilter = <T,>(set: (v: T) => void) => (v: T) => {
    set(v);
    setPage(0);
  };

  const s = summary.data;
  const count = (n: number | undefined) => (n === undefined ? "—" : n);
  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="Inventory"
        subtitle="Stock on hand, batch by batch, the earliest expiry first."
        actions={
          <>
            <Link
              to="/inventory/opening-stock"
              className={buttonClasses("secondary")}
              title="Bootstrap stock without a supplier invoice (first-time setup / migration)"
            >
              📥 Opening stock
            </Link>
            <Link to="/inventory/adjustments/new" className={buttonClasses("primary")}>
              📋 Stock adjustment
            </Link>
          </>
        }
      />
      <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
        <StatCard label="Total SKUs" value={count(s?.total_skus)} sub={`${s?.total_batches ?? 0} active batches`} accent="blue" />
        <StatCard
          label="Stock value (PTR)"
          value={s ? formatRupees(s.stock_value_at_ptr, " ") : "—"}
          sub={`MRP value: ₹ ${s ? showRupees(s.stock_value_at_mrp) : "—"}`}
          accent="emerald"
        />
        <StatCard
          label="Near expiry"
          value={count(s?.batches_expiring_60d)}
          // Expired batches are counted apart from those still to expire.
          sub={`${s?.batches_expiring_30d ?? 0} ≤30d · ${s?.batches_expiring_90d ?? 0} ≤90d${s?.batches_expired !== undefined ? ` · ${s.batches_expired} expired` : ""}`}
          accent="amber"
        />
        <StatCard label="Low stock" value={count(s?.low_stock_skus)} sub="SKUs below reorder level" accent="red" />
      </div>
      <div className="flex flex-wrap items-end gap-3">
        <DebouncedSearchBox aria-label="Search stock" placeholder="Search product or batch…" onSearch={refilter(setSearch)} />
        <SelectField
          label="Schedule"
          options={SCHEDULES}
          value={schedule}
          onChange={(e) => refilter(setSchedule)(e.target.value)}
        />
        <SelectField
          label="Expiring within"
          options={EXPIRING}
          value={expiring}
          onChange={(e) => refilter(setExpiring)(e.target.value)}
        />
        <SelectField
          label="Rack"
          options={[
            { value: "", label: "All racks" },
            ...(rackList.data ?? []).map((r) => ({ value: r.id, label: `${r.code} — ${r.label}` })),
          ]}
          value={rackId}
          onChange={(e) => refilter(setRackId)(e.target.value)}
        />
        <label className="flex h-8 items-center gap-2 text-sm text-slate-700">
          <input type="checkbox" checked={onlyInStock} onChange={(e) => refilter(setOnlyInStock)(e.target.checked)} />
          Only in stock
        </label>
      </div>
      {table}
      {(page > 0 || hasNext) && <Pager page={page} hasNext={hasNext} busy={list.isFetching} onPage={setPage} />}
    </div>
  );
}
