import { useState, type ReactNode } from "react";
import { keepPreviousData, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import type { FieldValues } from "react-hook-form";
import { Button, DataTable, EmptyState, PageHeader, SearchBox, type DataColumn } from "../../components/ui";
import type { MasterConfig } from "./masterConfig";
import { EditDeleteButtons, Pager } from "./masterControls";
import { capitalised, pageQuery, pageRows, removeQuestion } from "./masterList";
import { MasterSheet } from "./MasterSheet";

export type { FieldSpec, MasterApi, MasterConfig } from "./masterConfig";
export { EditDeleteButtons, Pager } from "./masterControls";
export { MASTER_PAGE } from "./masterList";

/**
 * One master: a search box, a sortable table a page at a time, a side sheet
 * for creating and editing, and delete with a question. Enter walks the
 * sheet's fields to its submit button; Escape closes it.
 */
export function MasterScreen<Row extends { id: string }, F extends FieldValues, Input>({
  config,
  children,
}: {
  config: MasterConfig<Row, F, Input>;
  /** Dialogs the row actions open. */
  children?: ReactNode;
}) {
  const c = config;
  const queryClient = useQueryClient();
  const [q, setQ] = useState("");
  const [page, setPage] = useState(0);
  const [sheet, setSheet] = useState<{ mode: "create" } | { mode: "edit"; row: Row } | null>(null);
  const search = q.trim() === "" ? null : q.trim();

  const list = useQuery({
    queryKey: ["masters", c.family, { q: search, page }],
    queryFn: () => {
      const { limit, offset } = pageQuery(!!c.unpaged, page);
      return c.api.list(search, limit, offset);
    },
    placeholderData: keepPreviousData,
  });
  const { rows, hasNext } = pageRows(list.data ?? [], !!c.unpaged);

  const refresh = () => queryClient.invalidateQueries({ queryKey: ["masters", c.family] });

  const remove = useMutation({
    mutationFn: (row: Row) => c.api.remove(row.id),
    onSuccess: () => {
      toast.success(`${capitalised(c.kind)} removed`);
      void refresh();
    },
  });

  const columns: DataColumn<Row>[] = [
    ...c.columns,
    {
      id: "actions",
      header: "",
      sortable: false,
      className: "text-right whitespace-nowrap",
      cell: (row) => (
        <EditDeleteButtons
          onEdit={() => setSheet({ mode: "edit", row })}
          question={removeQuestion(c.kind, c.label(row))}
          onDelete={() => remove.mutate(row)}
        >
          {c.rowActions?.(row)}
        </EditDeleteButtons>
      ),
    },
  ];

  const openCreate = () => setSheet({ mode: "create" });

  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title={c.title}
        subtitle={c.subtitle}
        actions={
          <>
            <SearchBox
              aria-label={c.searchPlaceholder}
              placeholder={c.searchPlaceholder}
              value={q}
              onChange={(e) => {
                setQ(e.target.value);
                setPage(0);
              }}
            />
            <Button onClick={openCreate}>{c.newLabel}</Button>
          </>
        }
      />
      <DataTable
        data={rows}
        columns={columns}
        isLoading={list.isLoading}
        rowKey={(r) => r.id}
        onRowClick={(row) => setSheet({ mode: "edit", row })}
        emptyState={
          <EmptyState
            icon={c.empty.icon}
            title={c.empty.title}
            description={c.empty.text}
            action={<Button onClick={openCreate}>{c.empty.button}</Button>}
          />
        }
      />
      {!c.unpaged && (page > 0 || hasNext) && (
        <Pager page={page} hasNext={hasNext} busy={list.isFetching} onPage={setPage} />
      )}
      <MasterSheet config={c} sheet={sheet} onClose={() => setSheet(null)} onSaved={() => void refresh()} />
      {children}
    </div>
  );
}
