import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useForm } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { Link } from "react-router";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { expenses } from "../../api/client";
import { invalidate } from "../../api/keys";
import type { Expense, ExpenseInput } from "../../api/types";
import {
  Badge,
  Button,
  buttonClasses,
  Card,
  CardHeader,
  DataTable,
  EmptyState,
  LoadFailureNotice,
  PageHeader,
  SelectField,
  SideSheet,
  TextField,
  type DataColumn,
} from "../../components/ui";
import { askConfirmation } from "../../lib/platform";
import { todayText } from "../../lib/dates";
import { formatRupees, showRupees } from "../../lib/money";
import { useUnsavedGuard } from "../../shell/unsavedGuard";
import { PaymentFields } from "./PaymentFields";
import { categoryTone, EXPENSE_CATEGORIES, voucherTotals } from "./vouchers";
import { blankExpense, EXPENSE_ORDER, expenseSchema, firstProblem, type ExpenseForm } from "./voucherForms";
import { enterToSave, useFormKeys } from "./useFormKeys";
import { useSaveOnce } from "../../lib/useSaveOnce";

/** Operating expenses: a category filter, the latest two hundred, a form and cancellation. */
export function ExpensesPage() {
  const client = useQueryClient();
  const [filter, setFilter] = useState("");
  const [open, setOpen] = useState(false);
  const form = useForm<ExpenseForm, unknown, ExpenseInput>({ resolver: zodResolver(expenseSchema), defaultValues: blankExpense(todayText()) });
  const saveRef = useRef<HTMLButtonElement>(null);
  const filterRef = useRef<HTMLSelectElement>(null);
  useEffect(() => filterRef.current?.focus(), []);

  const list = useQuery({
    queryKey: ["accounting", "expenses", filter],
    queryFn: () => expenses.list({ category: filter || null, limit: 200 }),
  });
  const rows = list.data ?? [];
  const totals = voucherTotals(rows);
  useUnsavedGuard(open && form.formState.isDirty, "expense");

  const openNew = useCallback(() => {
    form.reset(blankExpense(todayText()));
    setOpen(true);
  }, [form]);
  useFormKeys(openNew, open ? () => saveRef.current?.click() : null);

  // One save per click, however doubled.
  const save = useSaveOnce(useMutation({
    mutationFn: expenses.create,
    onSuccess: async (e) => {
      toast.success(`Expense ${e.voucher_no} saved · ${formatRupees(e.amount)}`);
      setOpen(false);
      await invalidate(client, ["accounting", "expenses"], ["financials"], ["dash"]);
    },
  }));
  const cancel = useMutation({
    mutationFn: (e: Expense) => expenses.cancel(e.id),
    onSuccess: async (_r, e) => {
      toast.success(`Expense ${e.voucher_no} cancelled`);
      await invalidate(client, ["accounting", "expenses"], ["financials"]);
    },
  });

  const submit = form.handleSubmit(
    (input) => {
      save.mutate(input);
    },
    (errors) => {
      const problem = firstProblem(errors, EXPENSE_ORDER);
      if (problem) toast.error(problem);
    },
  );

  const columns = useMemo<DataColumn<Expense>[]>(
    () => [
      { id: "expense_date", header: "Date" },
      { id: "voucher_no", header: "Voucher", cell: (e) => <span className="font-mono">{e.voucher_no}</span> },
      { id: "category", header: "Category", cell: (e) => <Badge tone={categoryTone(e.category)}>{e.category}</Badge> },
      { id: "description", header: "Description" },
      { id: "payment_mode", header: "Mode" },
      { id: "amount", header: "Amount", className: "text-right font-mono", headerClassName: "text-right", cell: (e) => showRupees(e.amount) },
      { id: "status", header: "Status", cell: (e) => <Badge tone={e.status === "CANCELLED" ? "red" : "emerald"}>{e.status}</Badge> },
      {
        id: "actions",
        header: <span className="sr-only">Actions</span>,
        sortable: false,
        cell: (e) =>
          e.status === "CANCELLED" ? null : (
            <Button
              size="sm"
              variant="ghost"
              aria-label={`Cancel ${e.voucher_no}`}
              disabled={cancel.isPending}
              onClick={async () => {
                if (await askConfirmation(`Cancel expense ${e.voucher_no}?`)) cancel.mutate(e);
              }}
            >
              Cancel
            </Button>
          ),
      },
    ],
    [cancel],
  );

  const newButton = (
    <Button onClick={openNew} title="Alt+N">
      + New expense
    </Button>
  );
  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="Expenses"
        subtitle="Operating expenses (rent, salary, utilities, etc.). Posts a CREDIT to cash/bank and feeds the P&L."
        actions={
          <>
            <Link to="/reports/profit-and-loss" className={buttonClasses("secondary")}>
              📊 P&L statement
            </Link>
            {newButton}
          </>
        }
      />
      <div className="flex flex-wrap items-end gap-3">
        <SelectField
          ref={filterRef}
          // Its own id: the form's "Category" would otherwise share it, and its label would name this filter.
          id="expense-category-filter"
          label="Category"
          className="w-72"
          placeholder="All categories"
          options={EXPENSE_CATEGORIES}
          value={filter}
          onChange={(e) => setFilter(e.target.value)}
        />
        <Badge size="md" tone="amber">
          {formatRupees(totals.posted)} posted
        </Badge>
        {totals.cancelled.greaterThan(0) && (
          <Badge size="md" tone="red">
            {formatRupees(totals.cancelled)} cancelled
          </Badge>
        )}
        <Badge size="md">
          {rows.length} {rows.length === 1 ? "entry" : "entries"}
        </Badge>
      </div>
      {list.isError ? (
        <LoadFailureNotice />
      ) : (
        <Card>
          <CardHeader title="Recent expenses" />
          <DataTable
            className="rounded-t-none border-0 shadow-none"
            data={rows}
            columns={columns}
            isLoading={list.isLoading}
            rowKey={(e) => e.id}
            rowClassName={(e) => (e.status === "CANCELLED" ? "text-slate-500 line-through" : undefined)}
            emptyState={
              <EmptyState
                size="sm"
                icon="🧾"
                title="No expenses recorded"
                description="Track operating costs (rent, salaries, utilities) here. They'll appear in your P&L statement under operating expenses."
                action={newButton}
              />
            }
          />
        </Card>
      )}
      <SideSheet
        open={open}
        onOpenChange={setOpen}
        title="New expense"
        description="Record an operating expense. Posts a CREDIT to cash/bank in the ledger and feeds the P&L."
        footer={
          <>
            <Button variant="secondary" onClick={() => setOpen(false)}>
              Cancel
            </Button>
            <Button ref={saveRef} type="submit" form="expense-form" disabled={save.isPending} title="Ctrl+S">
              {save.isPending ? "Saving…" : "Save expense"}
            </Button>
          </>
        }
      >
        <form id="expense-form" className="flex flex-col gap-3" onSubmit={submit} onKeyDown={enterToSave(saveRef)}>
          <TextField label="Date" type="date" required autoFocus {...form.register("date")} />
          <SelectField label="Category" required options={EXPENSE_CATEGORIES} {...form.register("category")} />
          <TextField
            label="Description"
            markRequired
            placeholder="e.g. Shop rent for April, Salary of counter staff, Electricity bill"
            {...form.register("description")}
          />
          <PaymentFields register={form.register} />
        </form>
      </SideSheet>
    </div>
  );
}
