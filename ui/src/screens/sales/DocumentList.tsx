import { useState } from "react";
import { Link, useNavigate } from "react-router";
import { useQuery } from "@tanstack/react-query";
import type { DocumentListQuery } from "../../api/types";
import {
  Badge,
  buttonClasses,
  DataTable,
  EmptyState,
  PageHeader,
  DebouncedSearchBox,
  SelectField,
  type DataColumn,
} from "../../components/ui";

/**
 * The list screen of a sales document kind (estimates, delivery challans):
 * a search field and a status filter, each change asking the list command
 * again, and a table whose rows open the document.
 */
export function DocumentList<T extends { id: string }>(props: {
  title: string;
  subtitle: string;
  newLabel: string;
  newPath: string;
  detailPath: (row: T) => string;
  searchPlaceholder: string;
  statuses: [value: string, label: string][];
  countLabel: (n: number) => string;
  queryKey: readonly unknown[];
  fetch: (query: DocumentListQuery) => Promise<T[]>;
  columns: DataColumn<T>[];
  emptyIcon: string;
  emptyTitle: string;
  emptyText: string;
  filteredText: string;
}) {
  const navigate = useNavigate();
  const [q, setQ] = useState("");
  const [status, setStatus] = useState("");
  const list = useQuery({
    queryKey: [...props.queryKey, q, status],
    queryFn: () => props.fetch({ q: q || null, status: status || null, limit: 200 }),
    // The rows of the previous text stay until the new ones arrive, without a "Loading…" flash per key.
    placeholderData: (prev) => prev,
  });
  const rows = list.data ?? [];
  const filtered = q !== "" || status !== "";
  const newButton = (
    <Link to={props.newPath} className={buttonClasses("primary")}>
      {props.newLabel}
    </Link>
  );
  const numbered: DataColumn<T>[] = [
    { id: "#", header: "#", sortable: false, value: (r) => rows.indexOf(r) + 1, cell: (r) => rows.indexOf(r) + 1 },
    ...props.columns,
  ];

  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title={props.title}
        subtitle={props.subtitle}
        actions={
          <>
            <Link to="/sales" className={buttonClasses("secondary")}>
              ← Sales
            </Link>
            {newButton}
          </>
        }
      />
      <div className="flex flex-wrap items-end gap-3">
        <DebouncedSearchBox aria-label="Search" placeholder={props.searchPlaceholder} onSearch={setQ} />
        <SelectField
          aria-label="Status"
          className="w-44"
          value={status}
          onChange={(e) => setStatus(e.target.value)}
          options={[{ value: "", label: "All" }, ...props.statuses.map(([value, label]) => ({ value, label }))]}
        />
        <Badge tone="slate" size="md">
          {props.countLabel(rows.length)}
        </Badge>
      </div>
      <DataTable
        data={rows}
        columns={numbered}
        isLoading={list.isLoading}
        rowKey={(r) => r.id}
        onRowClick={(r) => navigate(props.detailPath(r))}
        emptyState={
          <EmptyState
            icon={props.emptyIcon}
            title={filtered ? "No matches" : props.emptyTitle}
            description={filtered ? props.filteredText : props.emptyText}
            action={newButton}
          />
        }
      />
    </div>
  );
}
