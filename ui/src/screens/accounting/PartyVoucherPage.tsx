import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Controller, useForm } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { Link, useNavigate, useSearchParams } from "react-router";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { customers, payments, receipts, suppliers } from "../../api/client";
import { invalidate } from "../../api/keys";
import type { Customer, Payment, Receipt, Supplier } from "../../api/types";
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
import { ComposeEmailDialog, type MailPrefill } from "../../components/mail/ComposeEmailDialog";
import { PartyPicker } from "../../components/picker/PartyPicker";
import { askConfirmation } from "../../lib/platform";
import { todayText } from "../../lib/dates";
import { formatRupees, showRupees } from "../../lib/money";
import { useUnsavedGuard } from "../../shell/unsavedGuard";
import { PaymentFields } from "./PaymentFields";
import { modeTone, paymentEmail, receiptEmail, voucherSubtitle } from "./vouchers";
import {
  blankPartyVoucher,
  firstProblem,
  PARTY_VOUCHER_ORDER,
  partyVoucherSchema,
  type PartyVoucherForm,
  type PartyVoucherValues,
} from "./voucherForms";
import { enterToSave, useFormKeys } from "./useFormKeys";

/** One voucher of either kind, as the list shows it. */
interface Voucher {
  id: string;
  no: string;
  date: string;
  partyId: string;
  partyName: string;
  amount: string;
  mode: string;
  ref: string | null;
  status: string;
  mail: () => { subject: string; body: string };
}

const fromReceipt = (r: Receipt): Voucher => ({
  id: r.id, no: r.receipt_no, date: r.receipt_date, partyId: r.customer_id, partyName: r.customer_name,
  amount: r.amount, mode: r.payment_mode, ref: r.payment_ref, status: r.status, mail: () => receiptEmail(r),
});
const fromPayment = (p: Payment): Voucher => ({
  id: p.id, no: p.payment_no, date: p.payment_date, partyId: p.supplier_id, partyName: p.supplier_name,
  amount: p.amount, mode: p.payment_mode, ref: p.payment_ref, status: p.status, mail: () => paymentEmail(p),
});

type Party = Customer | Supplier;

const KINDS = {
  receipt: {
    party: "customer" as const,
    Party: "Customer",
    title: "Receipts",
    subtitle: "Record customer payments received outside the bill (cash, UPI, bank transfer, cheque).",
    ledger: ["📒 Customer ledger", "/reports/customer-ledger"] as const,
    newLabel: "+ New receipt",
    card: "Recent receipts",
    noLabel: "Receipt no.",
    mailTip: "Email receipt confirmation to customer",
    emptyIcon: "🧾",
    emptyTitle: "No receipts yet",
    emptyText: "Record cash, UPI or bank transfers received from customers against credit bills or as advance.",
    formTitle: "New receipt",
    formText: "Record a customer payment. Posts a CREDIT to the customer ledger and a DEBIT to cash/bank.",
    save: "Save receipt",
    schema: partyVoucherSchema("Select a customer"),
    noun: "Receipt",
    cancelQuestion: (no: string) => `Cancel receipt ${no}? This will reverse the customer credit and cash entries.`,
    listKey: ["accounting", "receipts"],
    // The hub's "Outstanding" card reads the ageing under a key of its own.
    invalidates: [["accounting", "receipts"], ["ledger"], ["dash"], ["reports", "aging"], ["reports", "aging-summary"], ["financials"]],
    list: () => receipts.list({ limit: 100 }).then((rows) => rows.map(fromReceipt)),
    create: (v: PartyVoucherValues) =>
      receipts
        .create({ receipt_date: v.date, customer_id: v.partyId, amount: v.amount, payment_mode: v.mode, payment_ref: v.ref, notes: v.notes })
        .then((r) => ({ no: r.receipt_no, amount: r.amount })),
    cancel: (id: string) => receipts.cancel(id).then(() => undefined),
    getParty: (id: string) => customers.get(id),
  },
  payment: {
    party: "supplier" as const,
    Party: "Supplier",
    title: "Payments",
    subtitle: "Record payments made to suppliers outside the GRN (cash, UPI, bank transfer, cheque).",
    ledger: ["📒 Supplier ledger", "/reports/supplier-ledger"] as const,
    newLabel: "+ New payment",
    card: "Recent payments",
    noLabel: "Payment no.",
    mailTip: "Email payment confirmation to supplier",
    emptyIcon: "💸",
    emptyTitle: "No payments yet",
    emptyText: "Record cash, UPI or bank transfers paid to suppliers against GRNs or as advance.",
    formTitle: "New payment",
    formText: "Record a payment to a supplier. Posts a DEBIT to the supplier ledger and a CREDIT to cash/bank.",
    save: "Save payment",
    schema: partyVoucherSchema("Select a supplier"),
    noun: "Payment",
    cancelQuestion: (no: string) => `Cancel payment ${no}? This will reverse the supplier debit and cash entries.`,
    listKey: ["accounting", "payments"],
    invalidates: [["accounting", "payments"], ["ledger"], ["dash"], ["financials"]],
    list: () => payments.list({ limit: 100 }).then((rows) => rows.map(fromPayment)),
    create: (v: PartyVoucherValues) =>
      payments
        .create({ payment_date: v.date, supplier_id: v.partyId, amount: v.amount, payment_mode: v.mode, payment_ref: v.ref, notes: v.notes })
        .then((p) => ({ no: p.payment_no, amount: p.amount })),
    cancel: (id: string) => payments.cancel(id).then(() => undefined),
    getParty: (id: string) => suppliers.get(id),
  },
};

/**
 * Receipts from customers or payments to suppliers: the latest hundred with
 * their totals, a form in a side panel, cancellation and a confirmation
 * e-mail per voucher. Receipts open filled in when the bill screen sends its
 * customer, due amount and bill number in the address.
 */
export function PartyVoucherPage({ kind }: { kind: keyof typeof KINDS }) {
  const k = KINDS[kind];
  const client = useQueryClient();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const [open, setOpen] = useState(false);
  const form = useForm<PartyVoucherForm, unknown, PartyVoucherValues>({
    resolver: zodResolver(k.schema),
    defaultValues: blankPartyVoucher(todayText()),
  });
  const [mail, setMail] = useState<MailPrefill | null>(null);
  const saveRef = useRef<HTMLButtonElement>(null);

  const list = useQuery({ queryKey: k.listKey, queryFn: k.list });
  const rows = list.data ?? [];
  // Unsaved work is what the user typed or chose here, not what the bill screen filled in.
  useUnsavedGuard(open && form.formState.isDirty, kind);

  const openNew = useCallback(() => {
    form.reset(blankPartyVoucher(todayText()));
    setOpen(true);
  }, [form]);

  // The bill screen's "Record payment": customer, amount and bill number in the address, read once.
  const prefill = kind === "receipt" && (params.has("customer") || params.has("amount") || params.has("ref"));
  useEffect(() => {
    if (!prefill) return;
    const customerId = params.get("customer");
    const ref = params.get("ref") ?? "";
    form.reset({ ...blankPartyVoucher(todayText()), amount: params.get("amount") ?? "", ref, notes: ref ? `Against bill ${ref}` : "" });
    setOpen(true);
    void navigate({ search: "" }, { replace: true });
    if (customerId) {
      void k.getParty(customerId).then((c) => {
        if (c && !form.getValues("party")) form.reset({ ...form.getValues(), party: c }, { keepDirty: true });
      });
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [prefill]);

  const newRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!prefill) newRef.current?.focus();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Set the moment a save starts, before React has re-rendered the button as
  // disabled: a double click or a second Enter must not post a second voucher.
  const saving = useRef(false);
  const save = useMutation({
    mutationFn: k.create,
    onSettled: () => {
      saving.current = false;
    },
    onSuccess: async (r) => {
      toast.success(`${k.noun} ${r.no} saved · ${formatRupees(r.amount)}`);
      setOpen(false);
      await invalidate(client, ...k.invalidates);
    },
  });
  const cancel = useMutation({
    mutationFn: (v: Voucher) => k.cancel(v.id),
    onSuccess: async (_r, v) => {
      toast.success(`${k.noun} ${v.no} cancelled`);
      await invalidate(client, ...k.invalidates);
    },
  });

  const submit = form.handleSubmit(
    (v) => {
      if (saving.current) return;
      saving.current = true;
      save.mutate(v);
    },
    (errors) => {
      const problem = firstProblem(errors, PARTY_VOUCHER_ORDER);
      if (problem && !saving.current) toast.error(problem);
    },
  );
  useFormKeys(openNew, open ? () => saveRef.current?.click() : null);

  const askCancel = async (v: Voucher) => {
    if (await askConfirmation(k.cancelQuestion(v.no))) cancel.mutate(v);
  };
  const openMail = async (v: Voucher) => {
    const party = await k.getParty(v.partyId).catch(() => null);
    setMail({ to: party?.email ?? "", ...v.mail() });
  };

  const columns = useMemo<DataColumn<Voucher>[]>(
    () => [
      { id: "date", header: "Date" },
      { id: "no", header: k.noLabel, cell: (v) => <span className="font-mono">{v.no}</span> },
      { id: "partyName", header: k.Party, cell: (v) => v.partyName || "—" },
      { id: "mode", header: "Mode", cell: (v) => <Badge tone={modeTone(v.mode)}>{v.mode}</Badge> },
      { id: "ref", header: "Ref", cell: (v) => v.ref || "—" },
      { id: "amount", header: "Amount", className: "text-right font-mono", headerClassName: "text-right", cell: (v) => showRupees(v.amount) },
      { id: "status", header: "Status", cell: (v) => <Badge tone={v.status === "CANCELLED" ? "red" : "emerald"}>{v.status}</Badge> },
      {
        id: "actions",
        header: <span className="sr-only">Actions</span>,
        sortable: false,
        cell: (v) =>
          v.status === "CANCELLED" ? null : (
            <span className="flex justify-end gap-1">
              <Button size="sm" variant="ghost" title={k.mailTip} aria-label={`Email ${v.no}`} onClick={() => void openMail(v)}>
                📧 Email
              </Button>
              <Button size="sm" variant="ghost" aria-label={`Cancel ${v.no}`} onClick={() => void askCancel(v)} disabled={cancel.isPending}>
                Cancel
              </Button>
            </span>
          ),
      },
    ],
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [kind, cancel.isPending],
  );

  const newButton = (ref?: typeof newRef) => (
    <Button ref={ref} onClick={openNew} title="Alt+N">
      {k.newLabel}
    </Button>
  );
  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title={k.title}
        subtitle={k.subtitle}
        actions={
          <>
            <Link to={k.ledger[1]} className={buttonClasses("secondary")}>
              {k.ledger[0]}
            </Link>
            {newButton(newRef)}
          </>
        }
      />
      <div>
        {list.isError ? (
          <LoadFailureNotice />
        ) : (
          <Card>
            <CardHeader title={k.card} subtitle={voucherSubtitle(rows)} />
            <DataTable
              className="rounded-t-none border-0 shadow-none"
              data={rows}
              columns={columns}
              isLoading={list.isLoading}
              rowKey={(v) => v.id}
              rowClassName={(v) => (v.status === "CANCELLED" ? "text-slate-500 line-through" : undefined)}
              emptyState={<EmptyState size="sm" icon={k.emptyIcon} title={k.emptyTitle} description={k.emptyText} action={newButton()} />}
            />
          </Card>
        )}
      </div>
      <SideSheet
        open={open}
        onOpenChange={setOpen}
        title={k.formTitle}
        description={k.formText}
        footer={
          <>
            <Button variant="secondary" onClick={() => setOpen(false)}>
              Cancel
            </Button>
            <Button ref={saveRef} type="submit" form="voucher-form" disabled={save.isPending} title="Ctrl+S">
              {save.isPending ? "Saving…" : k.save}
            </Button>
          </>
        }
      >
        <form id="voucher-form" className="flex flex-col gap-3" onSubmit={submit} onKeyDown={enterToSave(saveRef)}>
          <TextField label="Date" type="date" required autoFocus {...form.register("date")} />
          <Controller
            control={form.control}
            name="party"
            render={({ field }) => (
              <PartyPicker
                kind={k.party}
                id={`voucher-${k.party}`}
                label={k.Party}
                placeholder="— Select —"
                value={field.value as never}
                onChange={(p: Party | null) => field.onChange(p)}
              />
            )}
          />
          <PaymentFields register={form.register} modeRequired />
        </form>
      </SideSheet>
      {mail && <ComposeEmailDialog open prefill={mail} onClose={() => setMail(null)} />}
    </div>
  );
}

export const ReceiptsPage = () => <PartyVoucherPage kind="receipt" />;
export const PaymentsPage = () => <PartyVoucherPage kind="payment" />;
