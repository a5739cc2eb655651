import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Controller, useForm } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { bankAccounts, commands } from "../../api/client";
import { invalidate } from "../../api/keys";
import type { Customer, Pdc, PdcInput, Supplier } from "../../api/types";
import {
  Badge,
  Button,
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
  type Tone,
} from "../../components/ui";
import { PartyPicker } from "../../components/picker/PartyPicker";
import type { AppError } from "../../lib/bridge";
import { askConfirmation } from "../../lib/platform";
import { todayText } from "../../lib/dates";
import { showRupees } from "../../lib/money";
import { useUnsavedGuard } from "../../shell/unsavedGuard";
import { blankPdc, bounceSchema, firstProblem, PDC_ORDER, pdcSchema, type PdcForm } from "./voucherForms";
import { enterToSave, useFormKeys } from "./useFormKeys";

const STATUS_FILTERS = [
  { value: "PENDING", label: "Pending" },
  { value: "CLEARED", label: "Cleared" },
  { value: "BOUNCED", label: "Bounced" },
  { value: "CANCELLED", label: "Cancelled" },
];
const DIRECTIONS = [
  { value: "RECEIVED", label: "Received from customer" },
  { value: "ISSUED", label: "Issued to supplier" },
];
const statusTone = (s: string): Tone =>
  ({ CLEARED: "emerald", PENDING: "amber", BOUNCED: "red" } as Record<string, Tone>)[s] ?? "neutral";

/** Post-dated cheques: the list by status, recording, clearing (which posts the voucher), bouncing and cancelling. */
export function PostDatedChequesPage() {
  const client = useQueryClient();
  const [status, setStatus] = useState("PENDING");
  const [open, setOpen] = useState(false);
  const form = useForm<PdcForm, unknown, PdcInput>({ resolver: zodResolver(pdcSchema), defaultValues: blankPdc(todayText()) });
  const [bouncing, setBouncing] = useState<Pdc | null>(null);
  const bounceForm = useForm<{ reason: string }, unknown, { reason: string | null }>({
    resolver: zodResolver(bounceSchema),
    defaultValues: { reason: "" },
  });
  const saveRef = useRef<HTMLButtonElement>(null);
  const statusRef = useRef<HTMLSelectElement>(null);
  useEffect(() => statusRef.current?.focus(), []);

  const list = useQuery({ queryKey: ["accounting", "pdcs", status], queryFn: () => commands.listPdcs(status || null) });
  const banks = useQuery({ queryKey: ["masters", "banks", "pdc"], queryFn: () => bankAccounts.list({ only_active: true }), enabled: open });
  const rows = list.data ?? [];
  useUnsavedGuard(open && form.formState.isDirty, "cheque");

  const openNew = useCallback(() => {
    form.reset(blankPdc(todayText()));
    setOpen(true);
  }, [form]);
  useFormKeys(openNew, open ? () => saveRef.current?.click() : null);

  // Set when a save starts, before the button re-renders as busy: a double click records once.
  const saving = useRef(false);
  const create = useMutation({
    mutationFn: (input: PdcInput) => commands.createPdc(input),
    onSettled: () => {
      saving.current = false;
    },
    onSuccess: async () => {
      toast.success("Cheque recorded");
      setOpen(false);
      await invalidate(client, ["accounting", "pdcs"]);
    },
    onError: (e: AppError) => toast.error("Could not save", { description: e.message }),
  });
  const clear = useMutation({
    mutationFn: (p: Pdc) => commands.pdcMarkCleared(p.id),
    onSuccess: async () => {
      toast.success("Cheque cleared — voucher posted");
      await invalidate(client, ["accounting"], ["ledger"], ["financials"], ["dash"], ["reports", "aging"], ["reports", "aging-summary"]);
    },
  });
  const bounce = useMutation({
    mutationFn: (v: { id: string; reason: string | null }) => commands.pdcMarkBounced(v.id, v.reason),
    onSuccess: async () => {
      toast.success("Marked bounced");
      setBouncing(null);
      await invalidate(client, ["accounting", "pdcs"]);
    },
  });
  const cancel = useMutation({
    mutationFn: (p: Pdc) => commands.pdcCancel(p.id),
    onSuccess: async () => {
      toast.success("Cheque cancelled");
      await invalidate(client, ["accounting", "pdcs"]);
    },
  });

  const submit = form.handleSubmit(
    (input) => {
      if (saving.current) return;
      saving.current = true;
      create.mutate(input);
    },
    (errors) => {
      const problem = firstProblem(errors, PDC_ORDER);
      if (problem) toast.error(problem);
    },
  );
  const submitBounce = bounceForm.handleSubmit(({ reason }) => {
    if (bouncing && !bounce.isPending) bounce.mutate({ id: bouncing.id, reason });
  });

  const columns = useMemo<DataColumn<Pdc>[]>(
    () => [
      { id: "cheque_date", header: "Cheque date" },
      { id: "cheque_no", header: "Cheque no.", cell: (p) => <span className="font-mono">{p.cheque_no}</span> },
      { id: "direction", header: "Direction", cell: (p) => <Badge tone={p.direction === "RECEIVED" ? "emerald" : "amber"}>{p.direction}</Badge> },
      { id: "party_name", header: "Party", cell: (p) => p.party_name || "—" },
      { id: "bank_name", header: "Drawee bank", cell: (p) => p.bank_name || "—" },
      { id: "deposit_bank_name", header: "Deposit to", cell: (p) => p.deposit_bank_name || "—" },
      { id: "amount", header: "Amount", className: "text-right font-mono", headerClassName: "text-right", cell: (p) => showRupees(p.amount) },
      { id: "status", header: "Status", cell: (p) => <Badge tone={statusTone(p.status)}>{p.status}</Badge> },
      {
        id: "actions",
        header: <span className="sr-only">Actions</span>,
        sortable: false,
        cell: (p) =>
          p.status !== "PENDING" ? null : (
            <span className="flex justify-end gap-1">
              <Button size="sm" variant="ghost" aria-label={`Clear ${p.cheque_no}`} disabled={clear.isPending} onClick={() => clear.mutate(p)}>
                ✓ Clear
              </Button>
              <Button
                size="sm"
                variant="ghost"
                aria-label={`Bounce ${p.cheque_no}`}
                onClick={() => {
                  bounceForm.reset({ reason: "" });
                  setBouncing(p);
                }}
              >
                ✗ Bounce
              </Button>
              <Button
                size="sm"
                variant="ghost"
                aria-label={`Cancel ${p.cheque_no}`}
                disabled={cancel.isPending}
                onClick={async () => {
                  if (await askConfirmation(`Cancel cheque ${p.cheque_no}? It will not be tracked for clearing.`)) cancel.mutate(p);
                }}
              >
                Cancel
              </Button>
            </span>
          ),
      },
    ],
    [clear, cancel],
  );

  const direction = form.watch("direction");
  const partyKind = direction === "RECEIVED" ? "customer" : "supplier";
  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="Post-Dated Cheques"
        subtitle="Track future-dated cheques received from customers or issued to suppliers. Mark cleared / bounced on the actual date."
        actions={
          <>
            <SelectField
              ref={statusRef}
              aria-label="Status"
              className="w-40"
              placeholder="All"
              options={STATUS_FILTERS}
              value={status}
              onChange={(e) => setStatus(e.target.value)}
            />
            <Button onClick={openNew} title="Alt+N">
              + New PDC
            </Button>
          </>
        }
      />
      {list.isError ? (
        <LoadFailureNotice />
      ) : (
        <Card>
          <CardHeader title={`${rows.length} cheques`} />
          <DataTable
            className="rounded-t-none border-0 shadow-none"
            data={rows}
            columns={columns}
            isLoading={list.isLoading}
            rowKey={(p) => p.id}
            emptyState={
              <EmptyState
                size="sm"
                icon="📝"
                title="No PDCs"
                description="Future-dated cheques recorded here surface for clearing on the cheque date."
                action={<Button onClick={openNew}>+ New PDC</Button>}
              />
            }
          />
        </Card>
      )}
      <SideSheet
        open={open}
        onOpenChange={setOpen}
        title="New post-dated cheque"
        description="Record a future-dated cheque. Mark cleared on the date the cheque actually clears in your bank."
        footer={
          <>
            <Button variant="secondary" onClick={() => setOpen(false)}>
              Cancel
            </Button>
            <Button ref={saveRef} type="submit" form="pdc-form" disabled={create.isPending} title="Ctrl+S">
              {create.isPending ? "Saving…" : "Save"}
            </Button>
          </>
        }
      >
        <form id="pdc-form" className="flex flex-col gap-3" onSubmit={submit} onKeyDown={enterToSave(saveRef)}>
          <SelectField
            label="Direction"
            required
            autoFocus
            options={DIRECTIONS}
            {...form.register("direction", { onChange: () => form.setValue("party", null) })}
          />
          <TextField label="Cheque date" type="date" required {...form.register("date")} />
          <TextField label="Cheque no." markRequired {...form.register("chequeNo")} />
          <TextField label="Amount (₹)" inputMode="decimal" markRequired {...form.register("amount")} />
          <Controller
            control={form.control}
            name="party"
            render={({ field }) => (
              <PartyPicker
                key={partyKind}
                kind={partyKind}
                id="pdc-party"
                label={partyKind === "customer" ? "Customer" : "Supplier"}
                placeholder="— Select —"
                value={field.value as never}
                onChange={(p: Customer | Supplier | null) => field.onChange(p)}
              />
            )}
          />
          <TextField label="Drawee bank" placeholder="Bank name on the cheque" {...form.register("bank")} />
          <SelectField
            label="Deposit to (our bank)"
            placeholder="— Select —"
            options={(banks.data ?? []).map((b) => ({ value: b.id, label: b.name }))}
            {...form.register("depositTo")}
          />
          <TextField label="Notes" placeholder="Optional" {...form.register("notes")} />
        </form>
      </SideSheet>
      <SideSheet
        open={bouncing !== null}
        onOpenChange={(o) => !o && setBouncing(null)}
        title="Mark cheque bounced"
        description="Records the bounce. No accounting entry is posted — pursue the customer for a fresh payment."
        footer={
          <>
            <Button variant="secondary" onClick={() => setBouncing(null)}>
              Cancel
            </Button>
            <Button type="submit" form="bounce-form" variant="danger" disabled={bounce.isPending}>
              {bounce.isPending ? "Saving…" : "Mark bounced"}
            </Button>
          </>
        }
      >
        <form id="bounce-form" onSubmit={submitBounce}>
          <TextField label="Bounce reason (optional)" autoFocus placeholder="e.g. Insufficient funds" {...bounceForm.register("reason")} />
        </form>
      </SideSheet>
    </div>
  );
}
