import { useEffect, useMemo } from "react";
import { useForm } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { commands } from "../../api/client";
import { invalidate } from "../../api/keys";
import type { FyClosure, FyClosureInput } from "../../api/types";
import {
  Button,
  Card,
  CardBody,
  CardHeader,
  DataTable,
  EmptyState,
  SelectField,
  TextField,
  type DataColumn,
} from "../../components/ui";
import { errorMessage } from "../../lib/bridge";
import { askConfirmation } from "../../lib/platform";
import { SettingsHeader } from "./common";
import { fyClosureQuestion, fyClosureSchema, NOTHING_TO_CLOSE, snapshotKb } from "./dataCare";
import { toastFirstError } from "./formCheck";

const CLOSURES_KEY = ["settings", "fy-closures"] as const;
const CLOSABLE_KEY = [...CLOSURES_KEY, "closable"] as const;

const closedAt = (stamp: string) => {
  const d = new Date(stamp);
  return Number.isNaN(d.getTime()) ? stamp : d.toLocaleString("en-IN");
};

const COLUMNS: DataColumn<FyClosure>[] = [
  { id: "fy_label", header: "FY", className: "font-mono font-medium" },
  { id: "closed_at", header: "Closed at", value: (c) => closedAt(c.closed_at) },
  { id: "notes", header: "Notes", value: (c) => c.notes || "—" },
  { id: "snapshot", header: "Snapshot size", value: (c) => snapshotKb(c.snapshot_json ?? "") },
];

export function FyClosureScreen() {
  const queryClient = useQueryClient();
  const list = useQuery({ queryKey: CLOSURES_KEY, queryFn: commands.listFyClosures });
  const closable = useQuery({ queryKey: CLOSABLE_KEY, queryFn: commands.listClosableFyLabels });
  const years = useMemo(() => closable.data ?? [], [closable.data]);
  const schema = useMemo(() => fyClosureSchema(years), [years]);
  const form = useForm<{ fy_label: string; notes: string }, unknown, FyClosureInput>({
    resolver: zodResolver(schema),
    defaultValues: { fy_label: "", notes: "" },
  });
  // The newest year offered, whenever the offer changes.
  useEffect(() => {
    if (!years.includes(form.getValues("fy_label"))) form.setValue("fy_label", years[0] ?? "");
  }, [years, form]);

  const close = useMutation({
    mutationFn: commands.createFyClosure,
    onSuccess: (c) => {
      toast.success(`FY ${c.fy_label} closed`, { description: "Snapshot of Balance Sheet + P&L saved." });
      void invalidate(queryClient, CLOSURES_KEY);
      form.setValue("notes", "");
    },
    onError: (e) => toast.error(errorMessage(e)),
  });

  // The form is checked first (handleSubmit); only a year that can be
  // closed is asked about.
  const start = async (input: FyClosureInput) => {
    if (await askConfirmation(fyClosureQuestion(input.fy_label))) close.mutate(input);
  };
  const nothing = closable.isSuccess && years.length === 0;

  return (
    <div className="flex flex-col gap-5 p-6">
      <SettingsHeader
        title="Year-End Closure"
        subtitle="A permanent snapshot of the Balance Sheet and P&L at the end of a financial year."
      />
      <Card className="max-w-2xl">
        <CardHeader title="Close a financial year" />
        <form noValidate aria-label="Close a financial year" onSubmit={form.handleSubmit(start, toastFirstError)}>
          <CardBody className="grid grid-cols-1 gap-4 sm:grid-cols-[12rem_1fr]">
            <SelectField
              label="Financial year"
              required
              autoFocus
              disabled={nothing}
              options={years.map((y) => ({ value: y, label: y }))}
              placeholder={nothing ? "None to close" : undefined}
              hint={nothing ? undefined : "Years that are over and have entries"}
              {...form.register("fy_label")}
            />
            <TextField label="Notes" {...form.register("notes")} />
            {nothing && (
              <p role="status" className="text-sm text-slate-700 sm:col-span-2">
                {NOTHING_TO_CLOSE}.
              </p>
            )}
          </CardBody>
          <div className="flex justify-end rounded-b-xl border-t border-slate-200 bg-slate-50 px-5 py-3">
            <Button type="submit" disabled={close.isPending || nothing}>
              {close.isPending ? "Closing…" : "📸 Close FY"}
            </Button>
          </div>
        </form>
      </Card>
      <Card>
        <CardHeader title="Past closures" />
        <DataTable
          data={list.data ?? []}
          columns={COLUMNS}
          isLoading={list.isLoading}
          rowKey={(c) => c.id}
          className="rounded-none border-0 shadow-none"
          emptyState={
            list.isError ? (
              "Could not load"
            ) : (
              <EmptyState
                size="sm"
                title="No FY closures yet"
                description="Close the previous FY at year-end to capture a permanent snapshot."
              />
            )
          }
        />
      </Card>
    </div>
  );
}
