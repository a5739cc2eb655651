import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useForm } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { Link, useNavigate, useSearchParams } from "react-router";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { invalidate } from "../../api/keys";
import { Button, buttonClasses, Card, CardHeader, DataTable, EmptyState, LoadFailureNotice, PageHeader } from "../../components/ui";
import { ComposeEmailDialog, type MailPrefill } from "../../components/mail/ComposeEmailDialog";
import { askConfirmation } from "../../lib/platform";
import { todayText } from "../../lib/dates";
import { formatRupees } from "../../lib/money";
import { useUnsavedGuard } from "../../shell/unsavedGuard";
import { voucherColumns } from "./partyVoucherColumns";
import { KINDS } from "./partyVoucherKinds";
import { asksReceipt, receiptFromAddress, type Voucher } from "./partyVouchers";
import { PartyVoucherSheet } from "./PartyVoucherSheet";
import { voucherSubtitle } from "./vouchers";
import { blankPartyVoucher, firstProblem, PARTY_VOUCHER_ORDER, type PartyVoucherForm, type PartyVoucherValues } from "./voucherForms";
import { useFormKeys } from "./useFormKeys";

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
  const prefill = kind === "receipt" && asksReceipt(params);
  useEffect(() => {
    if (!prefill) return;
    const { form: values, customerId } = receiptFromAddress(params, todayText());
    form.reset(values);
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

  const columns = useMemo(
    () => voucherColumns(k, { onMail: (v) => void openMail(v), onCancel: (v) => void askCancel(v), cancelling: cancel.isPending }),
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
      <PartyVoucherSheet k={k} open={open} setOpen={setOpen} form={form} submit={submit} saveRef={saveRef} saving={save.isPending} />
      {mail && <ComposeEmailDialog open prefill={mail} onClose={() => setMail(null)} />}
    </div>
  );
}

export const ReceiptsPage = () => <PartyVoucherPage kind="receipt" />;
export const PaymentsPage = () => <PartyVoucherPage kind="payment" />;
