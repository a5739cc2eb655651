import { useEffect, useState, type ReactNode } from "react";
import { useForm, type DefaultValues, type FieldValues, type Path, type Resolver } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { keepPreviousData, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import type { ZodType } from "zod";
import {
  Button,
  DataTable,
  EmptyState,
  PageHeader,
  SearchBox,
  SideSheet,
  TextField,
  type DataColumn,
} from "../../components/ui";
import { askConfirmation } from "../../lib/platform";
import { cn } from "../../lib/cn";
import { stateFromGstin } from "./masterForms";

/** Rows a master list shows at a time; one more is asked to know whether a next page exists. */
export const MASTER_PAGE = 100;

export interface FieldSpec<F> {
  name: Path<F> & string;
  label: string;
  /** Shows the required mark; the form's checks do the checking. */
  required?: boolean;
  type?: "text" | "tel" | "email" | "date" | "number" | "checkbox";
  placeholder?: string;
  hint?: string;
  /** Spans both columns of the sheet. */
  wide?: boolean;
  inputMode?: "decimal" | "numeric";
  min?: number;
  max?: number;
}

export interface MasterApi<Row, Input> {
  /** One page of the list; `limit` null asks for all. */
  list: (q: string | null, limit: number | null, offset: number) => Promise<Row[]>;
  create: (input: Input) => Promise<Row>;
  update: (id: string, input: Input) => Promise<Row>;
  remove: (id: string) => Promise<unknown>;
}

export interface MasterConfig<Row extends { id: string }, F extends FieldValues, Input> {
  /** "supplier", as in "New supplier" and "Remove supplier …". */
  kind: string;
  /** The cache family under "masters": "suppliers". */
  family: string;
  title: string;
  subtitle: string;
  searchPlaceholder: string;
  newLabel: string;
  sheetDescription?: string;
  /** One column and a narrow sheet (racks). */
  narrow?: boolean;
  empty: { icon: string; title: string; text: string; button: string };
  columns: DataColumn<Row>[];
  fields: FieldSpec<F>[];
  schema: ZodType;
  defaults: F;
  toForm: (row: Row) => F;
  toInput: (values: F, touched: Partial<Record<string, boolean>>) => Input;
  api: MasterApi<Row, Input>;
  /** What names a record in titles, toasts and questions (the name; a rack's code). */
  label: (row: Row) => string;
  editTitle?: (row: Row) => string;
  createButton?: string;
  addedText?: (label: string) => string;
  updatedText?: (label: string) => string;
  /** The GSTIN fills the state code: on every change including a load ("always"), or on the user's edits only. */
  gstinFillsState?: "always" | "edits";
  /** Lists every record at once (salesmen, bank accounts). */
  unpaged?: boolean;
  /** More row buttons, before "Edit" and "Delete". */
  rowActions?: (row: Row) => ReactNode;
}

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
    queryFn: () =>
      c.unpaged ? c.api.list(search, null, 0) : c.api.list(search, MASTER_PAGE + 1, page * MASTER_PAGE),
    placeholderData: keepPreviousData,
  });
  const fetched = list.data ?? [];
  const rows = c.unpaged ? fetched : fetched.slice(0, MASTER_PAGE);
  const hasNext = !c.unpaged && fetched.length > MASTER_PAGE;

  const refresh = () => queryClient.invalidateQueries({ queryKey: ["masters", c.family] });

  const remove = useMutation({
    mutationFn: (row: Row) => c.api.remove(row.id),
    onSuccess: () => {
      toast.success(`${c.kind[0].toUpperCase()}${c.kind.slice(1)} removed`);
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
          question={`Remove ${c.kind} "${c.label(row)}"?`}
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

function MasterSheet<Row extends { id: string }, F extends FieldValues, Input>({
  config: c,
  sheet,
  onClose,
  onSaved,
}: {
  config: MasterConfig<Row, F, Input>;
  sheet: { mode: "create" } | { mode: "edit"; row: Row } | null;
  onClose: () => void;
  onSaved: () => void;
}) {
  const form = useForm<F>({
    resolver: zodResolver(c.schema as never) as unknown as Resolver<F>,
    defaultValues: c.defaults as DefaultValues<F>,
    reValidateMode: "onChange",
  });
  const editing = sheet?.mode === "edit" ? sheet.row : null;

  // A fresh form each time the sheet opens: the record's values or the defaults.
  useEffect(() => {
    if (!sheet) return;
    const values = sheet.mode === "edit" ? c.toForm(sheet.row) : c.defaults;
    if (c.gstinFillsState === "always") {
      const state = stateFromGstin(String((values as Record<string, unknown>).gstin ?? ""));
      if (state) (values as Record<string, unknown>).state_code = state;
    }
    form.reset(values);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [sheet]);

  // The GSTIN's first two digits fill the state code as the user edits it.
  useEffect(() => {
    if (!c.gstinFillsState) return;
    const sub = form.watch((values, { name, type }) => {
      if (name !== "gstin" || type !== "change") return;
      const state = stateFromGstin(String(values.gstin ?? ""));
      if (state) form.setValue("state_code" as Path<F>, state as never);
    });
    return () => sub.unsubscribe();
  }, [form, c.gstinFillsState]);

  const save = useMutation({
    mutationFn: (values: F) => {
      const input = c.toInput(values, form.formState.dirtyFields as Partial<Record<string, boolean>>);
      return editing ? c.api.update(editing.id, input) : c.api.create(input);
    },
    onSuccess: (row) => {
      const label = c.label(row);
      toast.success(editing ? (c.updatedText ?? ((l) => `Updated ${l}`))(label) : (c.addedText ?? ((l) => `Added ${l}`))(label));
      onSaved();
      onClose();
    },
  });

  const errors = form.formState.errors as Record<string, { message?: string } | undefined>;
  const title = editing ? (c.editTitle ?? ((r: Row) => `Edit ${c.label(r)}`))(editing) : `New ${c.kind}`;

  return (
    <SideSheet
      open={sheet !== null}
      onOpenChange={(open) => !open && onClose()}
      title={title}
      description={c.sheetDescription}
      width={c.narrow ? 420 : 640}
    >
      <form
        noValidate
        aria-label={title}
        onSubmit={form.handleSubmit((v) => save.mutate(v))}
        className={cn("grid gap-3", c.narrow ? "grid-cols-1" : "grid-cols-1 sm:grid-cols-2")}
      >
        {c.fields.map((f, i) =>
          f.type === "checkbox" ? (
            <label key={f.name} className={cn("flex items-center gap-2 text-sm text-slate-800", f.wide && "sm:col-span-2")}>
              <input type="checkbox" {...form.register(f.name)} />
              {f.label}
            </label>
          ) : (
            <TextField
              key={f.name}
              label={f.label}
              type={f.type ?? "text"}
              markRequired={f.required}
              placeholder={f.placeholder}
              hint={f.hint}
              inputMode={f.inputMode}
              min={f.min}
              max={f.max}
              autoFocus={i === 0}
              className={f.wide ? "sm:col-span-2" : undefined}
              error={errors[f.name]?.message}
              {...form.register(f.name)}
            />
          ),
        )}
        <div className={cn("mt-2 flex justify-end gap-2 border-t border-slate-200 pt-3", !c.narrow && "sm:col-span-2")}>
          <Button type="button" variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button type="submit" disabled={save.isPending}>
            {save.isPending ? "Saving…" : editing ? "Save changes" : (c.createButton ?? `Create ${c.kind}`)}
          </Button>
        </div>
      </form>
    </SideSheet>
  );
}
