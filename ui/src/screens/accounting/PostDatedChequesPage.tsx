import { useCallback, useEffect, useMemo, useRef, useState, type FormEvent } from "react";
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
import { pdcCheck } from "./pdc";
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

interface Draft {
  direction: string;
  date: string;
  chequeNo: string;
  amount: string;
  party: Customer | Supplier | null;
  bank: string;
  depositTo: string;
  notes: string;
}
const blank = (): Draft => ({ direction: "RECEIVED", date: todayText(), chequeNo: "", amount: "", party: null, bank: "", depositTo: "", notes: "" });
const orNull = (t: string) => (t.trim() === "" ? null : t.trim());

/** Post-dated cheques: the list by status, recording, clearing (which posts the voucher), bouncing and cancelling. */
export function PostDatedChequesPage() {
  const client = useQueryClient();
  const [status, setStatus] = useState("PENDING");
  const [open, setOpen] = useState(false);
  const [draft, setDraft] = useState<Draft>(blank);
  const [bouncing, setBouncing] = useState<Pdc | null>(null);
  const [reason, setReason] = useState("");
  const saveRef = useRef<HTMLButtonElement>(null);
  const statusRef = useRef<HTMLSelectElement>(null);
  useEffect(() => statusRef.current?.focus(), []);

  const list = useQuery({ queryKey: ["accounting", "pdcs", status], queryFn: () => commands.listPdcs(status || null) });
  const banks = useQuery({ queryKey: ["masters", "banks", "pdc"], queryFn: () => bankAccounts.list({ only_active: true }), enabled: open });
  const rows = list.data ?? [];
  useUnsavedGuard(open && (draft.chequeNo.trim() !== "" || draft.amount.trim() !== ""), "cheque");

  const openNew = useCallback(() => {
    setDraft(blank());
    setOpen(true);
  }, []);
  useFormKeys(openNew, open ? () => saveRef.current?.click() : null);

  const create = useMutation({
    mutationFn: (input: PdcInput) => commands.createPdc(input),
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
      await invalidate(client, ["accounting"], ["ledger"], ["financials"], ["dash"], ["reports", "aging"]);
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

  const submit = (ev?: FormEvent) => {
    ev?.preventDefault();
    if (create.isPending) return;
    const problem = pdcCheck({ chequeNo: draft.chequeNo, date: draft.date, amount: draft.amount, partyId: draft.party?.id ?? "" });
    if (problem) return void toast.error(problem);
    create.mutate({
      cheque_no: draft.chequeNo.trim(),
      cheque_date: draft.date,
      amount: draft.amount,
      direction: draft.direction,
      party_type: draft.direction === "RECEIVED" ? "CUSTOMER" : "SUPPLIER",
      party_id: draft.party!.id,
      bank_name: orNull(draft.bank),
      deposit_bank_id: draft.depositTo || null,
      notes: orNull(draft.notes),
    });
  };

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
                  setReason("");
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

  const partyKind = draft.direction === "RECEIVED" ? "customer" : "supplier";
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
            value={draft.direction}
            onChange={(e) => setDraft({ ...draft, direction: e.target.value, party: null })}
          />
          <TextField label="Cheque date" type="date" required value={draft.date} onChange={(e) => setDraft({ ...draft, date: e.target.value })} />
          <TextField label="Cheque no." markRequired value={draft.chequeNo} onChange={(e) => setDraft({ ...draft, chequeNo: e.target.value })} />
          <TextField label="Amount (₹)" inputMode="decimal" markRequired value={draft.amount} onChange={(e) => setDraft({ ...draft, amount: e.target.value })} />
          <PartyPicker
            key={partyKind}
            kind={partyKind}
            id="pdc-party"
            label={partyKind === "customer" ? "Customer" : "Supplier"}
            placeholder="— Select —"
            value={draft.party as never}
            onChange={(p: Customer | Supplier | null) => setDraft((d) => ({ ...d, party: p }))}
          />
          <TextField label="Drawee bank" placeholder="Bank name on the cheque" value={draft.bank} onChange={(e) => setDraft({ ...draft, bank: e.target.value })} />
          <SelectField
            label="Deposit to (our bank)"
            placeholder="— Select —"
            options={(banks.data ?? []).map((b) => ({ value: b.id, label: b.name }))}
            value={draft.depositTo}
            onChange={(e) => setDraft({ ...draft, depositTo: e.target.value })}
          />
          <TextField label="Notes" placeholder="Optional" value={draft.notes} onChange={(e) => setDraft({ ...draft, notes: e.target.value })} />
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
        <form
          id="bounce-form"
          onSubmit={(ev) => {
            ev.preventDefault();
            if (bouncing && !bounce.isPending) bounce.mutate({ id: bouncing.id, reason: orNull(reason) });
          }}
        >
          <TextField label="Bounce reason (optional)" autoFocus placeholder="e.g. Insufficient funds" value={reason} onChange={(e) => setReason(e.target.value)} />
        </form>
      </SideSheet>
    </div>
  );
}
