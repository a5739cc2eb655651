import { useForm } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { commands } from "../../api/client";
import { invalidate } from "../../api/keys";
import type { FyClosure, FyClosureInput } from "../../api/types";
import { Button, Card, CardBody, CardHeader, DataTable, EmptyState, TextField, type DataColumn } from "../../components/ui";
import { errorMessage } from "../../lib/bridge";
import { askConfirmation } from "../../lib/platform";
import { SettingsHeader } from "./common";
import { closableFyLabel, fyClosureSchema, snapshotKb } from "./dataCare";
import { toastFirstError } from "./formCheck";

const CLOSURES_KEY = ["settings", "fy-closures"] as const;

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
  const form = useForm<{ fy_label: string; notes: string }, unknown, FyClosureInput>({
    resolver: zodResolver(fyClosureSchema),
    defaultValues: { fy_label: closableFyLabel(), notes: "" },
  });

  const close = useMutation({
    mutationFn: commands.createFyClosure,
    onSuccess: (c) => {
      toast.success(`FY ${c.fy_label} closed`, { description: "Snapshot of Balance Sheet + P&L saved." });
      void invalidate(queryClient, CLOSURES_KEY);
      form.setValue("notes", "");
    },
    onError: (e) => toast.error("Could not close FY", { description: errorMessage(e) }),
  });

  const start = async (input: FyClosureInput) => {
    const ok = await askConfirmation(
      `Close FY ${input.fy_label}?\n\nThis saves an immutable snapshot of:\n` +
        "  • Balance Sheet (assets, liabilities, net worth)\n  • P&L (revenue, COGS, expenses, net profit)\n\n" +
        "The books are NOT locked — backdated entries still work — but you have a permanent record of the FY-end position.",
    );
    if (ok) close.mutate(input);
  };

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
            <TextField
              label="FY label"
              markRequired
              autoFocus
              placeholder="2025-26"
              hint="Indian FY: Apr-Mar"
              {...form.register("fy_label")}
              className="font-mono"
            />
            <TextField label="Notes" {...form.register("notes")} />
          </CardBody>
          <div className="flex justify-end rounded-b-xl border-t border-slate-200 bg-slate-50 px-5 py-3">
            <Button type="submit" disabled={close.isPending}>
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
