import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useForm } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { bankAccounts, commands } from "../../api/client";
import { invalidate } from "../../api/keys";
import type { Pdc, PdcInput } from "../../api/types";
import { Button, Card, CardHeader, DataTable, EmptyState, LoadFailureNotice, PageHeader, SelectField } from "../../components/ui";
import type { AppError } from "../../lib/bridge";
import { askConfirmation } from "../../lib/platform";
import { todayText } from "../../lib/dates";
import { useUnsavedGuard } from "../../shell/unsavedGuard";
import { blankPdc, bounceSchema, firstProblem, PDC_ORDER, pdcSchema, type PdcForm } from "./voucherForms";
import { useFormKeys } from "./useFormKeys";
import { pdcColumns, STATUS_FILTERS } from "./pdcColumns";
import { PdcBounceSheet } from "./PdcBounceSheet";
import { PdcSheet } from "./PdcSheet";
import { useSaveOnce } from "../../lib/useSaveOnce";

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

  // One save per click, however doubled.
  const create = useSaveOnce(useMutation({
    mutationFn: (input: PdcInput) => commands.createPdc(input),
    onSuccess: async () => {
      toast.success("Cheque recorded");
      setOpen(false);
      await invalidate(client, ["accounting", "pdcs"]);
    },
    onError: (e: AppError) => toast.error("Could not save", { description: e.message }),
  }));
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

  const columns = useMemo(
    () =>
      pdcColumns({
        onClear: (p) => clear.mutate(p),
        onBounce: (p) => {
          bounceForm.reset({ reason: "" });
          setBouncing(p);
        },
        onCancel: async (p) => {
          if (await askConfirmation(`Cancel cheque ${p.cheque_no}? It will not be tracked for clearing.`)) cancel.mutate(p);
        },
        clearing: clear.isPending,
        cancelling: cancel.isPending,
      }),
    [clear, cancel, bounceForm],
  );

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
      <PdcSheet
        open={open}
        setOpen={setOpen}
        form={form}
        submit={submit}
        saveRef={saveRef}
        saving={create.isPending}
        banks={banks.data ?? []}
      />
      <PdcBounceSheet bouncing={bouncing} close={() => setBouncing(null)} form={bounceForm} submit={submitBounce} saving={bounce.isPending} />
    </div>
  );
}
