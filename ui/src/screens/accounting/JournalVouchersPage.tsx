import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useForm, useWatch } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { Link } from "react-router";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { journalVouchers } from "../../api/client";
import { invalidate } from "../../api/keys";
import type { JournalInput, JournalVoucher } from "../../api/types";
import { Button, buttonClasses, Card, CardHeader, DataTable, EmptyState, LoadFailureNotice, PageHeader, SideSheet, TextField } from "../../components/ui";
import type { AppError } from "../../lib/bridge";
import { askConfirmation } from "../../lib/platform";
import { todayText } from "../../lib/dates";
import { formatRupees } from "../../lib/money";
import { useUnsavedGuard } from "../../shell/unsavedGuard";
import { journalColumns } from "./journalColumns";
import { blankJournal, voucherCount } from "./journalList";
import { JournalLines } from "./JournalLines";
import { journalBalance } from "./vouchers";
import { firstProblem, JOURNAL_ORDER, journalSchema, type JournalForm } from "./voucherForms";
import { enterToSave, useFormKeys } from "./useFormKeys";
import { useSaveOnce } from "../../lib/useSaveOnce";

const INVALIDATES = [["accounting", "journal-vouchers"], ["financials"], ["ledger"]];

/** Journal vouchers: the latest hundred and a form of balanced debit and credit lines. */
export function JournalVouchersPage() {
  const client = useQueryClient();
  const [open, setOpen] = useState(false);
  const form = useForm<JournalForm, unknown, JournalInput>({ resolver: zodResolver(journalSchema), defaultValues: blankJournal(todayText()) });
  const lines = useWatch({ control: form.control, name: "lines" });
  const saveRef = useRef<HTMLButtonElement>(null);
  const newRef = useRef<HTMLButtonElement>(null);
  useEffect(() => newRef.current?.focus(), []);

  const list = useQuery({ queryKey: ["accounting", "journal-vouchers"], queryFn: () => journalVouchers.list({ limit: 100 }) });
  const rows = list.data ?? [];
  const balance = journalBalance(lines);
  useUnsavedGuard(open && form.formState.isDirty, "journal voucher");

  const openNew = useCallback(() => {
    form.reset(blankJournal(todayText()));
    setOpen(true);
  }, [form]);
  useFormKeys(openNew, open ? () => saveRef.current?.click() : null);

  // One save per click, however doubled.
  const post = useSaveOnce(useMutation({
    mutationFn: journalVouchers.create,
    onSuccess: async (v) => {
      toast.success(`Journal ${v.voucher_no} posted · ${formatRupees(v.total_amount)}`);
      setOpen(false);
      await invalidate(client, ...INVALIDATES);
    },
    onError: (e: AppError) => toast.error("Could not post journal", { description: e.message }),
  }));
  const cancel = useMutation({
    mutationFn: (v: JournalVoucher) => journalVouchers.cancel(v.id),
    onSuccess: async (_r, v) => {
      toast.success(`Journal ${v.voucher_no} cancelled`);
      await invalidate(client, ...INVALIDATES);
    },
  });

  const submit = form.handleSubmit(
    (input) => {
      post.mutate(input);
    },
    (errors) => {
      const problem = firstProblem(errors, JOURNAL_ORDER);
      if (problem) toast.error(problem);
    },
  );

  const columns = useMemo(
    () =>
      journalColumns({
        onCancel: async (v) => {
          if (await askConfirmation(`Cancel journal ${v.voucher_no}?`)) cancel.mutate(v);
        },
        cancelling: cancel.isPending,
      }),
    [cancel],
  );

  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="Journal vouchers"
        subtitle="Manual debit/credit entries for adjustments (opening balances, transfers, write-offs). Each voucher must balance."
        actions={
          <>
            <Link to="/reports/trial-balance" className={buttonClasses("secondary")}>
              📊 Trial balance
            </Link>
            <Button ref={newRef} onClick={openNew} title="Alt+N">
              + New journal
            </Button>
          </>
        }
      />
      {list.isError ? (
        <LoadFailureNotice />
      ) : (
        <Card>
          <CardHeader title="Recent journal vouchers" subtitle={voucherCount(rows.length)} />
          <DataTable
            className="rounded-t-none border-0 shadow-none"
            data={rows}
            columns={columns}
            isLoading={list.isLoading}
            rowKey={(v) => v.id}
            rowClassName={(v) => (v.status === "CANCELLED" ? "text-slate-500 line-through" : undefined)}
            emptyState={
              <EmptyState
                size="sm"
                icon="📓"
                title="No journal vouchers"
                description="Use journal vouchers for opening balances, inter-account transfers (cash → bank), bad-debt write-offs, or any adjustment that doesn't fit a sale/purchase/receipt/payment."
                action={<Button onClick={openNew}>+ New journal</Button>}
              />
            }
          />
        </Card>
      )}
      <SideSheet
        open={open}
        onOpenChange={setOpen}
        width={900}
        title="New journal voucher"
        description="Add lines below. Total debits must equal total credits. Use journal entries for opening balances, transfers (cash→bank), or write-offs."
        footer={
          <>
            <Button variant="secondary" onClick={() => setOpen(false)}>
              Cancel
            </Button>
            <Button ref={saveRef} type="submit" form="journal-form" disabled={post.isPending || !balance.balanced} title="Ctrl+S">
              {post.isPending ? "Posting…" : `Post journal · ${formatRupees(balance.dr)}`}
            </Button>
          </>
        }
      >
        <form id="journal-form" className="flex flex-col gap-3" onSubmit={submit} onKeyDown={enterToSave(saveRef)}>
          <div className="grid grid-cols-[12rem_1fr] gap-3">
            <TextField label="Date" type="date" required autoFocus {...form.register("date")} />
            <TextField
              label="Narration"
              markRequired
              placeholder="e.g. Opening balance, Cash deposit to bank, Bad debt write-off"
              {...form.register("narration")}
            />
          </div>
          <JournalLines form={form} balance={balance} />
        </form>
      </SideSheet>
    </div>
  );
}
