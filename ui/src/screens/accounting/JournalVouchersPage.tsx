import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useFieldArray, useForm, useWatch } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { Link } from "react-router";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { journalVouchers } from "../../api/client";
import { invalidate } from "../../api/keys";
import type { Customer, JournalInput, JournalVoucher, Supplier } from "../../api/types";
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
  SideSheet,
  TextField,
  type DataColumn,
} from "../../components/ui";
import { PartyPicker } from "../../components/picker/PartyPicker";
import type { AppError } from "../../lib/bridge";
import { cn } from "../../lib/cn";
import { askConfirmation } from "../../lib/platform";
import { todayText } from "../../lib/dates";
import { formatRupees, showRupees } from "../../lib/money";
import { useUnsavedGuard } from "../../shell/unsavedGuard";
import { blankJournalLine, JOURNAL_TYPES, journalBalance, typeAmount } from "./vouchers";
import { firstProblem, JOURNAL_ORDER, journalSchema, type JournalForm } from "./voucherForms";
import { enterToSave, useFormKeys } from "./useFormKeys";

const INVALIDATES = [["accounting", "journal-vouchers"], ["financials"], ["ledger"]];

const blankJournal = (): JournalForm => ({ date: todayText(), narration: "", lines: [blankJournalLine(), blankJournalLine()] });

function linesText(v: JournalVoucher): string {
  return v.lines.map((l) => (l.party_name ? `${l.party_type}: ${l.party_name}` : l.party_type)).join(" · ");
}

/** Journal vouchers: the latest hundred and a form of balanced debit and credit lines. */
export function JournalVouchersPage() {
  const client = useQueryClient();
  const [open, setOpen] = useState(false);
  const form = useForm<JournalForm, unknown, JournalInput>({ resolver: zodResolver(journalSchema), defaultValues: blankJournal() });
  const { fields, append, remove } = useFieldArray({ control: form.control, name: "lines" });
  const lines = useWatch({ control: form.control, name: "lines" });
  const saveRef = useRef<HTMLButtonElement>(null);
  const newRef = useRef<HTMLButtonElement>(null);
  useEffect(() => newRef.current?.focus(), []);

  const list = useQuery({ queryKey: ["accounting", "journal-vouchers"], queryFn: () => journalVouchers.list({ limit: 100 }) });
  const rows = list.data ?? [];
  const balance = journalBalance(lines);
  useUnsavedGuard(open && form.formState.isDirty, "journal voucher");

  const openNew = useCallback(() => {
    form.reset(blankJournal());
    setOpen(true);
  }, [form]);
  useFormKeys(openNew, open ? () => saveRef.current?.click() : null);

  // Set when a post starts, before the button re-renders as busy: a double click posts once.
  const posting = useRef(false);
  const post = useMutation({
    mutationFn: journalVouchers.create,
    onSettled: () => {
      posting.current = false;
    },
    onSuccess: async (v) => {
      toast.success(`Journal ${v.voucher_no} posted · ${formatRupees(v.total_amount)}`);
      setOpen(false);
      await invalidate(client, ...INVALIDATES);
    },
    onError: (e: AppError) => toast.error("Could not post journal", { description: e.message }),
  });
  const cancel = useMutation({
    mutationFn: (v: JournalVoucher) => journalVouchers.cancel(v.id),
    onSuccess: async (_r, v) => {
      toast.success(`Journal ${v.voucher_no} cancelled`);
      await invalidate(client, ...INVALIDATES);
    },
  });

  const submit = form.handleSubmit(
    (input) => {
      if (posting.current) return;
      posting.current = true;
      post.mutate(input);
    },
    (errors) => {
      const problem = firstProblem(errors, JOURNAL_ORDER);
      if (problem) toast.error(problem);
    },
  );
  /** Sets a line's field as the user's own edit. */
  const setLineField = (i: number, name: "party_id" | "party_name" | "debit" | "credit", value: string) =>
    form.setValue(`lines.${i}.${name}`, value, { shouldDirty: true });

  const columns = useMemo<DataColumn<JournalVoucher>[]>(
    () => [
      { id: "voucher_date", header: "Date" },
      { id: "voucher_no", header: "Voucher", cell: (v) => <span className="font-mono">{v.voucher_no}</span> },
      { id: "narration", header: "Narration" },
      { id: "lines", header: "Lines", sortable: false, cell: (v) => <span className="text-xs">{linesText(v)}</span> },
      { id: "total_amount", header: "Amount", className: "text-right font-mono", headerClassName: "text-right", cell: (v) => showRupees(v.total_amount) },
      { id: "status", header: "Status", cell: (v) => <Badge tone={v.status === "CANCELLED" ? "red" : "emerald"}>{v.status}</Badge> },
      {
        id: "actions",
        header: <span className="sr-only">Actions</span>,
        sortable: false,
        cell: (v) =>
          v.status === "CANCELLED" ? null : (
            <Button
              size="sm"
              variant="ghost"
              aria-label={`Cancel ${v.voucher_no}`}
              disabled={cancel.isPending}
              onClick={async () => {
                if (await askConfirmation(`Cancel journal ${v.voucher_no}?`)) cancel.mutate(v);
              }}
            >
              Cancel
            </Button>
          ),
      },
    ],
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
          <CardHeader title="Recent journal vouchers" subtitle={`${rows.length} voucher${rows.length === 1 ? "" : "s"}`} />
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
          <table className="w-full text-sm">
            <thead>
              <tr className="text-left text-[11px] font-semibold tracking-wide text-slate-500 uppercase">
                <th className="py-1 pr-2">Type</th>
                <th className="py-1 pr-2">Party</th>
                <th className="w-32 py-1 pr-2">Debit</th>
                <th className="w-32 py-1 pr-2">Credit</th>
                <th className="w-8 py-1">
                  <span className="sr-only">Remove</span>
                </th>
              </tr>
            </thead>
            <tbody>
              {fields.map((f, i) => {
                const l = lines[i] ?? f;
                return (
                  <tr key={f.id} className="align-top">
                    <td className="py-1 pr-2">
                      <select
                        aria-label={`Line ${i + 1} type`}
                        className="h-8 w-full rounded-md border border-slate-300 bg-white px-2 text-sm"
                        {...form.register(`lines.${i}.party_type`, {
                          onChange: () => {
                            setLineField(i, "party_id", "");
                            setLineField(i, "party_name", "");
                          },
                        })}
                      >
                        {JOURNAL_TYPES.map((t) => (
                          <option key={t.value} value={t.value}>
                            {t.label}
                          </option>
                        ))}
                      </select>
                    </td>
                    <td className="py-1 pr-2">
                      {l.party_type === "CUSTOMER" || l.party_type === "SUPPLIER" ? (
                        <PartyPicker
                          kind={l.party_type === "CUSTOMER" ? "customer" : "supplier"}
                          id={`line-${i + 1}-party`}
                          label={`Line ${i + 1} ${l.party_type === "CUSTOMER" ? "customer" : "supplier"}`}
                          placeholder="— Select —"
                          value={(l.party_id ? { id: l.party_id, name: l.party_name } : null) as never}
                          onChange={(p: Customer | Supplier | null) => {
                            setLineField(i, "party_id", p?.id ?? "");
                            setLineField(i, "party_name", p?.name ?? "");
                          }}
                        />
                      ) : (
                        <span className="block py-1.5 text-slate-600">{l.party_type} on hand</span>
                      )}
                    </td>
                    {(["debit", "credit"] as const).map((side) => (
                      <td key={side} className="py-1 pr-2">
                        <input
                          aria-label={`Line ${i + 1} ${side}`}
                          inputMode="decimal"
                          className="h-8 w-full rounded-md border border-slate-300 px-2 text-right font-mono text-sm"
                          {...form.register(`lines.${i}.${side}`, {
                            // An amount on one side empties the other.
                            onChange: (e) => {
                              const other = side === "debit" ? "credit" : "debit";
                              const next = typeAmount(form.getValues(`lines.${i}`), side, e.target.value);
                              if (next[other] !== form.getValues(`lines.${i}.${other}`)) setLineField(i, other, next[other]);
                            },
                          })}
                        />
                      </td>
                    ))}
                    <td className="py-1">
                      <Button
                        size="sm"
                        variant="ghost"
                        aria-label={`Remove line ${i + 1}`}
                        title={fields.length <= 2 ? "At least 2 lines required" : "Remove"}
                        disabled={fields.length <= 2}
                        onClick={() => remove(i)}
                      >
                        ×
                      </Button>
                    </td>
                  </tr>
                );
              })}
            </tbody>
            <tfoot>
              <tr className="border-t border-slate-200 font-semibold">
                <td colSpan={2} className="py-2">
                  <Button size="sm" variant="secondary" onClick={() => append(blankJournalLine())}>
                    + Add line
                  </Button>
                </td>
                <td className="py-2 pr-2 text-right font-mono">{formatRupees(balance.dr, " ")}</td>
                <td className="py-2 pr-2 text-right font-mono">{formatRupees(balance.cr, " ")}</td>
                <td />
              </tr>
            </tfoot>
          </table>
          <p
            role="status"
            className={cn(
              "text-sm font-medium",
              balance.balanced ? "text-emerald-700" : balance.dr.isZero() && balance.cr.isZero() ? "text-slate-600" : "text-red-700",
            )}
          >
            {balance.status}
          </p>
        </form>
      </SideSheet>
    </div>
  );
}
